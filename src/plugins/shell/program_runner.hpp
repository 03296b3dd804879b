#pragma once
// Runs a program directly (no shell: the arguments reach it exactly as given) with standard input empty,
// and collects what it writes. Blocks until it ends: run it on the task pool. Safe from any thread.

#include "platform/core/error.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zs::plugins {

struct ProgramLimits {
    // Each output stream keeps its first bytes up to this; the rest is read and dropped.
    std::size_t max_output = std::size_t{1} << 20;
    // A program still running then is killed, and the run fails.
    std::chrono::milliseconds deadline{60'000};
};

struct ProgramOutcome {
    std::optional<int> code;   // the exit status, when it ended by itself
    std::optional<int> signal; // the signal that ended it otherwise
    std::string out;
    std::string err;
};

// `argv[0]` is looked up on PATH when it has no '/'. Fails when it cannot be started or passes the
// deadline.
Result<ProgramOutcome> run_program(const std::vector<std::string>& argv, const ProgramLimits& limits = {});

} // namespace zs::plugins
