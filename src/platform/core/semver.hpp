#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]) with their precedence order. Safe from any thread.

#include "platform/core/error.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace zs {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;   // pre-release identifiers without '-', empty when none
    std::string build; // build metadata without '+', empty when none

    static Result<SemVer> parse(std::string_view text);
    std::string to_string() const;

    // Precedence: build metadata is ignored, a pre-release sorts before its release.
    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

} // namespace zs
