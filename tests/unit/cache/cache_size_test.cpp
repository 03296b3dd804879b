/*
 * Checks how the size of the application's data and cache directories is measured and written as
 * JSON. The writer is tested on fixed records, and the measurement on files placed under a
 * temporary home or under explicit XDG directories. The total is the sum of both parts and wraps
 * at 64 bits.
 */
#include "app/cache/cache_size.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

namespace {

using app::cache::cache_size_to_json;
using app::cache::CacheSize;
using app::cache::get_cache_size;
using namespace cache_test;

TEST(CacheSizeToJson, IsCompactAndOrdered) {
    const std::uint64_t most = UINT64_MAX;
    const struct {
        CacheSize size;
        std::string json;
    } cases[] = {
        {{0, 0, 0}, R"({"app_data_bytes":0,"app_cache_bytes":0,"total_bytes":0})"},
        {{4096, 0, 4096}, R"({"app_data_bytes":4096,"app_cache_bytes":0,"total_bytes":4096})"},
        {{1024, 2048, 3072}, R"({"app_data_bytes":1024,"app_cache_bytes":2048,"total_bytes":3072})"},
        {{most, most, most},
         R"({"app_data_bytes":18446744073709551615,"app_cache_bytes":18446744073709551615,"total_bytes":18446744073709551615})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cache_size_to_json(c.size), c.json);
    // Three zeros take 56 characters. The largest value has 20 digits, 19 more than a zero, so
    // three of them add 57 and give 113.
    EXPECT_EQ(cache_size_to_json({0, 0, 0}).size(), 56u);
    EXPECT_EQ(cache_size_to_json({most, most, most}).size(), 113u);
}

TEST(GetCacheSize, MeasuresBothDirectoriesAndAddsThem) {
    TempDir home;
    auto runtime = runtime_with_home(home.path());
    auto app = runtime->handle();

    auto nothing = get_cache_size(app);
    ASSERT_TRUE(nothing) << nothing.error().message();
    EXPECT_EQ(*nothing, (CacheSize{0, 0, 0}));

    // 4000 and 96 bytes, one file in a subdirectory, make 4096. Two four-digit numbers add 2 * 3
    // characters to the 56, hence 62 below.
    write_file(data_dir(home.path()) / "store.json", 4000);
    write_file(data_dir(home.path()) / "sub/marker", 96);
    auto data_only = get_cache_size(app);
    ASSERT_TRUE(data_only);
    EXPECT_EQ(*data_only, (CacheSize{4096, 0, 4096}));
    EXPECT_EQ(cache_size_to_json(*data_only).size(), 62u);

    write_file(cache_dir(home.path()) / "WebKit/entry", 24);
    EXPECT_EQ(get_cache_size(app), (CacheSize{4096, 24, 4120}));
    EXPECT_TRUE(fs::exists(data_dir(home.path()) / "store.json")); // measuring changes nothing
}

TEST(GetCacheSize, TotalWrapsModulo2To64) {
    TempDir base("/dev/shm");
    zs::PathEnvironment environment;
    environment.xdg_data_home = (base / "data").string();
    environment.xdg_cache_home = (base / "cache").string();
    auto runtime = zs::testing::FakeRuntime::create(environment);
    // Each directory holds 2^63 - 1 bytes and 1 more, so 2^63 in all; the two together make 2^64,
    // which wraps to 0.
    const std::uint64_t half = std::uint64_t(1) << 63;
    for (const char* kind : {"data", "cache"}) {
        write_file(base / kind / "com.zelksolen.desktop/big", half - 1);
        write_file(base / kind / "com.zelksolen.desktop/one", 1);
    }
    EXPECT_EQ(get_cache_size(runtime->handle()), (CacheSize{half, half, 0}));
}

} // namespace
