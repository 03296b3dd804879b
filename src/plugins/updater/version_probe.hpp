#pragma once
// Runs an unpacked program with "--version" before it is made the one that starts, so an update that
// cannot even start, or that is some other version than the one offered, is never switched to. Safe from
// any thread.

#include "platform/core/error.hpp"
#include "platform/core/semver.hpp"

#include <chrono>
#include <filesystem>

namespace zs::plugins::updater {

// Runs `program --version` and succeeds when it exits with status 0 within `timeout` having printed a
// first line whose last word is `expected` ("Zelk Solen 1.2.0"). A program still running at the deadline
// is killed.
Result<void> probe_version(const std::filesystem::path& program, const SemVer& expected,
                           std::chrono::milliseconds timeout);

} // namespace zs::plugins::updater
