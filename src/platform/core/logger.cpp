#include "platform/core/logger.hpp"

#include "platform/core/file_primitives.hpp"
#include "platform/core/unique_fd.hpp"
#include "platform/core/utf8.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zs::log {

namespace {

// Our levels are spdlog's first five, in the same order.
spdlog::level::level_enum spdlog_level(Level level) {
    static_assert(static_cast<int>(Level::Trace) == spdlog::level::trace &&
                  static_cast<int>(Level::Error) == spdlog::level::err);
    return static_cast<spdlog::level::level_enum>(level);
}

// spdlog's own level names are lower case.
class UpperCaseLevel final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        static constexpr std::array<std::string_view, 5> names{"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
        auto name = names[std::min(static_cast<std::size_t>(msg.level), names.size() - 1)];
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<UpperCaseLevel>();
    }
};

std::unique_ptr<spdlog::formatter> record_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
    formatter->add_flag<UpperCaseLevel>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%*][%n] %v");
    return formatter;
}

// One log file, begun anew when a write would take a non-empty file past the limit, so at most one file
// of about that size exists. The size is read from the file before every write, which keeps the rule
// exact when a second instance of the program appends to the same file.
class SizeLimitedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    SizeLimitedFileSink(std::filesystem::path path, std::size_t max_bytes)
        : m_path(std::move(path)), m_max_bytes(max_bytes) {}

    Result<void> open() {
        std::lock_guard lock(mutex_);
        return open_file();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::string_view record(formatted.data(), formatted.size());

        auto size = current_size();
        if (size && *size > 0 && *size + record.size() > m_max_bytes) {
            ::unlink(m_path.c_str());
            m_file.reset();
            size = current_size();
        }
        if (size)
            (void)write_all(m_file.get(), record);
    }

    void flush_() override {
        if (m_file)
            ::fdatasync(m_file.get());
    }

private:
    Result<void> open_file() {
        for (;;) {
            int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_file.reset(fd);
                return {};
            }
            if (errno != EINTR)
                return fail_errno(errno);
        }
    }

    // The open file's size; the file is (re)opened when it is not open or was deleted from outside.
    std::optional<std::uint64_t> current_size() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!m_file && !open_file())
                return std::nullopt;
            struct stat info {};
            if (::fstat(m_file.get(), &info) != 0)
                return std::nullopt;
            if (info.st_nlink > 0)
                return static_cast<std::uint64_t>(info.st_size);
            m_file.reset();
        }
        return std::nullopt;
    }

    std::filesystem::path m_path;
    std::size_t m_max_bytes;
    UniqueFd m_file;
};

struct Logger {
    Level level = Level::Info;
    std::vector<spdlog::sink_ptr> sinks;
};

std::shared_ptr<Logger> stdout_logger() {
    auto logger = std::make_shared<Logger>();
    auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    sink->set_formatter(record_formatter());
    logger->sinks.push_back(std::move(sink));
    return logger;
}

// Never destroyed: tasks may still log while the process's static objects are being torn down.
struct Global {
    std::mutex mutex;
    std::shared_ptr<const Logger> logger = stdout_logger();
};

Global& global() {
    static Global* instance = new Global;
    return *instance;
}

std::shared_ptr<const Logger> current_logger() {
    auto& state = global();
    std::lock_guard lock(state.mutex);
    return state.logger;
}

// A message is one line of plain text: a line break could forge a record of its own, and other control
// characters (terminal escapes, BEL, NUL, the C1 set, the Unicode separators) could rewrite, hide or split
// what a terminal or viewer shows. Escaping the backslash keeps the escapes unambiguous; escaping ill-formed
// bytes keeps the record well-formed UTF-8, where a stray byte could be read as an 8-bit control or merge
// with the text after it.
std::string escape(std::string_view message) {
    std::string escaped;
    escaped.reserve(message.size());
    auto out = std::back_inserter(escaped);
    while (!message.empty()) {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(message[i]); };
        std::size_t length = utf8::sequence_length(message);
        if (length == 0) {
            fmt::format_to(out, "\\x{:02X}", byte(0));
            length = 1;
        } else if (length == 1) {
            switch (message[0]) {
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            default:
                if (byte(0) < 0x20 || byte(0) == 0x7F)
                    fmt::format_to(out, "\\u{{{:04X}}}", byte(0));
                else
                    escaped += message[0];
            }
        } else if (length == 2 && byte(0) == 0xC2 && byte(1) <= 0x9F) {
            fmt::format_to(out, "\\u{{{:04X}}}", byte(1)); // C1: C2 80..C2 9F is U+0080..U+009F
        } else if (length == 3 && byte(0) == 0xE2 && byte(1) == 0x80 &&
                   (byte(2) == 0xA8 || byte(2) == 0xA9)) {
            fmt::format_to(out, "\\u{{{:04X}}}", byte(2) == 0xA8 ? 0x2028 : 0x2029);
        } else {
            escaped.append(message.substr(0, length));
        }
        message.remove_prefix(length);
    }
    return escaped;
}

} // namespace

void init(const Options& options) {
    auto logger = std::make_shared<Logger>();
    logger->level = options.level;
    if (options.to_stdout) {
        auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        sink->set_formatter(record_formatter());
        logger->sinks.push_back(std::move(sink));
    }

    std::string file_problem;
    if (options.directory) {
        auto path = *options.directory / options.file_name;
        auto sink = std::make_shared<SizeLimitedFileSink>(path, options.max_file_bytes);
        sink->set_formatter(record_formatter());
        auto opened = create_dir_all(*options.directory);
        if (opened)
            opened = sink->open();
        if (opened)
            logger->sinks.push_back(std::move(sink));
        else
            file_problem =
                fmt::format("Cannot open the log file {}: {}", path.native(), opened.error().message());
    }

    std::shared_ptr<const Logger> previous;
    {
        auto& state = global();
        std::lock_guard lock(state.mutex);
        previous = std::exchange(state.logger, std::move(logger));
    }
    for (const auto& sink : previous->sinks)
        sink->flush();

    if (!file_problem.empty())
        warn("zs::log", file_problem);
}

void flush() {
    auto logger = current_logger();
    for (const auto& sink : logger->sinks)
        sink->flush();
}

void write(Level level, std::string_view target, std::string_view message) {
    auto logger = current_logger();
    if (level < logger->level)
        return;
    try {
        // Targets are the program's own names, but a record stays plain text whatever the caller passes.
        std::string escaped_target = escape(target);
        std::string escaped = escape(message);
        spdlog::details::log_msg record(spdlog::string_view_t(escaped_target.data(), escaped_target.size()),
                                        spdlog_level(level),
                                        spdlog::string_view_t(escaped.data(), escaped.size()));
        for (const auto& sink : logger->sinks)
            sink->log(record);
    } catch (...) {
        // Logging never fails its caller; a record that cannot be written is lost.
    }
}

} // namespace zs::log
