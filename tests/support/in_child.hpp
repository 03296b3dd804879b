#pragma once
// Runs test code that a fault would make block or run away (a read of a FIFO, of an endless device) in a
// forked child, so that the fault fails the test at a deadline instead of hanging it or filling memory.
//
// As with run_as, the child is a copy of the test process: `body` reports through the text it returns.

#include "platform/core/error.hpp"

#include <chrono>
#include <functional>
#include <string>

namespace zs::testing {

// Far longer than any body here needs, even on a loaded machine under sanitizers.
inline constexpr std::chrono::seconds child_deadline{20};

// Runs `body` in a forked child and returns the text that `body` returned. Fails with a readable message
// (what it threw) when the child throws, dies, or has not finished by `deadline` (it is then killed).
Result<std::string> run_forked(const std::function<std::string()>& body, std::chrono::milliseconds deadline);

// run_forked, but outside sanitizer builds the child may take only 1 GiB more address space, so a runaway
// read ends in bad_alloc.
Result<std::string> run_in_child(const std::function<std::string()>& body,
                                 std::chrono::milliseconds deadline = child_deadline);

} // namespace zs::testing
