/*
 * Pins the complete authority tables that build_app_manifest produces from the compiled-in
 * capabilities: which command keys exist, how many grants they hold, in what order, and with which
 * scopes. authority() builds a manifest once per capability set and the tests read it from there.
 * A grant stands for one context, so a key reached by one permission in both capabilities has 3
 * production plus 5 development grants, which is 8, and a key reached by two permissions in both
 * has 16. Tests that need both capabilities skip themselves in builds that carry only the
 * production one.
 */
#include "app/manifest/build_app_manifest.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using app::manifest::Capabilities;
using Strings = std::vector<std::string>;

// Every granted key with its number of grants when both capabilities are compiled in.
const std::vector<std::pair<std::string, std::size_t>> expected_keys{
    {"clear_all_browsing_data", 8},
    {"clear_app_store_data", 8},
    {"clear_http_cache_only", 8},
    {"get_cache_size", 8},
    {"plugin:app|bundle_type", 8},
    {"plugin:app|identifier", 8},
    {"plugin:app|name", 8},
    {"plugin:app|register_listener", 8},
    {"plugin:app|remove_listener", 8},
    {"plugin:app|toolkit_version", 8},
    {"plugin:app|version", 8},
    {"plugin:autostart|disable", 8},
    {"plugin:autostart|enable", 8},
    {"plugin:autostart|is_enabled", 8},
    {"plugin:clipboard-manager|read_text", 8},
    {"plugin:clipboard-manager|write_text", 8},
    {"plugin:deep-link|get_current", 8},
    {"plugin:dialog|ask", 8},
    {"plugin:dialog|confirm", 8},
    {"plugin:dialog|message", 8},
    {"plugin:dialog|open", 8},
    {"plugin:dialog|save", 8},
    {"plugin:event|emit", 8},
    {"plugin:event|emit_to", 8},
    {"plugin:event|listen", 8},
    {"plugin:event|unlisten", 8},
    {"plugin:global-shortcut|is_registered", 8},
    {"plugin:global-shortcut|register", 8},
    {"plugin:global-shortcut|unregister", 8},
    {"plugin:global-shortcut|unregister_all", 8},
    {"plugin:image|from_bytes", 8},
    {"plugin:image|from_path", 8},
    {"plugin:image|new", 8},
    {"plugin:image|rgba", 8},
    {"plugin:image|size", 8},
    {"plugin:menu|append", 8},
    {"plugin:menu|create_default", 8},
    {"plugin:menu|get", 8},
    {"plugin:menu|insert", 8},
    {"plugin:menu|is_checked", 8},
    {"plugin:menu|is_enabled", 8},
    {"plugin:menu|items", 8},
    {"plugin:menu|new", 8},
    {"plugin:menu|popup", 8},
    {"plugin:menu|prepend", 8},
    {"plugin:menu|remove", 8},
    {"plugin:menu|remove_at", 8},
    {"plugin:menu|set_accelerator", 8},
    {"plugin:menu|set_as_app_menu", 8},
    {"plugin:menu|set_as_help_menu_for_nsapp", 8},
    {"plugin:menu|set_as_window_menu", 8},
    {"plugin:menu|set_as_windows_menu_for_nsapp", 8},
    {"plugin:menu|set_checked", 8},
    {"plugin:menu|set_enabled", 8},
    {"plugin:menu|set_icon", 8},
    {"plugin:menu|set_text", 8},
    {"plugin:menu|text", 8},
    {"plugin:notification|batch", 8},
    {"plugin:notification|cancel", 8},
    {"plugin:notification|check_permissions", 8},
    {"plugin:notification|create_channel", 8},
    {"plugin:notification|delete_channel", 8},
    {"plugin:notification|get_active", 8},
    {"plugin:notification|get_pending", 8},
    {"plugin:notification|is_permission_granted", 16},
    {"plugin:notification|list_channels", 8},
    {"plugin:notification|notify", 16},
    {"plugin:notification|permission_state", 8},
    {"plugin:notification|register_action_types", 8},
    {"plugin:notification|register_listener", 8},
    {"plugin:notification|remove_active", 8},
    {"plugin:notification|request_permission", 16},
    {"plugin:notification|show", 8},
    {"plugin:path|basename", 8},
    {"plugin:path|dirname", 8},
    {"plugin:path|extname", 8},
    {"plugin:path|is_absolute", 8},
    {"plugin:path|join", 8},
    {"plugin:path|normalize", 8},
    {"plugin:path|resolve", 8},
    {"plugin:path|resolve_directory", 8},
    {"plugin:process|exit", 8},
    {"plugin:process|restart", 8},
    {"plugin:resources|close", 8},
    {"plugin:shell|execute", 8},
    {"plugin:shell|open", 8},
    {"plugin:store|clear", 8},
    {"plugin:store|delete", 8},
    {"plugin:store|entries", 8},
    {"plugin:store|get", 8},
    {"plugin:store|get_store", 8},
    {"plugin:store|has", 8},
    {"plugin:store|keys", 8},
    {"plugin:store|length", 8},
    {"plugin:store|load", 8},
    {"plugin:store|reload", 8},
    {"plugin:store|reset", 8},
    {"plugin:store|save", 8},
    {"plugin:store|set", 8},
    {"plugin:store|values", 8},
    {"plugin:tray|get_by_id", 8},
    {"plugin:tray|new", 8},
    {"plugin:tray|remove_by_id", 8},
    {"plugin:tray|set_icon", 8},
    {"plugin:tray|set_icon_as_template", 8},
    {"plugin:tray|set_menu", 8},
    {"plugin:tray|set_show_menu_on_left_click", 8},
    {"plugin:tray|set_temp_dir_path", 8},
    {"plugin:tray|set_title", 8},
    {"plugin:tray|set_tooltip", 8},
    {"plugin:tray|set_visible", 8},
    {"plugin:updater|check", 8},
    {"plugin:updater|download", 8},
    {"plugin:updater|download_and_install", 8},
    {"plugin:updater|install", 8},
    {"plugin:webview|clear_all_browsing_data", 8},
    {"plugin:webview|get_all_webviews", 8},
    {"plugin:webview|internal_toggle_devtools", 8},
    {"plugin:webview|webview_position", 8},
    {"plugin:webview|webview_size", 8},
    {"plugin:window-state|filename", 8},
    {"plugin:window-state|restore_state", 8},
    {"plugin:window-state|save_window_state", 8},
    {"plugin:window|available_monitors", 16},
    {"plugin:window|center", 8},
    {"plugin:window|close", 8},
    {"plugin:window|current_monitor", 16},
    {"plugin:window|cursor_position", 16},
    {"plugin:window|get_all_windows", 16},
    {"plugin:window|hide", 8},
    {"plugin:window|inner_position", 16},
    {"plugin:window|inner_size", 16},
    {"plugin:window|internal_toggle_maximize", 16},
    {"plugin:window|is_always_on_top", 16},
    {"plugin:window|is_closable", 16},
    {"plugin:window|is_decorated", 16},
    {"plugin:window|is_enabled", 16},
    {"plugin:window|is_focused", 16},
    {"plugin:window|is_fullscreen", 16},
    {"plugin:window|is_maximizable", 16},
    {"plugin:window|is_maximized", 16},
    {"plugin:window|is_minimizable", 16},
    {"plugin:window|is_minimized", 16},
    {"plugin:window|is_resizable", 16},
    {"plugin:window|is_visible", 16},
    {"plugin:window|minimize", 8},
    {"plugin:window|monitor_from_point", 16},
    {"plugin:window|outer_position", 16},
    {"plugin:window|outer_size", 16},
    {"plugin:window|primary_monitor", 16},
    {"plugin:window|scale_factor", 16},
    {"plugin:window|set_focus", 8},
    {"plugin:window|set_size", 8},
    {"plugin:window|set_title", 8},
    {"plugin:window|show", 8},
    {"plugin:window|theme", 16},
    {"plugin:window|title", 16},
    {"plugin:window|unminimize", 8},
    {"setup_check_autostart", 8},
    {"setup_complete_setup", 8},
    {"setup_disable_autostart", 8},
    {"setup_enable_autostart", 8},
    {"show_main_window", 8},
};

