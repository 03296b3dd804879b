#pragma once
// The engine's web processes that a program under test started, found through /proc, and their end by a
// real SIGKILL, as a crash or the kernel's out-of-memory killer would end them.

#include <sys/types.h>
#include <vector>

namespace zs::gui {

// The live (not yet reaped) web processes below `program`: its children, or further down under a sandbox.
std::vector<pid_t> web_processes(pid_t program);

// The children of `program` that have ended and wait to be reaped (zombies).
std::vector<pid_t> zombie_children(pid_t program);

// Sends SIGKILL to each of them; returns how many there were.
std::size_t kill_web_processes(pid_t program);

} // namespace zs::gui
