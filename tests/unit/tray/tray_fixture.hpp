/*
 * Gives each tray test a fresh fake runtime whose home is a temporary directory, and sends the
 * process-wide logger there for the length of the test.
 */
#pragma once
// A fake application with a home of its own and a log file the test can read.

#include "app/tray/tray.hpp"
#include "platform/core/logger.hpp"
#include "platform/fs/fs.hpp"
#include "support/fake_runtime.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tray_test {

class TrayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        zs::log::init({.level = zs::log::Level::Info, .directory = home / "log", .to_stdout = false});
    }
    // Runs before the members are destroyed, so the logger leaves the directory before it is
    // removed.
    void TearDown() override { zs::log::init({}); }

    std::string logged() {
        zs::log::flush();
        auto content = zs::fs::read_file(home / "log/zelk-solen.log");
        return content ? *content : "";
    }
    std::filesystem::path webkit_cache() const { return home / ".cache/com.zelksolen.desktop/WebKit"; }

    // Declaration order matters: `runtime` is initialised from `home`, and `app` from `runtime`.
    zs::testing::TempDir home;
    std::shared_ptr<zs::testing::FakeRuntime> runtime =
        zs::testing::FakeRuntime::create(zs::PathEnvironment{.home = home.path().string()});
    zs::AppHandle app = runtime->handle();
};

} // namespace tray_test
