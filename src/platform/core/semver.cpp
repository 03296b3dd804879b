/*
 * Parses, prints and orders semantic versions. Parsing cuts the text from the right, build
 * metadata first, then the pre-release, and what remains must be three numbers. The pre-release is
 * kept as text and split again at its dots for each comparison, which relies on parse having
 * refused numeric identifiers with leading zeros.
 */
#include "platform/core/semver.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace zs {

namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A numeric part: digits, no leading zero, fits 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
    // "0" passes but "01" does not, so a value has one spelling.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars reports a value past 64 bits here, so 18446744073709551616 is refused.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        auto dot = s.find('.', start);
        // At the last part dot is npos, and the huge count makes substr take the rest. Empty parts
        // are kept: "1..2" gives "1", "" and "2", so the callers' checks can refuse the empty one.
        parts.push_back(s.substr(start, dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

} // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    auto invalid = [&](std::string_view why) {
        return fail_message(fmt::format("invalid semantic version \"{}\": {}", text, why));
    };
    std::string_view rest = text;
    SemVer v;
    // The plus is cut before the dash is sought, since metadata may hold dashes: "1.0.0+a-b" has
    // build "a-b" and no pre-release.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        for (auto id : split_dots(v.build))
            if (!is_identifier(id))
                return invalid("bad build metadata");
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        v.pre = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        // An all-digit identifier must also be a valid number, so "1.0.0-01" fails while
        // "1.0.0-0a" passes. Build metadata has no such rule.
        for (auto id : split_dots(v.pre))
            if (!is_identifier(id) || (is_digits(id) && !number(id)))
                return invalid("bad pre-release");
    }
    auto core = split_dots(rest);
    if (core.size() != 3)
        return invalid("expected MAJOR.MINOR.PATCH");
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch)
        return invalid("bad version number");
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::string SemVer::to_string() const {
    std::string s = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty())
        s += "-" + pre;
    if (!build.empty())
        s += "+" + build;
    return s;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0)
        return c;
    // Compares two bools, false below true: for 1.0.0-rc against 1.0.0 it is false <=> true, so
    // less. Two releases come out equal.
    if (pre.empty() || other.pre.empty())
        return pre.empty() <=> other.pre.empty(); // a release outranks its pre-releases
    auto a = split_dots(pre), b = split_dots(other.pre);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        bool an = is_digits(a[i]), bn = is_digits(b[i]);
        if (an && bn) {
            // Numbers without leading zeros: the longer is larger, equal lengths compare as text.
            if (auto c = std::pair(a[i].size(), a[i]) <=> std::pair(b[i].size(), b[i]); c != 0)
                return c;
        } else if (an != bn) {
            // A numeric identifier ranks below one with letters or a dash: 1.0.0-9 < 1.0.0-alpha.
            return an ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a[i].compare(b[i]) <=> 0; c != 0) {
            return c;
        }
    }
    // With all shared identifiers equal the longer list wins: alpha < alpha.1.
    return a.size() <=> b.size();
}

} // namespace zs
