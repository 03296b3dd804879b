#pragma once
// The property list of a macOS launch agent that starts the program, with no arguments, when the user
// logs in. A pure function: where the file goes and when is the launch-at-login service's business.

#include "platform/core/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace zs {

// Fails for a relative program path, and for text that XML 1.0 cannot hold (not UTF-8, or a control
// character other than tab and line ends). Markup characters are escaped; a carriage return is written as
// a character reference, since a parser would otherwise read it as a line feed.
Result<std::string> launch_agent_plist(std::string_view label, const std::filesystem::path& program);

} // namespace zs
