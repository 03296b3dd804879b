#pragma once
// The process's one logger: records at info and above go to standard output and to one file in the log
// directory. A record is "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message" in UTC, on one line of well-formed
// UTF-8 free of control characters. In the target and the message, line feed, carriage return, tab and
// backslash are written as \n, \r, \t and \\; every other control character (U+0000-U+001F, U+007F,
// U+0080-U+009F) and the line and paragraph separators U+2028 and U+2029 as \u{XXXX} with four upper-case
// hex digits (ESC is \u{001B}); a byte that is not part of well-formed UTF-8 as \xNN (\xFF). All other
// text, "é" or an emoji alike, is written as it is. Every function is safe from any thread.

#include <filesystem>
#include <optional>
#include <string_view>

namespace zs::log {

enum class Level { Trace, Debug, Info, Warn, Error };

struct Options {
    Level level = Level::Info;
    // The log file's directory; none: standard output only.
    std::optional<std::filesystem::path> directory;
    std::string_view file_name = "zelk-solen.log";
    // A write that would take a non-empty file past this size deletes the file and begins a new one.
    std::size_t max_file_bytes = 40000;
    bool to_stdout = true;
};

// Installs the global logger (replacing an earlier one), creating the log directory when it is missing.
// When the file cannot be opened, records still go to standard output. Before this, records go to
// standard output only.
void init(const Options& options);
// Writes out everything logged so far and syncs the file; the orderly exit calls it before _exit.
void flush();

void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) {
    write(Level::Error, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
    write(Level::Warn, target, message);
}
inline void info(std::string_view target, std::string_view message) {
    write(Level::Info, target, message);
}
inline void debug(std::string_view target, std::string_view message) {
    write(Level::Debug, target, message);
}

} // namespace zs::log