// Hands out a reference into a function-local static, so it stays valid for the rest of the run
// and the manifest is built on first use only. The two sets need separate statics: a single one
// would keep whichever set was asked for first. Asking for both capabilities in a production-only
// build throws ZS ManifestPanic, so callers check for that beforehand.
const zs::CommandAuthority& authority(Capabilities capabilities) {
    if (capabilities == Capabilities::Production) {
        static const zs::AppManifest production = app::manifest::build_app_manifest({}, capabilities);
        return production.authority;
    }
    static const zs::AppManifest both = app::manifest::build_app_manifest({}, capabilities);
    return both.authority;
}

// Release builds do not carry the development capability's data.
#define REQUIRE_DEVELOPMENT_CAPABILITY()                                                                     \
    if (app::manifest::build_capabilities() == Capabilities::Production)                                     \
    GTEST_SKIP() << "the development capability is not compiled in"

// Each grant's context as text: "local" or the pattern's source.
Strings contexts(const std::vector<zs::CommandGrant>& grants) {
    Strings out;
    for (const auto& g : grants)
        out.push_back(g.is_local() ? "local" : std::get<zs::UrlPattern>(g.context).source());
    return out;
}

// Three contexts in grant order: local first, then the remote patterns. The comparisons go by
// position, so reordering these strings breaks the tests.
const Strings production_contexts{"local", "https://app.zelksolen.com/*", "https://zelksolen.com/*"};
// Five contexts. Together with the three above they give the 8 grants of a key reached once per
// capability.
const Strings development_contexts{"local", "http://dev.zelksolen.com/*", "https://dev.zelksolen.com/*",
                                   "http://localhost:*/*", "https://localhost:*/*"};

