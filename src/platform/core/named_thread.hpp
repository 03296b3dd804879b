#pragma once
// Runs one body on a thread of its own with a given name and stack size, and waits for it to end.

#include "platform/core/error.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace zs {

// Fails, without running `body`, when the thread cannot be started. The name is cut to the 15 bytes
// the system keeps.
Result<void> run_on_named_thread(const std::string& name, std::size_t stack_size, std::function<void()> body);

using ThreadRunner =
    std::function<Result<void>(const std::string& name, std::size_t stack_size, std::function<void()> body)>;

} // namespace zs
