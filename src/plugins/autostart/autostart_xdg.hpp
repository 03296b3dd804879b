#pragma once
// Launch at login on Linux: an XDG autostart entry, <config home>/autostart/<file stem>.desktop, that starts
// the program with no arguments. Launch at login is on while that entry exists and is not "Hidden=true"
// (the way a user or a desktop switches an entry off without deleting it). Safe from any thread.

#include "platform/fs/paths.hpp"
#include "platform/services/autostart/autostart_service.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

class XdgAutostart final : public AutostartService {
public:
    struct Options {
        std::string file_stem; // the entry's file name without ".desktop"
        std::string name;      // the entry's Name=
        // The program that runs; none: the running executable (/proc/self/exe), read at each enable. The
        // entry names the per-user install's stable path instead when the program runs from one of its
        // versions.
        std::optional<std::filesystem::path> executable;
    };

    XdgAutostart(PathService paths, Options options);

    Result<bool> is_enabled() override;
    Result<void> enable() override;
    Result<void> disable() override;

    Result<std::filesystem::path> entry_path() const;

private:
    Result<std::filesystem::path> program() const;

    PathService m_paths;
    Options m_options;
};

// The Exec= value that starts `program` with no arguments: quoted, with '"', '`', '$' and '\' escaped
// inside the quotes and '%' doubled, then escaped as a string value ('\' as "\\", line ends as "\n").
// Fails for a relative path, or one that is not UTF-8 or holds a control character other than tab and
// line ends, which an entry cannot hold.
Result<std::string> desktop_exec_value(const std::filesystem::path& program);

// The whole entry that starts `program` at login under `name`.
Result<std::string> autostart_desktop_entry(std::string_view name, const std::filesystem::path& program);

} // namespace zs
