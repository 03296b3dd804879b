#pragma once
// A fake application whose home is a fresh temporary directory.

#include "app/setup/setup.hpp"
#include "support/fake_runtime.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace setup_test {

inline zs::PathEnvironment home_environment(const std::filesystem::path& home) {
    zs::PathEnvironment environment;
    environment.home = home.string();
    return environment;
}

class SetupFixture : public ::testing::Test {
public:
    zs::testing::TempDir home;
    std::shared_ptr<zs::testing::FakeRuntime> runtime =
        zs::testing::FakeRuntime::create(home_environment(home.path()));
    zs::AppHandle app = runtime->handle();
    std::filesystem::path data_dir = home / ".local/share/com.zelksolen.desktop";
    std::filesystem::path marker = data_dir / "setup-complete";
    std::filesystem::path page_copy = data_dir / "_setup.html";

    // A runtime with no home directory at all, so no per-user directory resolves.
    static std::shared_ptr<zs::testing::FakeRuntime> homeless() {
        return zs::testing::FakeRuntime::create({});
    }
};

} // namespace setup_test
