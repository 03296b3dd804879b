#pragma once
// A command bridge over the fake runtime, judging calls under the real manifest with both capabilities,
// and recording every answer the transport receives.

#include "app/manifest/build_app_manifest.hpp"
#include "platform/app/application.hpp"
#include "platform/app/manifest.hpp"
#include "platform/bridge/bridge.hpp"
#include "support/fake_runtime.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace bridge_test {

inline std::shared_ptr<const zs::AppManifest> shared_manifest() {
    static const auto manifest = std::make_shared<const zs::AppManifest>(
        app::manifest::build_app_manifest({}, app::manifest::Capabilities::ProductionAndDevelopment));
    return manifest;
}

// What the page's promise settles with: "ok <json>" or "error <json>".
inline std::string settled(const zs::InvokeResponse& response) {
    return (response.ok ? "ok " : "error ") + response.json;
}

class BridgeFixture : public ::testing::Test {
public:
    std::shared_ptr<zs::testing::FakeRuntime> runtime = zs::testing::FakeRuntime::create();
    zs::AppHandle app = runtime->handle();
    std::vector<std::string> answers; // every completion, in order
    int argument_reads = 0;           // how often a call's arguments were read

    std::shared_ptr<zs::CommandBridge>
    make_bridge(zs::CommandHandler program_commands,
                std::shared_ptr<const zs::CommandRegistry> commands = nullptr) {
        return zs::CommandBridge::create(app, zs::bridge_rules(shared_manifest()),
                                         std::move(program_commands), std::move(commands));
    }

    // A call from `window` at `origin` (an Origin header value or page address).
    zs::BridgeCall call(std::string key, std::string origin = "http://localhost:5173",
                        std::string window = "main", std::string body = "{}") {
        zs::BridgeCall c;
        c.key = std::move(key);
        c.origin = shared_manifest()->local_content_rule().classify(origin);
        c.window_label = window;
        c.webview_label = window;
        // Known before it is read, as the web views' transport knows it.
        c.arguments_bytes = body.size();
        c.read_arguments = [this, body = std::move(body)] {
            ++argument_reads;
            return body;
        };
        return c;
    }

    // Runs what the calls left on the pool and posted back to the main thread, until nothing is left.
    void settle() {
        while (runtime->run_tasks() + runtime->run_posted() > 0) {
        }
    }

    zs::CallCompletion record() {
        return [this](const zs::InvokeResponse& response) { answers.push_back(settled(response)); };
    }
};

} // namespace bridge_test
