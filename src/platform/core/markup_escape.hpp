#pragma once
// Text made safe to stand as the character data or a quoted attribute value of a markup document.

#include "platform/core/error.hpp"

#include <string>
#include <string_view>

namespace zs {

// For HTML: ill-formed UTF-8 bytes become U+FFFD, and & < > " ' become entities.
std::string html_escaped(std::string_view text);

// For XML 1.0: & < > " ' become entities, and a carriage return "&#13;" so that parsers keep it. Text that
// is not UTF-8, or holds a character XML cannot hold (U+FFFE, U+FFFF, a control character other than tab
// and line ends), is refused with "<what> <text> is not UTF-8" or "... holds a character XML cannot hold".
Result<std::string> xml_escaped(std::string_view text, std::string_view what);

} // namespace zs
