#pragma once
// The icon every top-level window of the program carries, in all the sizes given. GDK's own icon list
// silently drops the sizes past its request limit (on X11 the 512 x 512, after 16 to 256), so on an X
// display the windows' _NET_WM_ICON is written here, once each window exists. Main thread only.

#include "platform/core/image.hpp"

#include <span>

namespace zs::gtk {

// From now on, every top-level window realized on an X display carries `icons` (smallest first), whose
// pixels must stay alive for the rest of the process, as the manifest's read-only pixels do. Call after GTK
// is initialised and before the first window is realized; a later call replaces the list.
void install_window_icons(std::span<const ImageView> icons);

} // namespace zs::gtk
