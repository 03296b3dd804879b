#include "bridge_fixture.hpp"
#include "platform/ipc/bridge_content.hpp"

#include <array>

namespace bridge_test {
namespace {

TEST(ContentScheme, ServesTheEmptyAssetTableWithThePolicyOurPagesNeed) {
    const zs::AppManifest& manifest = *shared_manifest();
    const std::string& policy = manifest.content_security_policy();
    ASSERT_NE(policy.find("connect-src 'self' "), std::string::npos);
    std::string expected = policy;
    expected.insert(expected.find("; media-src"), " zs-ipc://localhost");

    for (const char* path : {"/", "/index.html", "/app/login"}) {
        zs::ContentResponse response = zs::serve_content(manifest, path);
        EXPECT_EQ(response.status, 404) << path;
        EXPECT_TRUE(response.body.empty());
        EXPECT_EQ(response.content_security_policy, expected);
    }
}

TEST(ContentScheme, ServesAnAssetWithItsType) {
    static constexpr std::array<std::uint8_t, 4> page{'<', 'p', '>', 'x'};
    zs::AppManifest manifest = *shared_manifest();
    manifest.assets.emplace("index.html", page);
    manifest.assets.emplace("app/main.js", page);
    struct Case {
        const char* path;
        int status;
        const char* type;
    };
    for (const Case& c :
         {Case{"/", 200, "text/html"}, Case{"/index.html", 200, "text/html"},
          Case{"/app/main.js", 200, "text/javascript"}, Case{"/main.js", 404, "text/plain"}}) {
        zs::ContentResponse response = zs::serve_content(manifest, c.path);
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_EQ(response.content_type, c.type) << c.path;
        EXPECT_EQ(response.body.size(), c.status == 200 ? page.size() : 0u) << c.path;
    }
}

TEST(ContentScheme, RewritingAddsTheBridgeToTheDirectiveThatGovernsIt) {
    struct Case {
        std::string csp;
        bool rewrite;
        std::string served;
    };
    const std::vector<Case> cases{
        {"default-src 'self'; connect-src 'self'", true,
         "default-src 'self'; connect-src 'self' zs-ipc://localhost"},
        {"default-src 'self'; img-src data:", true, "default-src 'self' zs-ipc://localhost; img-src data:"},
        {"connect-src-x a; connect-src b", true, "connect-src-x a; connect-src b zs-ipc://localhost"},
        {"script-src 'self'", true, "script-src 'self'"},
        {"connect-src 'self'", false, "connect-src 'self'"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        zs::SecuritySettings security;
        security.csp = c.csp;
        security.rewrite_csp = c.rewrite;
        EXPECT_EQ(zs::served_content_security_policy(security), c.served) << c.csp;
    }
}

} // namespace
} // namespace bridge_test
