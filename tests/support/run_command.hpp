#pragma once
// Runs a program (no shell) and collects what it prints, for tests that ask a system tool to judge output.

#include <string>
#include <vector>

namespace zs::testing {

struct CommandResult {
    int exit_status = -1; // -1 when it could not run or did not exit normally
    std::string output;   // standard output and standard error together
};

CommandResult run_command(const std::vector<std::string>& argv);

} // namespace zs::testing
