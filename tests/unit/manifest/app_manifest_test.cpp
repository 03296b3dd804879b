/*
 * Builds the application manifest and compares it, field by field, with the expected identity,
 * main window, content security policy, plugin settings and image pixels. Most tests share one
 * manifest built on first use; the image test builds a second one to show that both point at the
 * same pixel data. The last test works a level lower: it loads the configuration JSON, damages one
 * value at a time and expects the reader to throw ManifestPanic.
 */
#include "app/manifest/app_settings.hpp"
#include "app/manifest/build_app_manifest.hpp"
#include "app/manifest/config_reader.hpp"
#include "config/embedded_files.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Built once, on the first call, and kept until the program ends, so references and pixel pointers
// taken from it stay valid across tests. Callers get it as const, so that no test alters what
// another one sees.
const zs::AppManifest& manifest() {
    static const zs::AppManifest built = app::manifest::build_app_manifest({});
    return built;
}

TEST(AppManifest, IdentityAndPackage) {
    const auto& m = manifest();
    EXPECT_EQ(m.product_name(), "Zelk Solen");
    EXPECT_EQ(m.version(), "1.0.0");
    EXPECT_EQ(m.identifier(), "com.zelksolen.desktop");
    EXPECT_EQ(m.package_info.name, "Zelk Solen");
    EXPECT_EQ(m.package_info.version, (zs::SemVer{1, 0, 0, "", ""}));
    EXPECT_TRUE(m.package_info.version.pre.empty());
    // Equality of SemVer ignores build metadata (1.0.0+a equals 1.0.0+b), so the comparison above
    // would not notice a stray build part; it has to be checked on its own.
    EXPECT_TRUE(m.package_info.version.build.empty());
    EXPECT_EQ(m.package_info.authors, "Zelk Solen");
    EXPECT_EQ(m.package_info.description, "Zelk Solen Desktop - Cloud communications workspace");
    EXPECT_EQ(m.package_info.package_name, "zelk-solen");
}

TEST(AppManifest, MainWindowLoadsTheLoginPageCentredAtItsMinimumSize) {
    const auto& m = manifest();
    ASSERT_EQ(m.windows().size(), 1u);
    const auto& w = m.windows()[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.content, "index.html");
    EXPECT_EQ(w.title, "Zelk Solen | Business Communication Platform");
    EXPECT_EQ(w.inner_size, (zs::LogicalSize{1366, 860}));
    EXPECT_EQ(w.min_inner_size, (zs::LogicalSize{1366, 860}));
    EXPECT_FALSE(w.max_inner_size);
    EXPECT_FALSE(w.position);
    EXPECT_TRUE(w.centered);
    EXPECT_TRUE(w.create && w.visible && w.focused && w.focusable);
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations);
    EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.skip_taskbar);
    EXPECT_TRUE(w.webview.javascript && w.webview.drag_drop);
    EXPECT_FALSE(w.webview.zoom_hotkeys || w.webview.incognito || w.webview.use_https_scheme);

    // The start path is not joined onto the frontend address.
    auto config = m.window_config(w);
    EXPECT_EQ(config.url, "https://zelksolen.com/app/login");
    EXPECT_EQ(config.title, w.title);
    EXPECT_EQ(config.width, 1366);
    EXPECT_EQ(config.height, 860);
    EXPECT_EQ(config.min_width, 1366);
    EXPECT_EQ(config.min_height, 860);
    EXPECT_TRUE(config.centered && config.visible && config.focused && config.resizable);
    EXPECT_EQ(m.config.build.dev_url.href(), "https://dev.zelksolen.com/app/login");
}

TEST(AppManifest, ContentSecurityPolicy) {
    // The policy is compared as one string, so the order of directives and of the sources within
    // them counts, as do the separators: a semicolon and a space between directives and none at
    // the end.
    EXPECT_EQ(manifest().content_security_policy(),
              "default-src 'self' https://app.zelksolen.com https://zelksolen.com; "
              "script-src 'self' 'unsafe-inline' 'unsafe-eval' https://app.zelksolen.com; "
              "style-src 'self' 'unsafe-inline' https://app.zelksolen.com https://fonts.letterkit.net; "
              "font-src 'self' https://static.letterkit.net data:; "
              "img-src 'self' https://app.zelksolen.com https://*.zelksolen.com data: blob:; "
              "connect-src 'self' https://app.zelksolen.com https://*.zelksolen.com wss://*.zelksolen.com "
              "https://api.cortexa.ai https://api.novamind.io; "
              "media-src 'self' blob:; "
              "frame-src 'self' https://view.paperlane.app");
    const auto& security = manifest().config.app.security;
    EXPECT_FALSE(security.dev_csp);
    EXPECT_TRUE(security.headers.empty());
    EXPECT_TRUE(security.capabilities.empty());
    EXPECT_TRUE(security.rewrite_csp);
    EXPECT_FALSE(security.asset_protocol);
    EXPECT_FALSE(security.freeze_prototype);
}

