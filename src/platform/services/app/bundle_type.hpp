#pragma once
// How this copy of the program was installed, told by where its executable lies: "deb" for the system's
// package (under /usr), "user" for the per-user install (<data home>/<package>/versions/...), "dev" for
// anything else (a build tree, a copy run by hand).

#include "platform/fs/paths.hpp"

#include <string>
#include <string_view>

namespace zs {

// `executable` is an absolute, resolved path; `package` names the per-user install's directory.
std::string bundle_type(std::string_view executable, const PathEnvironment& environment,
                        std::string_view package);

// The running program's own executable, resolved; empty when it cannot be read.
std::string running_executable();

} // namespace zs
