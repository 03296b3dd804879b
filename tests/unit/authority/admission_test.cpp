/*
 * Checks which command keys the application's manifest admits for a given window and calling
 * address. Addresses are first classified as local, remote or opaque, and the authority then
 * resolves key, window and origin to a list of grants. Most tests go through manifests built once
 * per capability set and shared; two build small authorities by hand to isolate a single rule of
 * the resolution.
 */
#include "app/manifest/build_app_manifest.hpp"

#include <gtest/gtest.h>

namespace {

using app::manifest::Capabilities;

// Pairs a manifest with the local content rule taken from it. The rule is initialised from the
// manifest, so manifest must stay declared first.
struct Build {
    zs::AppManifest manifest;
    zs::LocalContentRule local;

    explicit Build(Capabilities capabilities)
        : manifest(app::manifest::build_app_manifest({}, capabilities)),
          local(manifest.local_content_rule()) {}

    // Classifies the address and resolves the key with an empty webview label, so that only window
    // patterns can match in these tests. If selected is given, it receives the chosen grants, also
    // when the answer is no and the list is empty.
    bool admits(std::string_view key, std::string_view window, std::string_view address,
                std::vector<const zs::CommandGrant*>* selected = nullptr) const {
        std::vector<const zs::CommandGrant*> grants;
        bool admitted = manifest.authority.resolve_access(key, window, "", local.classify(address), grants);
        // Holds for every lookup made through here: a call is admitted exactly when at least one
        // grant was selected.
        EXPECT_EQ(admitted, !grants.empty());
        if (selected)
            *selected = grants;
        return admitted;
    }
};

// Builds each manifest on first use and keeps it for the whole run, so references and grant
// pointers taken from it stay usable across tests. Any value other than Production shares the
// second static, which keeps the set it was first asked for.
const Build& build(Capabilities capabilities) {
    if (capabilities == Capabilities::Production) {
        static const Build production(capabilities);
        return production;
    }
    static const Build both(capabilities);
    return both;
}

// The capability sets this build can resolve: release builds do not carry the development capability.
std::vector<Capabilities> available() {
    if (app::manifest::build_capabilities() == Capabilities::Production)
        return {Capabilities::Production};
    // Two entries mean that the development capability is there; SelectedGrantsCarryTheirScopes
    // skips itself when there is just one.
    return {Capabilities::ProductionAndDevelopment, Capabilities::Production};
}

struct Case {
    const char* key;
    const char* window;
    const char* address; // a page address or an Origin header value
    // The expected answer when both capabilities are built in; in_production is the one for the
    // production set alone. The two differ only in rows that depend on the development grants.
    bool with_development;
    bool in_production;
};

// Runs every row against each available capability set. A new row needs both expected answers,
// even if the local build can check only one of them.
TEST(Admission, WindowOriginAndKeyTable) {
    // Neighbouring rows often change one thing to show what decides. plugin:menu|popup is admitted
    // on the app host over https and refused over http, and get_cache_size is admitted there with
    // port 443 written out but refused with 8443.
    const Case cases[] = {
        // Local content: the start address's origin and the content scheme.
        {"show_main_window", "main", "https://zelksolen.com/app/login", true, true},
        {"show_main_window", "main", "https://zelksolen.com", true, true},
        {"show_main_window", "main", "https://ZELKSOLEN.com:443/other?x#y", true, true},
        {"plugin:event|emit", "main", "zs://localhost/index.html", true, true},
        // The production remote patterns.
        {"show_main_window", "main", "https://app.zelksolen.com/workspace/1", true, true},
        {"plugin:menu|popup", "main", "https://app.zelksolen.com/any/path?q=1#f", true, true},
        {"plugin:menu|popup", "main", "http://app.zelksolen.com/", false, false},
        {"plugin:window|set_title", "main", "https://app.zelksolen.com/", true, true},
        {"plugin:window|set_title", "main", "http://app.zelksolen.com/", false, false},
        // The development host and this machine: only where the development capability is compiled in.
        {"plugin:webview|clear_all_browsing_data", "main", "http://dev.zelksolen.com/", true, false},
        {"plugin:path|join", "main", "https://dev.zelksolen.com/x", true, false},
        {"plugin:image|new", "main", "http://localhost:5173/a/b?c=d#e", true, false},
        {"plugin:image|new", "main", "http://localhost/", true, false},
        {"plugin:image|new", "main", "https://localhost:8443/", true, false},
        // Keys that no grant reaches, or that nothing defines.
        {"plugin:window|maximize", "main", "https://zelksolen.com/", false, false},
        {"plugin:window|internal_toggle_maximize", "main", "https://zelksolen.com/", true, true},
        {"plugin:app|set_dock_visibility", "main", "zs://localhost/", false, false},
        {"plugin:shell|spawn", "main", "https://zelksolen.com/", false, false},
        {"plugin:log|log", "main", "https://zelksolen.com/", false, false},
        {"plugin:nothing|here", "main", "https://zelksolen.com/", false, false},
        {"", "main", "https://zelksolen.com/", false, false},
        // Other windows, and labels that only resemble "main".
        {"get_cache_size", "setup", "file:///root/.local/share/com.zelksolen.desktop/_setup.html", false,
         false},
        {"get_cache_size", "setup", "https://zelksolen.com/", false, false},
        {"get_cache_size", "Main", "https://zelksolen.com/", false, false},
        {"get_cache_size", "main ", "https://zelksolen.com/", false, false},
        {"get_cache_size", "mainwindow", "https://zelksolen.com/", false, false},
        {"get_cache_size", "", "https://zelksolen.com/", false, false},
        // Origins that look close to a granted one.
        {"get_cache_size", "main", "https://app.zelksolen.com.evil.example/", false, false},
        {"get_cache_size", "main", "https://evil.example/?x=app.zelksolen.com", false, false},
        {"get_cache_size", "main", "https://evil.example/app.zelksolen.com", false, false},
        {"get_cache_size", "main", "https://app.zelksolen.com:8443/", false, false},
        {"get_cache_size", "main", "https://user@app.zelksolen.com/", false, false},
        {"get_cache_size", "main", "https://user:pw@zelksolen.com/", false, false},
        {"get_cache_size", "main", "https://app.zelksolen.com./", false, false},
        {"get_cache_size", "main", "https://zelksolen.com:8443/", false, false},
        {"get_cache_size", "main", "http://zelksolen.com/", false, false},
        {"get_cache_size", "main", "wss://app.zelksolen.com/", false, false},
        {"get_cache_size", "main", "https://127.0.0.1/", false, false},
        {"get_cache_size", "main", "http://127.0.0.1:5173/", false, false},
        {"get_cache_size", "main", "http://[::1]:5173/", false, false},
        {"get_cache_size", "main", "http://localhost.evil.example/", false, false},
        {"get_cache_size", "main", "http://evil.localhost/", false, false},
        {"get_cache_size", "main", "zs://evil.example/", false, false},
        {"get_cache_size", "main", "file:///etc/passwd", false, false},
        {"get_cache_size", "main", "", false, false},
        {"get_cache_size", "main", "null", false, false},
        {"get_cache_size", "main", "not a url", false, false},
        {"get_cache_size", "main", "https://", false, false},
        {"get_cache_size", "main", "https://app.zelksolen.com\nhttps://evil.example", false, false},
        // Normalised before judging: case, default port, dot segments.
        {"get_cache_size", "main", "HTTPS://APP.ZELKSOLEN.COM/", true, true},
        {"get_cache_size", "main", "https://app.zelksolen.com:443/", true, true},
        {"get_cache_size", "main", "https://app.zelksolen.com/a/../b", true, true},
    };
    for (auto capabilities : available())
        for (const auto& c : cases) {
            const bool production = capabilities == Capabilities::Production;
            // Picks the column that belongs to the set under test. The plugin:image|new rows on
            // localhost, for example, expect true with the development capability and false for
            // production alone.
            EXPECT_EQ(build(capabilities).admits(c.key, c.window, c.address),
                      production ? c.in_production : c.with_development)
                << c.key << " from " << c.window << " at " << c.address
                << (production ? " (production)" : "");
        }
}

// Goes through the keys the authority itself lists as granted, so a newly granted key is covered
// without a change here.
TEST(Admission, NoWindowButMainGetsAnyKey) {
    for (auto capabilities : available()) {
        const auto& b = build(capabilities);
        for (const auto& [key, grants] : b.manifest.authority.granted()) {
            // The first address is local content and the second a remote one, so each key must be
            // reachable by both routes. A key that is granted and also denied would fail here.
            EXPECT_TRUE(b.admits(key, "main", "https://zelksolen.com/")) << key;
            EXPECT_TRUE(b.admits(key, "main", "https://app.zelksolen.com/")) << key;
            // Same address as the first check with another window label, so the label alone causes
            // the refusal.
            EXPECT_FALSE(b.admits(key, "setup", "https://zelksolen.com/")) << key;
            EXPECT_FALSE(b.admits(key, "setup", "zs://localhost/")) << key;
            // The right window does not help when the origin matches no grant.
            EXPECT_FALSE(b.admits(key, "main", "https://evil.example/")) << key;
        }
    }
}

// Follows the grants behind an admission, since a command is later limited by the scopes of
// exactly those grants.
TEST(Admission, SelectedGrantsCarryTheirScopes) {
    if (available().size() == 1)
        GTEST_SKIP() << "the development capability is not compiled in";
    const auto& b = build(Capabilities::ProductionAndDevelopment);
    // Lists the scope ids of the selected grants in the order they were selected, with 0 for a
    // grant without a scope. The answer of admits is ignored, so a refused address simply gives an
    // empty list.
    auto scope_ids = [&](std::string_view address) {
        std::vector<const zs::CommandGrant*> grants;
        b.admits("plugin:shell|execute", "main", address, &grants);
        std::vector<std::uint64_t> ids;
        for (const auto* g : grants)
            ids.push_back(g->scope_id.value_or(0));
        return ids;
    };
    // The production remote origin selects scope 1 alone, and the localhost origin selects scope 2
    // alone.
    EXPECT_EQ(scope_ids("https://app.zelksolen.com/"), std::vector<std::uint64_t>{1});
    EXPECT_EQ(scope_ids("http://localhost:1420/"), std::vector<std::uint64_t>{2});
    // Local content is covered by both capabilities, so both scopes are selected. The vectors are
    // compared element by element, so the order 1, 2 is checked too.
    EXPECT_EQ(scope_ids("zs://localhost/"), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(scope_ids("https://evil.example/"), std::vector<std::uint64_t>{});

    // A key reached twice selects both copies, and admits exactly where a key reached once does.
    std::vector<const zs::CommandGrant*> twice, once;
    EXPECT_TRUE(b.admits("plugin:notification|notify", "main", "https://zelksolen.com/", &twice));
    EXPECT_TRUE(b.admits("plugin:notification|show", "main", "https://zelksolen.com/", &once));
    // The address is local content, where a key reached once is selected once for each of the two
    // capabilities, giving 2. A key reached twice in each gives 2 x 2 = 4.
    EXPECT_EQ(twice.size(), 4u);
    EXPECT_EQ(once.size(), 2u);
    std::vector<const zs::CommandGrant*> open;
    EXPECT_TRUE(b.admits("plugin:shell|open", "main", "https://app.zelksolen.com/", &open));
    // ASSERT ends the test here, because the next line reads open[0] and needs an element.
    ASSERT_EQ(open.size(), 1u);
    // This grant carries no scope id at all, which scope_ids above would have shown as 0.
    EXPECT_FALSE(open[0]->scope_id);
}

// Uses an authority made by hand, with one key both granted and denied and another only granted,
// so the denial is the sole difference between them.
TEST(Admission, DeniedKeysAreRefusedBeforeGrants) {
    // Makes a grant for every window label in the given context, with no webview patterns and no
    // scope. Dereferencing the parse result relies on the literal pattern being valid.
    auto grant = [](zs::GrantContext context) {
        return zs::CommandGrant{std::move(context), {*zs::GlobPattern::parse("*")}, {}, std::nullopt};
    };
    zs::CommandGrants granted, denied;
    granted["plugin:x|both"].push_back(grant(zs::LocalContent{}));
    granted["plugin:x|granted"].push_back(grant(zs::LocalContent{}));
    denied["plugin:x|both"].push_back(grant(zs::LocalContent{}));
    // The maps are moved into the authority, so all entries must be added before this line.
    zs::CommandAuthority authority({}, std::move(granted), std::move(denied), {}, {}, true);

    // Starts with a null entry, so the emptiness check below fails if a refusal leaves the list
    // untouched.
    std::vector<const zs::CommandGrant*> grants{nullptr}; // cleared on every call
    EXPECT_FALSE(authority.resolve_access("plugin:x|both", "any", "", zs::CallOrigin::local(), grants));
    EXPECT_TRUE(grants.empty());
    EXPECT_TRUE(authority.resolve_access("plugin:x|granted", "any", "", zs::CallOrigin::local(), grants));
    EXPECT_EQ(grants.size(), 1u);
    // The grant is for local content, which an opaque origin is not. The list held one grant from
    // the call before and must be empty again.
    EXPECT_FALSE(authority.resolve_access("plugin:x|granted", "any", "", zs::CallOrigin::opaque(), grants));
    EXPECT_TRUE(grants.empty());
}

// One grant with a window pattern and a webview pattern: a match of either is enough, and neither
// has to match as well.
TEST(Admission, WebViewPatternsAdmitAsWellAsWindowPatterns) {
    zs::CommandGrants granted;
    granted["k"].push_back({zs::LocalContent{},
                            {*zs::GlobPattern::parse("main")},
                            {*zs::GlobPattern::parse("panel-?")},
                            std::nullopt});
    zs::CommandAuthority authority({}, std::move(granted), {}, {}, {}, true);
    std::vector<const zs::CommandGrant*> grants;
    // The window matches main although the webview label other matches nothing.
    EXPECT_TRUE(authority.resolve_access("k", "main", "other", zs::CallOrigin::local(), grants));
    // Here only the webview matches: the question mark stands for the 1 in panel-1.
    EXPECT_TRUE(authority.resolve_access("k", "setup", "panel-1", zs::CallOrigin::local(), grants));
    // A question mark covers exactly one character, so the two digits of panel-10 do not match,
    // and setup matches no window pattern.
    EXPECT_FALSE(authority.resolve_access("k", "setup", "panel-10", zs::CallOrigin::local(), grants));
}

// Tests the classification by itself, before any grant is consulted. Remote is not yet a refusal:
// the app host is remote here and still admitted in the table above through its remote patterns.
TEST(Admission, LocalContentRule) {
    const auto& rule = build(Capabilities::Production).local;
    EXPECT_EQ(rule.classify("https://zelksolen.com/app/login").kind(), zs::CallOrigin::Kind::Local);
    EXPECT_EQ(rule.classify("zs://localhost/").kind(), zs::CallOrigin::Kind::Local);
    EXPECT_EQ(rule.classify("https://app.zelksolen.com/").kind(), zs::CallOrigin::Kind::Remote);
    // Scheme and port belong to the comparison, so port 444 or plain http on the same host is no
    // longer local.
    EXPECT_EQ(rule.classify("https://zelksolen.com:444/").kind(), zs::CallOrigin::Kind::Remote);
    EXPECT_EQ(rule.classify("http://zelksolen.com/").kind(), zs::CallOrigin::Kind::Remote);
    // For the content scheme the host counts too: localhost is local, other is not.
    EXPECT_EQ(rule.classify("zs://other/").kind(), zs::CallOrigin::Kind::Remote);
    // Text that yields no usable origin becomes opaque, the literal null of an Origin header
    // included.
    EXPECT_EQ(rule.classify("null").kind(), zs::CallOrigin::Kind::Opaque);
    EXPECT_EQ(rule.classify("").kind(), zs::CallOrigin::Kind::Opaque);
    EXPECT_EQ(rule.classify("::").kind(), zs::CallOrigin::Kind::Opaque);

    // Asks the same manifest for a second rule with one more local scheme. Any host is accepted
    // under it, and the shared rule must stay unaffected, as the last check shows.
    const auto custom = build(Capabilities::Production).manifest.local_content_rule({"zelkapp"});
    EXPECT_TRUE(custom.classify("zelkapp://anything/x").is_local());
    EXPECT_FALSE(rule.classify("zelkapp://anything/x").is_local());
}

// Compares the whole text, so a change of wording fails here. The key appears unaltered, with its
// plugin prefix and bar.
TEST(Admission, MessagesNameTheKey) {
    EXPECT_EQ(zs::not_allowed_message("get_cache_size"), "Command get_cache_size not allowed by ACL");
    EXPECT_EQ(zs::not_found_message("plugin:app|version"), "Command plugin:app|version not found");
}

} // namespace
