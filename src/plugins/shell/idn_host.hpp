#pragma once
// Internationalised host names for the addresses the shell opens: a label in Unicode is mapped (UTS 46,
// non-transitional) and checked under IDNA2008, a label in ACE ("xn--") is decoded and checked the same way,
// and either becomes its ACE form. A label whose letters mix the Latin, Greek and Cyrillic scripts, the
// classic look-alikes, is refused. Safe from any thread.

#include "platform/core/error.hpp"

#include <string>
#include <string_view>

namespace zs::plugins {

// `domain` (UTF-8, as the URL parser percent-decodes it) with every label that is not plain ASCII, or
// that is ACE, in its lower-case ACE form; other labels stay as they are. Otherwise why it is refused.
Result<std::string> idn_domain_to_ascii(std::string_view domain);

} // namespace zs::plugins
