/*
 * Checks how a page path turns into a content response. With no assets every requested path gives
 * 404 and an empty body, yet still carries the manifest's security policy. With assets added, the
 * status, type and body size follow the path.
 */
#include "bridge_fixture.hpp"
#include "platform/bridge/bridge_content.hpp"

#include <array>

namespace bridge_test {
namespace {

TEST(ContentScheme, ServesTheEmptyAssetTableWithTheManifestsPolicy) {
    const zs::AppManifest& manifest = *shared_manifest();
    const std::string& expected = manifest.content_security_policy();
    ASSERT_NE(expected.find("connect-src 'self' "), std::string::npos);

    for (const char* path : {"/", "/index.html", "/app/login"}) {
        zs::ContentResponse response = zs::serve_content(
            manifest.assets, zs::served_content_security_policy(manifest.config.app.security), path);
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
    // Asset keys have no leading slash and must match the whole path: "/app/main.js" finds
    // "app/main.js", while "/main.js" finds nothing and gets a plain-text 404. "/" is answered
    // like "/index.html".
    for (const Case& c :
         {Case{"/", 200, "text/html"}, Case{"/index.html", 200, "text/html"},
          Case{"/app/main.js", 200, "text/javascript"}, Case{"/main.js", 404, "text/plain"}}) {
        zs::ContentResponse response = zs::serve_content(
            manifest.assets, zs::served_content_security_policy(manifest.config.app.security), c.path);
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_EQ(response.content_type, c.type) << c.path;
        EXPECT_EQ(response.body.size(), c.status == 200 ? page.size() : 0u) << c.path;
    }
}

} // namespace
} // namespace bridge_test
