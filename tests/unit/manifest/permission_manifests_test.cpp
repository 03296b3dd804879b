/*
 * Checks the permission tables derived from command names: a command such as set_icon yields the
 * pair allow-set-icon and deny-set-icon, each naming that one command. The tests read one shared
 * table, keyed by manifest name such as core:menu, through small helpers that look up a manifest
 * or list its identifiers. They fix the counts, the sorted order of identifiers, the separately
 * kept order of the default sets, and the panics on bad command names. The program's own commands
 * are loaded apart from that table and follow the same naming.
 */
#include "app/manifest/permission_manifests.hpp"
#include "platform/app/manifest.hpp"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

// Loaded once on first use and kept until the program ends, which lets manifest() hand out
// references into it.
const zs::PermissionManifests& table() {
    static const zs::PermissionManifests manifests = app::manifest::load_permission_manifests();
    return manifests;
}

// Looks a manifest up without adding one. An unknown key throws an error that names the key, so a
// mistyped name fails its test with a readable message and the end iterator is never dereferenced.
const zs::PluginPermissions& manifest(std::string_view key) {
    auto it = table().find(key);
    if (it == table().end())
        throw std::runtime_error("no manifest " + std::string(key));
    return it->second;
}

// Returns the identifiers in the order the permission container iterates, without sorting them, so
// that tests can check that very order.
Strings identifiers(std::string_view key) {
    Strings out;
    for (const auto& [id, rule] : manifest(key).permissions)
        out.push_back(id);
    return out;
}

TEST(PermissionManifests, TwentyTwoManifestsWithTheirPermissionCounts) {
    // The list must stay sorted by key, since it is compared element by element with the table in
    // iteration order; core comes before core:app because a prefix sorts first. Counts are even
    // because each command adds an allow and a deny entry: 22 commands give core:menu its 44. The
    // manifest core has no permissions of its own, only a default set.
    const std::vector<std::pair<std::string, std::size_t>> expected{{"autostart", 6},
                                                                    {"clipboard-manager", 12},
                                                                    {"core", 0},
                                                                    {"core:app", 28},
                                                                    {"core:event", 8},
                                                                    {"core:image", 10},
                                                                    {"core:menu", 44},
                                                                    {"core:path", 16},
                                                                    {"core:resources", 2},
                                                                    {"core:tray", 22},
                                                                    {"core:webview", 36},
                                                                    {"core:window", 152},
                                                                    {"deep-link", 8},
                                                                    {"dialog", 10},
                                                                    {"global-shortcut", 10},
                                                                    {"log", 2},
                                                                    {"notification", 32},
                                                                    {"process", 4},
                                                                    {"shell", 10},
                                                                    {"store", 28},
                                                                    {"updater", 8},
                                                                    {"window-state", 6}};
    std::vector<std::pair<std::string, std::size_t>> actual;
    for (const auto& [key, m] : table())
        actual.emplace_back(key, m.permissions.size());
    EXPECT_EQ(actual, expected);
}

TEST(PermissionManifests, EveryPermissionAllowsOrDeniesOneCommandAndHasItsTwin) {
    for (const auto& [key, m] : table()) {
        EXPECT_TRUE(m.sets.empty()) << key;
        EXPECT_FALSE(m.global_scope_schema) << key;
        ASSERT_TRUE(m.default_set) << key;
        EXPECT_EQ(m.default_set->identifier, "default");
        EXPECT_EQ(m.default_set->description, "");
        EXPECT_FALSE(m.permissions.contains("default")) << key;
        for (const auto& [id, rule] : m.permissions) {
            EXPECT_EQ(rule.identifier, id);
            // One command in total over both lists; the at(0) calls below then settle which list
            // holds it, as they throw if the list chosen by the prefix is empty.
            EXPECT_EQ(rule.commands_allow.size() + rule.commands_deny.size(), 1u) << key << ":" << id;
            EXPECT_FALSE(rule.description || rule.scope.allow || rule.scope.deny || rule.platforms ||
                         rule.version);
            const bool allow = id.starts_with("allow-");
            const auto& command = allow ? rule.commands_allow.at(0) : rule.commands_deny.at(0);
            // Rebuilds the identifier from the command, which ties the two together: set_icon must
            // give back allow-set-icon.
            EXPECT_EQ(id, allow ? app::manifest::allow_permission(command)
                                : app::manifest::deny_permission(command));
            // Swaps only the prefix, cutting at the first dash: allow-set-icon leaves set-icon,
            // which becomes deny-set-icon. Checked from both sides, this also makes the numbers of
            // allow and deny entries equal.
            auto twin = (allow ? "deny-" : "allow-") + id.substr(id.find('-') + 1);
            ASSERT_TRUE(m.permissions.contains(twin)) << key << ":" << id;
        }
        // The core: form is there for the manifest named core, whose default set refers to other
        // default sets, such as core:path:default, and not to permissions.
        for (const auto& member : m.default_set->permissions)
            EXPECT_TRUE(member.starts_with("allow-") || member.starts_with("core:")) << key << ": " << member;
    }
}

