#pragma once
// The host names the manifest is written in terms of: the addresses, the content security policy, the
// update feed and the capabilities' remote patterns all take them from here.

#include <string_view>

namespace app::manifest::hosts {

inline constexpr std::string_view app = "app.zelksolen.com"; // the application host
inline constexpr std::string_view site = "zelksolen.com";    // the maker's site and domain
inline constexpr std::string_view dev = "dev.zelksolen.com"; // the development host
inline constexpr std::string_view font_stylesheets = "fonts.letterkit.net";
inline constexpr std::string_view font_files = "static.letterkit.net";
inline constexpr std::string_view ai_primary = "api.cortexa.ai";
inline constexpr std::string_view ai_secondary = "api.novamind.io";
inline constexpr std::string_view document_viewer = "view.paperlane.app";

} // namespace app::manifest::hosts
