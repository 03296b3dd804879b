/*
 * Checks how a capability's permission list becomes grants keyed by command, and which remote URL
 * patterns name a single site. The resolver tests share a fixture that builds small manifests in
 * memory and passes one capability to resolve_capabilities, which yields granted and denied maps
 * plus numbered scopes. describe() flattens grants to text so one assertion covers their order,
 * context and scope id. The last test loads the production capability instead and pins its sites.
 */
#include "app/manifest/capabilities.hpp"
#include "app/manifest/permission_manifests.hpp"
#include "platform/app/manifest.hpp"

#include <gtest/gtest.h>

namespace {

using app::manifest::Capability;
using app::manifest::CapabilityPermission;

// A small vocabulary: "demo" with commands a and b, and "core" whose default set names demo's.
struct Fixture {
    // Keyed by the prefix a permission carries: core:demo:allow-c is found under "core:demo",
    // demo:allow-b under "demo".
    zs::PermissionManifests manifests;
    // Permissions without a prefix, such as allow-own, resolve against this.
    zs::PluginPermissions program;

    Fixture() {
        std::vector<std::string> demo_default{"allow-a"}, core_default{"demo:default"};
        manifests.emplace("demo", app::manifest::permissions_for_commands({"a", "b"}, &demo_default, "demo"));
        manifests.emplace("core:demo",
                          app::manifest::permissions_for_commands({"c"}, &demo_default, "core:demo"));
        manifests.emplace("core", app::manifest::permissions_for_commands({}, &core_default, "core"));
        program = app::manifest::permissions_for_commands({"own"}, nullptr, "program");
    }

    // With the default arguments one permission yields two grants per command, first the local one
    // and then the one for the remote pattern.
    app::manifest::ResolvedGrants resolve(std::vector<CapabilityPermission> permissions,
                                          std::vector<std::string> windows = {"w*"},
                                          std::vector<std::string> remote = {"https://x.example/*"}) const {
        Capability capability{
            "test", "", std::move(windows), {}, true, std::move(remote), std::move(permissions)};
        return app::manifest::resolve_capabilities({&capability, 1}, manifests, program);
    }
};

std::vector<std::string> describe(const std::vector<zs::CommandGrant>& grants) {
    std::vector<std::string> out;
    for (const auto& g : grants)
        out.push_back((g.is_local() ? std::string("local") : std::get<zs::UrlPattern>(g.context).source()) +
                      (g.scope_id ? "#" + std::to_string(*g.scope_id) : ""));
    return out;
}

// Command a is reached twice: through core:default, which leads to demo:default and then allow-a,
// and directly with a scope. The repeats are kept as separate grants, so a has 2 unscoped plus 2
// scoped entries, in the order the permissions are listed.
TEST(CapabilityResolution, SetsRepeatsScopesAndKeys) {
    Fixture f;
    auto resolved = f.resolve({{"core:default", {}},
                               {"demo:allow-b", {}},
                               {"demo:allow-a", zs::GrantScope{{nlohmann::json("entry")}, {}}},
                               {"core:demo:allow-c", {}},
                               {"allow-own", {}}});
    using V = std::vector<std::string>;
    EXPECT_EQ(describe(resolved.granted.at("plugin:demo|a")),
              (V{"local", "https://x.example/*", "local#1", "https://x.example/*#1"}));
    EXPECT_EQ(describe(resolved.granted.at("plugin:demo|b")), (V{"local", "https://x.example/*"}));
    // The permission came from core:demo, but the key drops "core:".
    EXPECT_EQ(describe(resolved.granted.at("plugin:demo|c")), (V{"local", "https://x.example/*"}));
    EXPECT_EQ(describe(resolved.granted.at("own")), (V{"local", "https://x.example/*"}));
    EXPECT_EQ(resolved.granted.size(), 4u);
    EXPECT_TRUE(resolved.denied.empty());
    // An assertion that stops the test, because at(1) below needs the entry; scope ids start at 1.
    ASSERT_EQ(resolved.scopes.size(), 1u);
    EXPECT_EQ(resolved.scopes.at(1).allow, std::vector<nlohmann::json>{"entry"});
    EXPECT_EQ(resolved.granted.at("own")[0].windows.at(0).source(), "w*");
}

TEST(CapabilityResolution, DenyPermissionsFillTheDeniedMap) {
    Fixture f;
    auto resolved = f.resolve({{"demo:deny-b", {}}});
    EXPECT_TRUE(resolved.granted.empty());
    // Two entries, local and remote, just as for an allowed command.
    EXPECT_EQ(resolved.denied.at("plugin:demo|b").size(), 2u);
}

TEST(CapabilityResolution, WhatCannotBeResolvedIsAPanic) {
    Fixture f;
    EXPECT_THROW(f.resolve({{"demo:allow-z", {}}}), zs::ManifestPanic);
    EXPECT_THROW(f.resolve({{"nothing:default", {}}}), zs::ManifestPanic);
    EXPECT_THROW(f.resolve({{"allow-not-ours", {}}}), zs::ManifestPanic);
    EXPECT_THROW(f.resolve({{"demo:allow-a", {}}}, {"[w]"}), zs::ManifestPanic);
    // In turn: an empty pattern, a space in the host, a port above 65535 and an unclosed group.
    for (const char* pattern :
         {"", "https://exa mple.com/*", "https://x.example:99999/*", "https://x.example/(*"})
        EXPECT_THROW(f.resolve({{"demo:allow-a", {}}}, {"w"}, {pattern}), zs::ManifestPanic) << pattern;
    // EXPECT_THROW discards the exception, so the call is repeated to read its message. A call
    // that did not throw would pass this block; the first expectation of this test covers that
    // case.
    try {
        f.resolve({{"demo:allow-z", {}}});
    } catch (const zs::ManifestPanic& e) {
        EXPECT_NE(std::string(e.what()).find("demo:allow-z"), std::string::npos) << e.what();
    }
}

TEST(CapabilityResolution, CommandKeys) {
    EXPECT_EQ(app::manifest::command_key("core:window", "center"), "plugin:window|center");
    EXPECT_EQ(app::manifest::command_key("shell", "execute"), "plugin:shell|execute");
    EXPECT_EQ(app::manifest::command_key("", "get_cache_size"), "get_cache_size");
}

} // namespace

namespace {

TEST(ExactRemoteOrigins, OnlyPatternsThatNameOneSiteCount) {
    Capability capability;
    // Wildcards in scheme, host or port and the optional "s" rule a pattern out, and text that is
    // no pattern is skipped without a throw. The two app.example paths collapse into one origin,
    // while another scheme or an explicit port makes a separate one.
    capability.remote = {"https://app.example/*",      "https://app.example/other/*",
                         "http://app.example/*",       "https://*.example/*",
                         "https://app.example:*/*",    "https://app.example:8443/*",
                         "http{s}?://plain.example/*", "*://any.example/*",
                         "https://APP.example/x",      "not a pattern"};
    EXPECT_EQ(
        app::manifest::exact_remote_origins(capability),
        (std::vector<std::string>{"https://app.example", "http://app.example", "https://app.example:8443"}));
}

TEST(ExactRemoteOrigins, TheProgramsSitesAreThoseOfTheProductionCapability) {
    EXPECT_EQ(app::manifest::exact_remote_origins(app::manifest::load_capability("production")),
              (std::vector<std::string>{"https://app.zelksolen.com", "https://zelksolen.com"}));
}

} // namespace