// Joins the lists in argument order and keeps repeats, which the expectations for keys reached
// twice depend on.
Strings concat(std::initializer_list<Strings> parts) {
    Strings out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ResolvedTables, EveryKeyWithItsGrantCount) {
    // This is a macro because GTEST_SKIP returns from the function it is expanded in; inside a
    // helper it would leave only the helper. It has to come before authority(), which would throw
    // in a build without the development data.
    REQUIRE_DEVELOPMENT_CAPABILITY();
    const auto& granted = authority(Capabilities::ProductionAndDevelopment).granted();
    std::vector<std::pair<std::string, std::size_t>> actual;
    for (const auto& [key, grants] : granted)
        actual.emplace_back(key, grants.size());
    // Compares by position, so expected_keys must follow the map's iteration order, which is by
    // byte value. For example, "plugin:window-state|" comes before "plugin:window|" because '-'
    // sorts below '|'. A new key has to be inserted at its sorted place.
    EXPECT_EQ(actual, expected_keys);

    // The totals are stated separately from the list, so a careless edit to expected_keys alone
    // does not go through unnoticed.
    std::size_t eights = 0, sixteens = 0, total = 0;
    for (const auto& [key, grants] : granted) {
        // The comparison adds 1 or 0.
        eights += grants.size() == 8;
        sixteens += grants.size() == 16;
        total += grants.size();
    }
    EXPECT_EQ(granted.size(), 163u);
    // 125 plugin commands plus the 9 program commands whose keys have no "plugin:" prefix.
    EXPECT_EQ(eights, 125u + 9u);
    // 26 window keys and 3 notification keys, each reached by two permissions per capability.
    EXPECT_EQ(sixteens, 29u);
    // 134 keys with 8 grants make 1072, 29 keys with 16 make 464, and the sum is 1536.
    EXPECT_EQ(total, 1536u);
}

