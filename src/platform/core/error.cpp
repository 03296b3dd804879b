#include "platform/core/error.hpp"

#include <cstring>
#include <fmt/format.h>

namespace zs {

std::string os_error_text(int code) {
    // strerrordesc_np is the untranslated table; it has no entry for numbers the C library does not know.
    if (const char* description = strerrordesc_np(code))
        return fmt::format("{} (os error {})", description, code);
    return fmt::format("Unknown error {} (os error {})", code, code);
}

Error Error::from_errno(int code) {
    return Error(Kind::Os, os_error_text(code), code);
}

} // namespace zs
