#pragma once
// A WHATWG-conformant URL parser for the addresses the command bridge judges: http, https, our own
// schemes and file. Hosts are ASCII (lower-cased), a scheme's default port is dropped, and user info is
// refused rather than kept. Safe from any thread.

#include "platform/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

class Url {
public:
    static Result<Url> parse(std::string_view input);

    const std::string& scheme() const { return m_scheme; } // without ':', lower case
    const std::string& host() const { return m_host; }     // lower case; empty for file: and opaque URLs
    std::optional<std::uint16_t> port() const { return m_port; } // none when absent or the default
    const std::string& path() const { return m_path; }
    const std::optional<std::string>& query() const { return m_query; }       // without '?'
    const std::optional<std::string>& fragment() const { return m_fragment; } // without '#'
    // The serialised URL.
    const std::string& href() const { return m_href; }
    // scheme://host[:port] for http(s) and tuple-origin schemes; "null" otherwise.
    std::string origin() const;

private:
    std::string m_scheme;
    std::string m_host;
    std::optional<std::uint16_t> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
    std::string m_href;
    friend class UrlParser;
};

} // namespace zs