// Splits the totals by plugin, so a change shows which group it came from. The four groups add up
// to 154 keys and 1464 grants; the 9 program commands with 72 grants belong to none of them and
// make up the rest of 163 and 1536.
TEST(ResolvedTables, GrantTotalsPerServiceGroup) {
    REQUIRE_DEVELOPMENT_CAPABILITY();
    const auto& granted = authority(Capabilities::ProductionAndDevelopment).granted();
    // Returns the number of matching keys and the sum of their grants. The prefixes end in '|' so
    // that "plugin:window|" does not also take in "plugin:window-state|". A key is counted once
    // per matching prefix, so the prefixes passed in one call must not overlap.
    auto count = [&](std::initializer_list<std::string_view> prefixes) {
        std::pair<std::size_t, std::size_t> keys_grants{0, 0};
        for (const auto& [key, grants] : granted)
            for (auto prefix : prefixes)
                if (key.starts_with(prefix)) {
                    ++keys_grants.first;
                    keys_grants.second += grants.size();
                }
        return keys_grants;
    };
    EXPECT_EQ(count({"plugin:app|", "plugin:event|", "plugin:image|", "plugin:menu|"}),
              std::pair(38ul, 304ul));
    // 26 keys with 16 grants and 9 with 8: 416 + 72 = 488.
    EXPECT_EQ(count({"plugin:window|"}), std::pair(35ul, 488ul));
    EXPECT_EQ(count({"plugin:path|", "plugin:resources|", "plugin:tray|", "plugin:webview|"}),
              std::pair(25ul, 200ul));
    // The three notification keys with 16 grants lift this group above 56 * 8: 53 * 8 + 3 * 16 =
    // 472.
    EXPECT_EQ(count({"plugin:autostart|", "plugin:clipboard-manager|", "plugin:deep-link|", "plugin:dialog|",
                     "plugin:global-shortcut|", "plugin:notification|", "plugin:process|", "plugin:shell|",
                     "plugin:store|", "plugin:updater|", "plugin:window-state|"}),
              std::pair(56ul, 472ul));
}

TEST(ResolvedTables, GrantOrderOfKeysReachedOnceAndTwice) {
    REQUIRE_DEVELOPMENT_CAPABILITY();
    const auto& granted = authority(Capabilities::ProductionAndDevelopment).granted();
    const auto once = concat({production_contexts, development_contexts});
    // Grants are grouped by capability first and by permission within it, so both production runs
    // come before the first development run rather than alternating with it.
    const auto twice =
        concat({production_contexts, production_contexts, development_contexts, development_contexts});
    EXPECT_EQ(contexts(granted.at("plugin:app|version")), once);
    EXPECT_EQ(contexts(granted.at("show_main_window")), once);
    EXPECT_EQ(contexts(granted.at("plugin:window|center")), once);
    EXPECT_EQ(contexts(granted.at("plugin:window|title")), twice);
    EXPECT_EQ(contexts(granted.at("plugin:notification|notify")), twice);
    // Not the same key as the program's own clear_all_browsing_data, which has no plugin prefix.
    EXPECT_EQ(contexts(granted.at("plugin:webview|clear_all_browsing_data")), once);

    for (const auto& [key, grants] : granted)
        for (const auto& grant : grants) {
            // Stops the test on a mismatch, because the next line reads windows[0].
            ASSERT_EQ(grant.windows.size(), 1u) << key;
            EXPECT_EQ(grant.windows[0].source(), "main") << key;
            EXPECT_TRUE(grant.webviews.empty()) << key;
            // Works in both directions: shell execute must carry a scope on all its grants, and no
            // other key may have one.
            EXPECT_EQ(grant.scope_id.has_value(), key == "plugin:shell|execute") << key;
        }
}

// A scope belongs to the permission entry of a capability, not to a single grant, so the contexts
// of one capability share an id.
TEST(ResolvedTables, ShellExecuteScopes) {
    REQUIRE_DEVELOPMENT_CAPABILITY();
    const auto& a = authority(Capabilities::ProductionAndDevelopment);
    // The loop dereferences scope_id without a check, so it relies on each of these grants having
    // a scope.
    std::vector<std::uint64_t> ids;
    for (const auto& grant : a.granted().at("plugin:shell|execute"))
        ids.push_back(*grant.scope_id);
    // Three production contexts share id 1 and five development contexts share id 2.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 1, 1, 2, 2, 2, 2, 2}));

    // Both capabilities allow the same two entries, yet they stay two scopes with ids of their own
    // and are not merged. The order of the entries counts in the comparison, the order of the
    // fields inside an entry does not.
    const auto entries = nlohmann::json::parse(R"([
        {"args": ["x-apple.systempreferences:com.apple.Notifications-Settings.extension"], "cmd": "open",
         "name": "open-macos-notification-settings"},
        {"args": ["/c", "start", "ms-settings:notifications"], "cmd": "cmd",
         "name": "open-windows-notification-settings"}])");
    ASSERT_EQ(a.command_scopes().size(), 2u);
    for (std::uint64_t id : {1u, 2u}) {
        const auto* scope = a.command_scope(id);
        // The lookup returns a pointer that is null for an unknown id, so this must hold before
        // the scope is read.
        ASSERT_TRUE(scope);
        EXPECT_EQ(nlohmann::json(scope->allow), entries);
        EXPECT_TRUE(scope->deny.empty());
    }
    // Ids run from 1 without a gap, so 3 is the first unused one.
    EXPECT_EQ(a.command_scope(3), nullptr);
    EXPECT_TRUE(a.denied().empty());
    EXPECT_TRUE(a.global_scopes().empty());
    EXPECT_TRUE(a.program_grants());
    EXPECT_EQ(a.manifests().size(), 22u);
}

