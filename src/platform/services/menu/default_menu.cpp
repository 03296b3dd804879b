/*
 * Builds the fixed list of six submenus afresh on each call, copying product into the first one's
 * title; About and CloseWindow each appear in two submenus.
 */
#include "platform/services/menu/default_menu.hpp"

namespace zs {

std::vector<DefaultSubmenu> default_menu(std::string_view product) {
    using P = PredefinedItem;
    return {
        {std::string(product), {P::About, P::Separator, P::Hide, P::Separator, P::Quit}},
        {"File", {P::CloseWindow}},
        {"Edit", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::SelectAll}},
        {"View", {P::Fullscreen}},
        {"Window", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow}},
        {"Help", {P::About}},
    };
}

} // namespace zs
