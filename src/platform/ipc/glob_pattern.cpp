#include "platform/ipc/glob_pattern.hpp"

#include <fmt/format.h>

namespace zs {

Result<GlobPattern> GlobPattern::parse(std::string_view source) {
    // Brackets, braces and backslashes mean classes, alternatives and escapes in richer glob dialects; a
    // pattern written for one of those must not silently match something else here.
    if (auto bad = source.find_first_of("[]{}\\"); bad != std::string_view::npos)
        return fail_message(
            fmt::format("unsupported character '{}' in label pattern \"{}\"", source[bad], source));
    return GlobPattern(std::string(source));
}

bool GlobPattern::matches(std::string_view label) const {
    // Greedy match that backtracks only to the most recent '*': linear in practice, never exponential.
    const std::string_view pattern = m_source;
    std::size_t p = 0, l = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p;
            ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace zs