// A command that is not granted must be missing from the map altogether, not present with an empty
// list. Some of these share a plugin with granted commands, such as shell spawn beside shell
// execute, so a grant must not spread to the rest of its plugin.
TEST(ResolvedTables, CommandsNoCapabilityReachesHaveNoKey) {
    REQUIRE_DEVELOPMENT_CAPABILITY();
    const auto& granted = authority(Capabilities::ProductionAndDevelopment).granted();
    for (const char* key :
         {"plugin:app|set_dock_visibility", "plugin:app|app_hide", "plugin:webview|print",
          "plugin:webview|set_webview_zoom", "plugin:window|maximize", "plugin:window|toggle_maximize",
          "plugin:window|create", "plugin:window|set_position", "plugin:shell|spawn", "plugin:shell|kill",
          "plugin:shell|stdin_write", "plugin:clipboard-manager|read_image",
          "plugin:global-shortcut|register_all", "plugin:deep-link|register", "plugin:log|log",
          "plugin:core|default", "plugin:single-instance|x"})
        EXPECT_FALSE(granted.contains(key)) << key;
}

// Needs no skip, since the production capability is present in both kinds of build.
TEST(ResolvedTables, ProductionOnlyBuildKeepsKeysWithoutDevelopmentContexts) {
    const auto& production = authority(Capabilities::Production);
    std::vector<std::string> keys;
    for (const auto& [key, grants] : production.granted())
        keys.push_back(key);
    // Only the names are taken from expected_keys, because its counts hold for both capabilities
    // together.
    std::vector<std::string> expected_names;
    for (const auto& [key, count] : expected_keys)
        expected_names.push_back(key);
    // The same names in the same order: the development capability adds contexts to existing keys
    // but no keys of its own.
    ASSERT_EQ(keys, expected_names);
    for (const auto& [key, grants] : production.granted()) {
        // A count of 16 in the combined table marks a key reached by two permissions. Without the
        // development contexts that leaves 2 * 3 = 6 grants, while a key listed with 8 keeps 3.
        const auto twice =
            std::find(expected_keys.begin(), expected_keys.end(), std::pair(key, std::size_t{16}));
        const auto expected = twice != expected_keys.end()
                                  ? concat({production_contexts, production_contexts})
                                  : production_contexts;
        EXPECT_EQ(contexts(grants), expected) << key;
    }
    std::vector<std::uint64_t> ids;
    for (const auto& grant : production.granted().at("plugin:shell|execute"))
        ids.push_back(*grant.scope_id);
    // The production scope has id 1 here as well, so its number does not depend on the development
    // capability being present.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 1, 1}));
    EXPECT_EQ(production.command_scopes().size(), 1u);
}

// Ties the preprocessor switch to what build_capabilities() reports. An undefined
// ZS_DEV_CAPABILITY counts as 0 in #if and so selects the production branch.
TEST(ResolvedTables, TheBuildCarriesItsOwnCapabilitySet) {
#if ZS_DEV_CAPABILITY
    EXPECT_EQ(app::manifest::build_capabilities(), Capabilities::ProductionAndDevelopment);
#else
    EXPECT_EQ(app::manifest::build_capabilities(), Capabilities::Production);
    // Asking for data that is not compiled in must fail loudly instead of quietly returning the
    // production tables.
    EXPECT_THROW(app::manifest::build_app_manifest({}, Capabilities::ProductionAndDevelopment),
                 zs::ManifestPanic);
#endif
    // Without a second argument the build's own set is used, which the grant count reveals: 3
    // contexts for production alone, 8 with development.
    auto built = app::manifest::build_app_manifest({});
    EXPECT_EQ(built.authority.granted().at("plugin:app|version").size(),
              app::manifest::build_capabilities() == Capabilities::Production ? 3u : 8u);
}

} // namespace
