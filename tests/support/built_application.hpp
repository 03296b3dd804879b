#pragma once
// An application the builder made over the fake runtime, with the built-in services, and the page calls its
// registry serves as the bridge hands them on once admitted. For fixtures: build in SetUp, then dispatch.

#include "platform/app/builder.hpp"
#include "support/fake_runtime.hpp"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace zs::testing {

class BuiltApplication {
public:
    // `prepare` may provide more services to the fake before the application takes it over.
    Result<void> build(ApplicationSpec spec = {},
                       std::function<Result<void>(FakeRuntime&)> prepare = nullptr);

    // Dispatches a call of `key` from document `caller` of web view `label`. Its answer, "ok <json>" or
    // "error <json>", lands in `answer` (which must outlive the call), "unanswered" until then. Returns
    // whether the registry serves `key`.
    bool dispatch(const std::string& key, nlohmann::json args, std::string& answer,
                  const std::string& label = "main", CallerDocument caller = {1, 1});

    std::shared_ptr<FakeRuntime> fake;
    std::unique_ptr<Application> app;
};

} // namespace zs::testing
