#pragma once
// The program's name and version as its compiled-in configuration gives them, read without building the
// manifest: for `--version` and for the updater. Safe from any thread.

#include "platform/core/error.hpp"

#include <optional>
#include <string>

namespace app::lib {

struct ProgramVersion {
    std::string product_name; // "Zelk Solen"
    std::string version;      // "1.0.0"
};

zs::Result<ProgramVersion> program_version();

// Handles `zelk-solen --version`: prints "<product name> <version>" and answers the exit status, before
// anything else starts. None for any other command line.
std::optional<int> answer_version_flag(int argc, char** argv);

} // namespace app::lib