TEST(PermissionManifests, ApplicationServiceIdentifiersInKeyOrder) {
    // 14 commands give 28 entries. The allow entries come first since a sorts before d, and within
    // each half the commands are in the same order.
    EXPECT_EQ(identifiers("core:app"), (Strings{"allow-app-hide",
                                                "allow-app-show",
                                                "allow-bundle-type",
                                                "allow-default-window-icon",
                                                "allow-fetch-data-store-identifiers",
                                                "allow-identifier",
                                                "allow-name",
                                                "allow-register-listener",
                                                "allow-remove-data-store",
                                                "allow-remove-listener",
                                                "allow-set-app-theme",
                                                "allow-set-dock-visibility",
                                                "allow-toolkit-version",
                                                "allow-version",
                                                "deny-app-hide",
                                                "deny-app-show",
                                                "deny-bundle-type",
                                                "deny-default-window-icon",
                                                "deny-fetch-data-store-identifiers",
                                                "deny-identifier",
                                                "deny-name",
                                                "deny-register-listener",
                                                "deny-remove-data-store",
                                                "deny-remove-listener",
                                                "deny-set-app-theme",
                                                "deny-set-dock-visibility",
                                                "deny-toolkit-version",
                                                "deny-version"}));
}

TEST(PermissionManifests, PrefixSharingIdentifiersAreDistinctPermissions) {
    // Each identifier must map to exactly one command, also where one name is part of another:
    // allow-remove must not bring in remove_at. The comparison is on the whole list, so an extra
    // command would fail it.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"core:menu", "allow-remove", "remove"},
        {"core:menu", "allow-remove-at", "remove_at"},
        {"core:tray", "allow-set-icon", "set_icon"},
        {"core:tray", "allow-set-icon-as-template", "set_icon_as_template"},
        {"core:webview", "allow-webview-size", "webview_size"},
        {"core:webview", "allow-set-webview-size", "set_webview_size"},
        {"core:window", "allow-toggle-maximize", "toggle_maximize"},
        {"core:window", "allow-internal-toggle-maximize", "internal_toggle_maximize"},
        {"updater", "allow-download-and-install", "download_and_install"},
        {"updater", "allow-download", "download"},
        {"deep-link", "allow-register", "register"},
        {"global-shortcut", "allow-register-all", "register_all"},
        {"store", "allow-get-store", "get_store"},
    };
    for (const auto& [key, id, command] : cases)
        EXPECT_EQ(manifest(key).permissions.at(id).commands_allow, Strings{command}) << key << ":" << id;

    // Byte order of identifiers: "-" sorts before letters.
    auto menu = identifiers("core:menu");
    auto at = [&](const std::string& id) { return std::find(menu.begin(), menu.end(), id) - menu.begin(); };
    EXPECT_LT(at("allow-remove"), at("allow-remove-at"));
    // The two names first differ after "window", where a dash meets an s, and the dash is the
    // smaller byte.
    EXPECT_LT(at("allow-set-as-window-menu"), at("allow-set-as-windows-menu-for-nsapp"));
    auto window = identifiers("core:window");
    EXPECT_EQ(window.front(), "allow-available-monitors");
    // 152 permissions are 76 commands twice over, so index 75 is the last allow entry and 76 the
    // first deny entry.
    EXPECT_EQ(window[75], "allow-unminimize");
    EXPECT_EQ(window[76], "deny-available-monitors");
}

