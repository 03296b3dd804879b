// Feeds arbitrary bytes to the URL parser and the URL-pattern parser and matcher. Input: a pattern, a
// newline, then a URL (without a newline, the whole input serves as both).
#include "platform/ipc/url.hpp"
#include "platform/ipc/url_pattern.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void broken(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The pattern text that matches exactly this URL's href, pattern syntax escaped.
std::string literal_pattern(const std::string& href) {
    std::string out;
    for (char c : href) {
        if (std::string_view("\\*+?(){}:").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view pattern_text =
        newline == std::string_view::npos ? input : input.substr(0, newline);
    const std::string_view url_text = newline == std::string_view::npos ? input : input.substr(newline + 1);

    auto url = zs::Url::parse(url_text);
    if (url) {
        // A serialised URL parses back to itself.
        auto again = zs::Url::parse(url->href());
        if (!again)
            broken("href does not parse again", url->href());
        if (again->href() != url->href())
            broken("href changes when parsed again", url->href());
        if (again->origin() != url->origin())
            broken("origin changes when parsed again", url->href());
        // A URL of a special scheme is matched by its own href taken as a pattern.
        if (zs::url_component::is_special_scheme(url->scheme())) {
            auto own = zs::UrlPattern::parse(literal_pattern(url->href()));
            if (own && !own->matches(*url))
                broken("own href pattern does not match", url->href());
        }
    }
    auto pattern = zs::UrlPattern::parse(pattern_text);
    if (pattern && url)
        (void)pattern->matches(*url);
    return 0;
}
