#pragma once
// Glob patterns for window and web-view labels: "*" matches any run of characters, "?" one character,
// everything else itself. Safe from any thread.

#include "platform/core/error.hpp"

#include <string>
#include <string_view>

namespace zs {

class GlobPattern {
public:
    static Result<GlobPattern> parse(std::string_view source);

    bool matches(std::string_view label) const;
    const std::string& source() const { return m_source; }

private:
    explicit GlobPattern(std::string source) : m_source(std::move(source)) {}
    std::string m_source;
};

} // namespace zs