TEST(AppManifest, SwitchesStatusItemAndBundleIcons) {
    const auto& m = manifest();
    EXPECT_FALSE(m.config.app.macos_private_api);
    EXPECT_FALSE(m.config.app.with_global_object);
    EXPECT_FALSE(m.config.app.desktop_app_id);
    ASSERT_TRUE(m.status_item());
    const auto& item = *m.status_item();
    EXPECT_EQ(item.identifier(), "main");
    EXPECT_EQ(item.icon_path, "icons/icon.png");
    EXPECT_TRUE(item.icon_as_template && item.menu_on_left_click && item.show_menu_on_left_click);
    EXPECT_FALSE(item.title || item.tooltip);
    EXPECT_EQ(m.config.bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
}

TEST(AppManifest, PluginSettings) {
    const auto& m = manifest();
    // Exactly two: deep-link and updater, both looked up below. A plugin without settings, such as
    // store, gives a null pointer instead of an empty object.
    EXPECT_EQ(m.config.plugins.size(), 2u);
    ASSERT_TRUE(m.plugin_settings("deep-link"));
    EXPECT_EQ(*m.plugin_settings("deep-link"),
              nlohmann::json::parse(R"({"desktop":{"schemes":["zelksolen"]}})"));
    const auto* updater = m.plugin_settings("updater");
    ASSERT_TRUE(updater);
    EXPECT_EQ(updater->size(), 2u);
    EXPECT_EQ(updater->at("endpoints"),
              nlohmann::json::array(
                  {"https://app.zelksolen.com/api/desktop/updates/{{target}}/{{arch}}/{{current_version}}"}));
    EXPECT_EQ(m.plugin_settings("store"), nullptr);

    // The key is the committed public-key text, base64-encoded: 114 bytes of two 56-character lines.
    std::ifstream file(ZS_SOURCE_DIR "/config/updater.pub", std::ios::binary);
    // Reading in binary mode through rdbuf keeps the bytes as they are, line ends included, which
    // the size and encoding checks rely on.
    std::ostringstream contents;
    contents << file.rdbuf();
    const std::string text = contents.str();
    ASSERT_EQ(text.size(), 114u);
    EXPECT_EQ(text.find('\n'), 56u);
    EXPECT_EQ(text.back(), '\n');
    const auto& pubkey = updater->at("pubkey").get_ref<const std::string&>();
    // 114 divides by 3, so the text encodes to 114 / 3 * 4 = 152 characters with no padding.
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_EQ(pubkey, app::manifest::base64_encode(text));
}

TEST(AppManifest, Base64MatchesTheStandardVectors) {
    // Lengths 0 to 6 go through each remainder modulo 3: one left-over byte gives two padding
    // signs, two give one, and none gives none.
    for (auto [plain, encoded] : {std::pair{"", ""},
                                  {"f", "Zg=="},
                                  {"fo", "Zm8="},
                                  {"foo", "Zm9v"},
                                  {"foob", "Zm9vYg=="},
                                  {"fooba", "Zm9vYmE="},
                                  {"foobar", "Zm9vYmFy"}})
        EXPECT_EQ(app::manifest::base64_encode(plain), encoded) << plain;
    // Bytes above 0x7f and a NUL: ff fe 00 splits into the six-bit values 63, 63, 56 and 0, which
    // are /, /, 4 and A. Sign extension or a stop at the NUL would give something else.
    EXPECT_EQ(app::manifest::base64_encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(AppManifest, ImagesReferToTheEmbeddedPixels) {
    zs::AssetTable assets; // the core passes an empty table; it is kept as given
    auto m = app::manifest::build_app_manifest(assets);
    EXPECT_TRUE(m.assets.empty());
    EXPECT_FALSE(m.app_icon);
    EXPECT_EQ(m.pattern, zs::BridgePattern::Direct);
    EXPECT_TRUE(m.plugin_page_scripts.empty());

    const auto& icon = m.default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // Four bytes a pixel: 32 * 32 * 4 = 4096, and for the tray image below 512 * 512 * 4 =
    // 1048576.
    EXPECT_EQ(icon.rgba.size(), 4096u);
    const auto& tray = m.tray_image;
    EXPECT_EQ(tray.width, 512u);
    EXPECT_EQ(tray.height, 512u);
    EXPECT_EQ(tray.rgba.size(), 1048576u);
    // Not copied: both manifests point into the program's data.
    EXPECT_EQ(tray.rgba.data(), manifest().tray_image.rgba.data());
    EXPECT_EQ(icon.rgba.data(), app::config::embedded_file("icons/32x32.rgba")->data());

    // Decoded pixels: rounded corners are transparent, the middle of the letter is opaque white.
    auto pixel = [&](std::uint32_t x, std::uint32_t y) { return &tray.rgba[(y * 512 + x) * 4]; };
    // Within a pixel, index 0 is red and 3 is alpha. pixel(256, 40), for instance, starts at byte
    // (40 * 512 + 256) * 4 = 82944.
    EXPECT_EQ(pixel(0, 0)[3], 0);
    const auto* centre = pixel(256, 256);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[3], 255);
    const auto* edge = pixel(256, 40); // the gradient background near the top
    EXPECT_EQ(edge[3], 255);
    EXPECT_LT(edge[0], 100);
}

TEST(AppManifest, WindowIconsComeInEverySizeThePackagesShipWithoutCopies) {
    const auto& icons = manifest().window_icons;
    std::vector<std::uint32_t> sizes;
    for (const auto& icon : icons) {
        EXPECT_TRUE(icon.valid());
        EXPECT_EQ(icon.width, icon.height);
        sizes.push_back(icon.width);
        // Each lies in the program's data, drawn at build time: nothing is scaled or copied at start.
        const auto name = icon.width == 512 ? std::string("icons/icon.rgba")
                                            : "icons/window-" + std::to_string(icon.width) + ".rgba";
        // The 512 icon uses icons/icon.rgba, the others a file named for their size, such as
        // icons/window-48.rgba. Equal data pointers prove that nothing was copied; equal contents
        // would not.
        const auto embedded = app::config::embedded_file(name);
        ASSERT_TRUE(embedded) << name;
        EXPECT_EQ(icon.rgba.data(), embedded->data()) << name;
    }
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 128, 256, 512}));
}

