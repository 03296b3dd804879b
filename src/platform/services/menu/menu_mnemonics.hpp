#pragma once
// Menu labels where "_" marks an access key (GTK's menus, dbusmenu on the bus): ours are shown exactly as
// written. No GTK here, so it is tested headless.

#include <string>
#include <string_view>

namespace zs::gtk {

inline std::string escape_mnemonics(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '_')
            escaped += '_';
        escaped += c;
    }
    return escaped;
}

} // namespace zs::gtk
