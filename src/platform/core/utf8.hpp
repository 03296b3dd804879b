#pragma once
// UTF-8 checks for bytes that come from outside (paths, environment) before they go where only UTF-8 may.

#include <string>
#include <string_view>

namespace zs::utf8 {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid(std::string_view text);

// The length (1 to 4) of the well-formed sequence that non-empty `text` begins with, or 0 when it begins
// with an ill-formed byte.
std::size_t sequence_length(std::string_view text);

// `text` with each ill-formed byte replaced by U+FFFD, for messages that show such bytes.
std::string sanitize(std::string_view text);

} // namespace zs::utf8
