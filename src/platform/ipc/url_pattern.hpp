#pragma once
// URL patterns after the WHATWG URL Pattern standard, for the remote contexts of command grants, with
// three departures: an empty or missing search matches any query, an empty or missing hash matches any
// fragment, and an empty, missing or "/" path matches any path. Components hold fixed text, "*" and
// ":name" groups; regular expressions, braces and modifiers are refused when parsed rather than guessed
// at. Parsed once; matching never re-parses and never allocates. Safe from any thread.

#include "platform/core/error.hpp"
#include "platform/ipc/url.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace zs {

class UrlPattern {
public:
    static Result<UrlPattern> parse(std::string_view source);

    bool matches(const Url& url) const;
    const std::string& source() const { return m_source; }

    UrlPattern(const UrlPattern&);
    UrlPattern& operator=(const UrlPattern&);
    UrlPattern(UrlPattern&&) noexcept;
    UrlPattern& operator=(UrlPattern&&) noexcept;
    ~UrlPattern();

    struct Compiled; // the parsed components

private:
    UrlPattern(std::string source, std::unique_ptr<Compiled> compiled);

    std::string m_source;
    std::unique_ptr<Compiled> m_compiled;
};

} // namespace zs
