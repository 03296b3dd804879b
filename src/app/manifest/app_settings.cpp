/*
 * Turns the parsed app.json into the settings and package information that the manifest is made
 * of. read_app_configuration walks the document from the root, giving each nested object a reader
 * of its own, and the helpers handle windows, the security policy, the status item and addresses.
 * Each reader is finished once its keys have been read, and the root last. A value that cannot be
 * used ends in a panic whose message names its place.
 */
#include "app/manifest/app_settings.hpp"

#include "app/manifest/config_reader.hpp"

#include <fmt/format.h>

namespace app::manifest {

namespace {

zs::WindowSettings read_window(const nlohmann::json& json, const std::string& where) {
    ObjectReader reader(json, where);
    zs::WindowSettings window;
    window.label = reader.string("label");
    window.content = reader.string("content");
    window.title = reader.string("title");
    // Braced initializers are evaluated from left to right, so the width is read before the
    // height.
    window.inner_size = {reader.number("width"), reader.number("height")};
    window.min_inner_size = zs::LogicalSize{reader.number("min_width"), reader.number("min_height")};
    window.centered = reader.boolean("centered");
    reader.finish();
    return window;
}

// Directives joined by "; ", each its name and sources joined by single blanks.
std::string read_csp(const nlohmann::json& json, const std::string& where) {
    if (!json.is_array())
        panic(fmt::format("{}: expected an array of directives", where));
    // For example, [["default-src", "'self'"], ["img-src", "data:"]] becomes "default-src 'self';
    // img-src data:". An empty outer array gives an empty string.
    std::string csp;
    for (std::size_t i = 0; i < json.size(); ++i) {
        auto directive = as_strings(json[i], fmt::format("{}[{}]", where, i));
        // An empty directive between two others would leave a bare separator, as in "a; ; b".
        if (directive.empty())
            panic(fmt::format("{}[{}]: empty directive", where, i));
        if (!csp.empty())
            csp += "; ";
        csp += fmt::format("{}", fmt::join(directive, " "));
    }
    return csp;
}

// Takes the reader by value and finishes it here, as nothing else is read from that object.
zs::StatusItemSettings read_status_item(ObjectReader reader) {
    zs::StatusItemSettings item;
    item.icon_path = reader.string("icon_path");
    item.icon_as_template = reader.boolean("icon_as_template");
    item.menu_on_left_click = reader.boolean("menu_on_left_click");
    item.show_menu_on_left_click = reader.boolean("show_menu_on_left_click");
    reader.finish();
    return item;
}

// Takes the reader by reference, because the caller reads further keys from the same object and
// finishes it afterwards.
zs::Url read_url(ObjectReader& reader, std::string_view key) {
    auto text = reader.string(key);
    auto url = zs::Url::parse(text);
    if (!url)
        panic(fmt::format("{}: \"{}\" is not an absolute URL: {}", reader.where(key), text,
                          url.error().message()));
    return std::move(*url);
}

} // namespace

AppConfiguration read_app_configuration(const nlohmann::json& json) {
    ObjectReader root(json, "config/app.json");
    AppConfiguration out;
    zs::AppSettings& s = out.settings;

    s.product_name = root.string("product_name");
    s.version = root.string("version");
    s.identifier = root.string("identifier");

    auto app = root.object("app");
    const auto& windows = app.required("windows");
    if (!windows.is_array())
        panic(app.where("windows") + ": expected an array");
    // The index becomes part of the place, so a fault in the second window is reported under [1].
    for (std::size_t i = 0; i < windows.size(); ++i)
        s.app.windows.push_back(read_window(windows[i], fmt::format("{}[{}]", app.where("windows"), i)));
    auto security = app.object("security");
    s.app.security.csp = read_csp(security.required("csp"), security.where("csp"));
    security.finish();
    s.app.tray_icon = read_status_item(app.object("tray_icon"));
    s.app.macos_private_api = app.boolean("macos_private_api");
    s.app.with_global_object = app.boolean("with_global_object");
    s.app.desktop_app_id = app.boolean("desktop_app_id");
    app.finish();

    auto build = root.object("build");
    s.build.dev_url = read_url(build, "dev_url");
    s.build.frontend_url = read_url(build, "frontend_url");
    build.finish();

    auto bundle = root.object("bundle");
    s.bundle.icons = bundle.strings("icons");
    bundle.finish();

    const auto& plugins = root.required("plugins");
    if (!plugins.is_object())
        panic(root.where("plugins") + ": expected an object");
    // Plugin settings are kept as JSON under the plugin's name; only the outer object is checked
    // here, not what each plugin expects inside.
    for (const auto& [name, value] : plugins.items())
        s.plugins.emplace(name, value);

    auto package = root.object("package");
    // The package takes its name and version from the top-level keys, so the two records cannot
    // disagree. The version stays as text in the settings and is parsed for the package, which
    // also checks its form.
    out.package.name = s.product_name;
    auto version = zs::SemVer::parse(s.version);
    if (!version)
        panic(fmt::format("{}: {}", root.where("version"), version.error().message()));
    out.package.version = std::move(*version);
    out.package.authors = package.string("authors");
    out.package.description = package.string("description");
    out.package.package_name = package.string("package_name");
    package.finish();

    root.finish();
    return out;
}

} // namespace app::manifest
