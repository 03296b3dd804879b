#pragma once
// The update feed's release description (docs/updates.md) and the rule that decides whether it offers an
// update: its version must be a semantic version greater than the running one. Safe from any thread.

#include "platform/core/error.hpp"
#include "platform/core/semver.hpp"
#include "plugins/updater/minisign.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zs::plugins::updater {

struct Release {
    SemVer version;
    std::string notes;               // empty when the description has none
    std::optional<std::string> date; // the publication date as the feed gives it
    std::string url;                 // the archive for this platform, https
    Signature signature;             // the archive's signature
};

// The most of a feed's answer that is read; a description is a few kilobytes.
inline constexpr std::size_t max_description_bytes = std::size_t{1} << 20;

// The update that the feed's answer `description` offers a program of version `current` on `platform`
// ("<target>-<arch>", as "linux-x86_64"): none when the description's version is not a semantic version
// greater than `current`; an error when the answer is no release description, or when it offers a newer
// version with no valid package for the platform.
Result<std::optional<Release>> offered_release(std::string_view description, const SemVer& current,
                                               std::string_view platform);

} // namespace zs::plugins::updater