// For a default set that covers its whole manifest, twice its size equals the number of
// permissions, as the set lists allow entries and leaves out their deny twins: core:event has 8
// permissions, so its set has 4 members.
TEST(PermissionManifests, DefaultSetsKeepTheirOwnOrder) {
    // Members are listed in the order the set itself gives, which need not be sorted: core:app
    // starts with allow-version and then allow-name. An empty list, as for clipboard-manager,
    // means the default set exists but has no members.
    const std::vector<std::pair<std::string, Strings>> expected{
        {"core",
         {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
          "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
          "core:tray:default"}},
        {"core:app",
         {"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier", "allow-bundle-type",
          "allow-register-listener", "allow-remove-listener"}},
        {"core:window", {"allow-get-all-windows",    "allow-scale-factor",
                         "allow-inner-position",     "allow-outer-position",
                         "allow-inner-size",         "allow-outer-size",
                         "allow-is-fullscreen",      "allow-is-minimized",
                         "allow-is-maximized",       "allow-is-focused",
                         "allow-is-decorated",       "allow-is-resizable",
                         "allow-is-maximizable",     "allow-is-minimizable",
                         "allow-is-closable",        "allow-is-visible",
                         "allow-is-enabled",         "allow-title",
                         "allow-current-monitor",    "allow-primary-monitor",
                         "allow-monitor-from-point", "allow-available-monitors",
                         "allow-cursor-position",    "allow-theme",
                         "allow-is-always-on-top",   "allow-internal-toggle-maximize"}},
        {"core:webview",
         {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
          "allow-internal-toggle-devtools"}},
        {"core:resources", {"allow-close"}},
        {"autostart", {"allow-enable", "allow-disable", "allow-is-enabled"}},
        {"clipboard-manager", {}},
        {"deep-link", {"allow-get-current"}},
        {"dialog", {"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"}},
        {"global-shortcut", {}},
        {"log", {"allow-log"}},
        {"shell", {"allow-open"}},
        {"updater", {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
        {"window-state", {"allow-filename", "allow-restore-state", "allow-save-window-state"}},
    };
    for (const auto& [key, members] : expected)
        EXPECT_EQ(manifest(key).default_set->permissions, members) << key;
    // Default sets that cover every command of their manifest.
    for (const char* key : {"core:event", "core:image", "core:menu", "core:path", "core:tray", "notification",
                            "process", "store"})
        EXPECT_EQ(manifest(key).default_set->permissions.size() * 2, manifest(key).permissions.size()) << key;
}

// An identifier only has meaning together with its manifest: core:image, core:menu and core:tray
// each have their own allow-new, and dialog and shell their own allow-open.
TEST(PermissionManifests, SameIdentifierMeansDifferentCommandsPerManifest) {
    EXPECT_EQ(manifest("core:image").permissions.at("allow-new").commands_allow, Strings{"new"});
    EXPECT_EQ(manifest("core:menu").permissions.at("allow-new").commands_allow, Strings{"new"});
    EXPECT_EQ(manifest("core:tray").permissions.at("allow-new").commands_allow, Strings{"new"});
    EXPECT_TRUE(manifest("dialog").permissions.contains("allow-open"));
    EXPECT_TRUE(manifest("shell").permissions.contains("allow-open"));
    EXPECT_FALSE(table().contains("single-instance"));
}

TEST(PermissionManifests, ProgramCommandsFollowTheSameRule) {
    auto program = app::manifest::load_program_permissions();
    // Unlike the manifests in the table, this one has no default set. Its 18 permissions stand for
    // 9 commands.
    EXPECT_FALSE(program.default_set);
    EXPECT_EQ(program.permissions.size(), 18u);
    EXPECT_EQ(program.permissions.at("allow-show-main-window").commands_allow, Strings{"show_main_window"});
}

TEST(PermissionManifests, BadCommandNamesArePanics) {
    // Capitals, dashes, spaces, other punctuation and the empty name are refused. If set-title
    // were accepted, it would give the same identifier as set_title, allow-set-title.
    for (const char* bad : {"", "Show", "set-title", "a b", "x|y"})
        EXPECT_THROW(app::manifest::permissions_for_commands({bad}, nullptr, "test"), zs::ManifestPanic)
            << bad;
    // A repeated command would produce the same two identifiers twice.
    EXPECT_THROW(app::manifest::permissions_for_commands({"a", "a"}, nullptr, "test"), zs::ManifestPanic);
}

} // namespace
