#pragma once
// A WHATWG-conformant URL parser for the addresses the command bridge judges: http, https, ws, wss, file
// and our own schemes. Hosts are ASCII only (special hosts lower-cased, IPv4 and IPv6 normalised), a
// scheme's default port is dropped, and user info is refused rather than kept. Only absolute URLs parse.
// A caller that can map internationalised names to ASCII passes that mapping; without it they are refused.
// Safe from any thread.

#include "platform/core/error.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

// Maps the (percent-decoded) domain of a special URL that holds a non-ASCII character or a label starting
// "xn--" to its ASCII form, or says why it cannot; the parser's own host checks follow.
using DomainToAscii = std::function<Result<std::string>(std::string_view domain)>;

class Url {
public:
    static Result<Url> parse(std::string_view input);
    static Result<Url> parse(std::string_view input, const DomainToAscii& to_ascii);

    const std::string& scheme() const { return m_scheme; } // without ':', lower case
    // Lower case for special schemes (opaque hosts keep their case); IPv6 in brackets. Empty for file:
    // and for URLs without a host.
    const std::string& host() const { return m_host; }
    bool has_host() const { return m_has_host; }
    std::optional<std::uint16_t> port() const { return m_port; } // none when absent or the default
    // The serialised path: "/a/b" for hierarchical URLs, the opaque text for others ("zs:text").
    const std::string& path() const { return m_path; }
    bool has_opaque_path() const { return m_opaque_path; }
    const std::optional<std::string>& query() const { return m_query; }       // without '?'
    const std::optional<std::string>& fragment() const { return m_fragment; } // without '#'
    // The serialised URL.
    const std::string& href() const { return m_href; }
    // scheme://host[:port] for http(s) and tuple-origin schemes; "null" otherwise.
    std::string origin() const;

private:
    std::string m_scheme;
    std::string m_host;
    bool m_has_host = false;
    std::optional<std::uint16_t> m_port;
    std::string m_path;
    bool m_opaque_path = false;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
    std::string m_href;
    friend class UrlParser;
};

// Canonical forms of single URL components, as the URL parser would produce them. URL patterns use these
// to bring their fixed text into the form a parsed URL has.
namespace url_component {

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

Result<std::string> canonical_scheme(std::string_view text);
// A host of a special URL: percent-decoded, lower-cased, IPv4 normalised; ASCII only.
Result<std::string> canonical_host(std::string_view text);
// Digits only; "" for the empty text and for `scheme`'s default port.
Result<std::string> canonical_port(std::string_view text, std::string_view scheme);
// A hierarchical path (dot segments resolved, percent-encoded); text without a leading '/' stays relative.
std::string canonical_pathname(std::string_view text);
std::string canonical_opaque_pathname(std::string_view text);
std::string canonical_userinfo(std::string_view text);
std::string canonical_search(std::string_view text);
std::string canonical_hash(std::string_view text);

} // namespace url_component

} // namespace zs
