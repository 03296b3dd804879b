// zs-inspect: prints what is compiled into the program's manifest, as JSON, for maintainers.
//   zs-inspect manifest | permissions | authority | admit <key> <window-label> <origin-or-local>

#include "app/manifest/build_app_manifest.hpp"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>

namespace {

using Json = nlohmann::ordered_json;

// An unset value becomes null and its key stays in the output, so a reader can tell "not set" from
// false or an empty string.
template <typename T>
Json optional_json(const std::optional<T>& value) {
    // Both branches are wrapped in Json because a conditional expression needs one common type.
    return value ? Json(*value) : Json(nullptr);
}

Json size_json(const std::optional<zs::LogicalSize>& size) {
    return size ? Json{{"width", size->width}, {"height", size->height}} : Json(nullptr);
}

// Keys come out in the order written here, because Json is the ordered variant. Moving a row
// changes the printed text, which matters to anyone who compares two outputs line by line.
Json window_json(const zs::WindowSettings& w) {
    const auto& v = w.webview;
    // The library reads a brace list as an object only if every element is a two-item list that
    // starts with a string. One row with a third item would turn the whole result into an array.
    return {
        {"label", w.label},
        {"content", w.content},
        {"title", w.title},
        {"inner_size", size_json(w.inner_size)},
        {"min_inner_size", size_json(w.min_inner_size)},
        {"max_inner_size", size_json(w.max_inner_size)},
        {"centered", w.centered},
        {"create", w.create},
        {"visible", w.visible},
        {"focused", w.focused},
        {"focusable", w.focusable},
        {"resizable", w.resizable},
        {"maximizable", w.maximizable},
        {"minimizable", w.minimizable},
        {"closable", w.closable},
        {"decorations", w.decorations},
        {"fullscreen", w.fullscreen},
        {"maximized", w.maximized},
        {"transparent", w.transparent},
        {"always_on_top", w.always_on_top},
        {"skip_taskbar", w.skip_taskbar},
        {"webview",
         {{"drag_drop", v.drag_drop},
          {"user_agent", optional_json(v.user_agent)},
          {"devtools", optional_json(v.devtools)},
          {"zoom_hotkeys", v.zoom_hotkeys},
          {"incognito", v.incognito},
          {"javascript", v.javascript},
          {"proxy_url", optional_json(v.proxy_url)},
          {"data_directory", optional_json(v.data_directory)},
          {"use_https_scheme", v.use_https_scheme}}},
    };
}

// Prints the length of the pixel data in place of the data itself. At four bytes per pixel, a 32
// by 32 image shows 4096.
Json image_json(const zs::ImageView& image) {
    return {{"width", image.width}, {"height", image.height}, {"bytes", image.rgba.size()}};
}

// Combines the configuration, package details, windows, images and asset count. The values of
// "pattern" and "app_icon" are constants written here and do not come from m.
Json manifest_json(const zs::AppManifest& m) {
    const auto& s = m.config;
    // Starting from an explicit array makes a manifest without windows print [] and not null.
    Json windows = Json::array();
    for (const auto& w : m.windows())
        windows.push_back(window_json(w));
    // Stays null unless the manifest has a status item.
    Json status_item = nullptr;
    if (const auto& item = m.status_item())
        status_item = {{"id", item->identifier()},
                       {"icon_path", item->icon_path},
                       {"icon_as_template", item->icon_as_template},
                       {"menu_on_left_click", item->menu_on_left_click},
                       {"show_menu_on_left_click", item->show_menu_on_left_click},
                       {"title", optional_json(item->title)},
                       {"tooltip", optional_json(item->tooltip)}};
    // Each plugin's settings are dumped to text and parsed again, which rebuilds them as the
    // ordered Json type used for the output.
    Json plugins = Json::object();
    for (const auto& [name, value] : s.plugins)
        plugins[name] = Json::parse(value.dump());
    const auto& p = m.package_info;
    return {
        {"product_name", s.product_name},
        {"version", s.version},
        {"identifier", s.identifier},
        {"windows", windows},
        {"security",
         {{"csp", s.app.security.csp},
          {"dev_csp", optional_json(s.app.security.dev_csp)},
          {"capabilities", s.app.security.capabilities},
          {"asset_protocol", s.app.security.asset_protocol},
          {"freeze_prototype", s.app.security.freeze_prototype},
          {"pattern", "direct"}}},
        {"status_item", status_item},
        {"macos_private_api", s.app.macos_private_api},
        {"with_global_object", s.app.with_global_object},
        {"desktop_app_id", s.app.desktop_app_id},
        {"build", {{"dev_url", s.build.dev_url.href()}, {"frontend_url", s.build.frontend_url.href()}}},
        {"bundle_icons", s.bundle.icons},
        {"plugins", plugins},
        {"package",
         {{"name", p.name},
          {"version", p.version.to_string()},
          {"authors", p.authors},
          {"description", p.description},
          {"package_name", p.package_name}}},
        {"default_window_icon", image_json(m.default_window_icon)},
        {"app_icon", nullptr},
        {"tray_image", image_json(m.tray_image)},
        {"assets", m.assets.size()},
    };
}

// For each manifest key, lists the commands that each permission allows and denies, together with
// the default set.
Json permissions_json(const zs::PermissionManifests& manifests) {
    Json out = Json::object();
    for (const auto& [key, m] : manifests) {
        Json rules = Json::object();
        for (const auto& [id, rule] : m.permissions)
            rules[id] = {{"allow", rule.commands_allow}, {"deny", rule.commands_deny}};
        // A manifest without a default set prints null here, which differs from a default set
        // whose permission list is empty.
        Json default_set = nullptr;
        if (m.default_set)
            default_set = {{"identifier", m.default_set->identifier},
                           {"description", m.default_set->description},
                           {"permissions", m.default_set->permissions}};
        out[key] = {{"default", default_set}, {"permissions", rules}};
    }
    return out;
}

// Window and webview patterns are printed as their source text, so the output can be compared with
// what was declared.
Json grant_json(const zs::CommandGrant& grant) {
    Json windows = Json::array(), webviews = Json::array();
    for (const auto& p : grant.windows)
        windows.push_back(p.source());
    for (const auto& p : grant.webviews)
        webviews.push_back(p.source());
    // is_local() has to be asked first, because std::get throws when the variant does not hold a
    // UrlPattern.
    return {{"context",
             grant.is_local() ? std::string("local") : std::get<zs::UrlPattern>(grant.context).source()},
            {"windows", windows},
            {"webviews", webviews},
            {"scope_id", optional_json(grant.scope_id)}};
}

// One command key can have several grants, so each key maps to a list that keeps the table's
// order.
Json grants_json(const zs::CommandGrants& table) {
    Json out = Json::object();
    for (const auto& [key, grants] : table) {
        Json list = Json::array();
        for (const auto& g : grants)
            list.push_back(grant_json(g));
        out[key] = list;
    }
    return out;
}

// The lists go through plain nlohmann::json, which sorts object keys, and are then parsed into the
// ordered type. Keys inside a scope are therefore alphabetical, unlike the hand-ordered keys
// elsewhere in the output.
Json scope_json(const zs::GrantScope& scope) {
    return {{"allow", Json::parse(nlohmann::json(scope.allow).dump())},
            {"deny", Json::parse(nlohmann::json(scope.deny).dump())}};
}

// Anything other than Production is reported as "production+development". The authority and admit
// outputs both carry this name, so a saved result shows which capability set it was made with.
const char* capabilities_name() {
    return app::manifest::build_capabilities() == app::manifest::Capabilities::Production
               ? "production"
               : "production+development";
}

Json authority_json(const zs::CommandAuthority& a) {
    Json command_scopes = Json::object(), global_scopes = Json::object();
    for (const auto& [id, scope] : a.command_scopes())
        command_scopes[std::to_string(id)] = scope_json(scope);
    for (const auto& [plugin, scope] : a.global_scopes())
        global_scopes[plugin] = scope_json(scope);
    return {{"capabilities", capabilities_name()}, {"granted", grants_json(a.granted())},
            {"denied", grants_json(a.denied())},   {"command_scopes", command_scopes},
            {"global_scopes", global_scopes},      {"program_grants", a.program_grants()}};
}

// Asks the authority the question a real call would raise and prints the answer with its inputs. A
// refusal is a normal result: main still exits with 0, so a script must read "admitted" and not
// the exit status.
Json admit_json(const zs::AppManifest& m, std::string_view key, std::string_view window,
                std::string_view origin) {
    // The exact word "local" selects the local origin directly. Any other text is classified by
    // the manifest's own rule, and "origin_kind" shows the outcome.
    auto call = origin == "local" ? zs::CallOrigin::local() : m.local_content_rule().classify(origin);
    // resolve_access fills this with pointers, not copies. They are turned into JSON below, before
    // this function returns and while the caller's manifest is still alive.
    std::vector<const zs::CommandGrant*> grants;
    bool admitted = m.authority.resolve_access(key, window, "", call, grants);
    Json selected = Json::array();
    for (const auto* g : grants)
        selected.push_back(grant_json(*g));
    // A kind that is neither Local nor Remote is printed as "opaque", so a new kind would need its
    // own branch here.
    const char* kind = call.kind() == zs::CallOrigin::Kind::Local    ? "local"
                       : call.kind() == zs::CallOrigin::Kind::Remote ? "remote"
                                                                     : "opaque";
    return {{"capabilities", capabilities_name()},
            {"key", key},
            {"window", window},
            {"origin", origin},
            {"origin_kind", kind},
            {"admitted", admitted},
            {"grants", selected},
            {"error", admitted ? Json(nullptr) : Json(zs::not_allowed_message(key))}};
}

// The text goes to stderr so that stdout carries nothing but JSON. Status 2 marks a wrong command
// line.
int usage() {
    std::fputs("usage: zs-inspect manifest | permissions | authority | admit <key> <window-label> "
               "<origin-or-local>\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string_view command = argv[1];
    const bool admit = command == "admit";
    // argc counts the program name, so admit with its three operands makes 5 and the other
    // commands make 2. "manifest x" gives 3 and is refused.
    if ((admit && argc != 5) || (!admit && argc != 2))
        return usage();
    try {
        // The manifest is built before the command word is fully checked. An unknown word
        // therefore reaches the usage text only if the build succeeds; otherwise the exit status
        // is 101.
        auto manifest = app::manifest::build_app_manifest({});
        Json out;
        if (command == "manifest")
            out = manifest_json(manifest);
        else if (command == "permissions")
            out = permissions_json(manifest.authority.manifests());
        else if (command == "authority")
            out = authority_json(manifest.authority);
        else if (admit)
            out = admit_json(manifest, argv[2], argv[3], argv[4]);
        else
            return usage();
        // The only write to stdout comes after the whole document is built, so a manifest that
        // fails to build leaves no partial JSON behind.
        std::cout << out.dump(2) << '\n';
    } catch (const zs::ManifestPanic& e) {
        // Status 101 lets a script tell a manifest that cannot be built from a usage mistake,
        // which gives 2.
        std::fprintf(stderr, "zs-inspect: the manifest cannot be built: %s\n", e.what());
        return 101;
    }
    return 0;
}