TEST(AppManifest, ConfigurationThatDoesNotParseIsAPanic) {
    const auto good = app::manifest::load_config_json("app.json");
    // Without this baseline, the throws below could come from the configuration itself and not
    // from the edit.
    EXPECT_NO_THROW(app::manifest::read_app_configuration(good));
    // The entries include addresses without a scheme, with a space in the host or with a user
    // name, versions that are not plain major.minor.patch, and values of the wrong JSON type, such
    // as a quoted width or 1 for a boolean.
    const std::vector<std::pair<nlohmann::json::json_pointer, nlohmann::json>> edits{
        {"/build/frontend_url"_json_pointer, "zelksolen.com/app/login"},
        {"/build/dev_url"_json_pointer, "https://exa mple.com/"},
        {"/build/dev_url"_json_pointer, "https://user@dev.zelksolen.com/"},
        {"/version"_json_pointer, "1.0"},
        {"/version"_json_pointer, "v1.0.0"},
        {"/app/windows/0/width"_json_pointer, "1366"},
        {"/app/windows/0/centered"_json_pointer, 1},
        {"/app/windows/0/fullscreen"_json_pointer, false}, // a key the reader does not know
        {"/app/security/csp/0"_json_pointer, nlohmann::json::array()},
        {"/plugins"_json_pointer, nlohmann::json::array()},
        {"/package"_json_pointer, nullptr},
    };
    for (const auto& [where, value] : edits) {
        // A fresh copy for each edit keeps the damage from adding up. Assigning through a JSON
        // pointer creates a key that is absent, which is how the unknown fullscreen key gets in.
        auto edited = good;
        edited[where] = value;
        EXPECT_THROW(app::manifest::read_app_configuration(edited), zs::ManifestPanic) << where.to_string();
    }
    auto missing = good;
    missing.erase("identifier");
    EXPECT_THROW(app::manifest::read_app_configuration(missing), zs::ManifestPanic);
}

} // namespace
