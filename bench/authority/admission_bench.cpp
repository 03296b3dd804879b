// Admission of one page call: the key looked up, each grant's labels and context tested against the
// caller. The page's address is parsed once per call by the bridge, so that is measured on its own.

#include "app/manifest/build_app_manifest.hpp"

#include <benchmark/benchmark.h>

namespace {

const zs::AppManifest& manifest() {
    static const zs::AppManifest built = app::manifest::build_app_manifest({});
    return built;
}

void admit(benchmark::State& state, std::string_view key, std::string_view address, bool expected) {
    const auto& authority = manifest().authority;
    const auto origin = manifest().local_content_rule().classify(address);
    std::vector<const zs::CommandGrant*> grants;
    grants.reserve(16);
    for (auto _ : state) {
        bool admitted = authority.resolve_access(key, "main", "", origin, grants);
        benchmark::DoNotOptimize(admitted);
        benchmark::DoNotOptimize(grants.data());
    }
    if (authority.resolve_access(key, "main", "", origin, grants) != expected)
        state.SkipWithError("unexpected admission result");
}

void BM_GrantedKeyRemote(benchmark::State& state) {
    admit(state, "get_cache_size", "https://app.zelksolen.com/workspace", true);
}
BENCHMARK(BM_GrantedKeyRemote);

void BM_GrantedKeyGrantedTwiceRemote(benchmark::State& state) {
    admit(state, "plugin:window|inner_size", "https://app.zelksolen.com/workspace", true);
}
BENCHMARK(BM_GrantedKeyGrantedTwiceRemote);

void BM_UnknownKeyRemote(benchmark::State& state) {
    admit(state, "plugin:shell|spawn", "https://app.zelksolen.com/workspace", false);
}
BENCHMARK(BM_UnknownKeyRemote);

void BM_GrantedKeyFromUngrantedOrigin(benchmark::State& state) {
    // Every remote pattern of the key is tried and none accepts.
    admit(state, "plugin:window|inner_size", "https://evil.example/", false);
}
BENCHMARK(BM_GrantedKeyFromUngrantedOrigin);

void BM_GrantedKeyLocal(benchmark::State& state) {
    admit(state, "show_main_window", "https://zelksolen.com/app/login", true);
}
BENCHMARK(BM_GrantedKeyLocal);

void BM_ClassifyOrigin(benchmark::State& state) {
    const auto rule = manifest().local_content_rule();
    for (auto _ : state) {
        auto origin = rule.classify("https://app.zelksolen.com");
        benchmark::DoNotOptimize(origin);
    }
}
BENCHMARK(BM_ClassifyOrigin);

} // namespace
