/*
 * Builds an application whose services come from a FakeRuntime, and keeps both so that a test can
 * drive the fake and call commands directly. A build must have succeeded before dispatch, which
 * uses `app` unchecked.
 */
#include "support/built_application.hpp"

namespace zs::testing {

Result<void> BuiltApplication::build(ApplicationSpec spec,
                                     std::function<Result<void>(FakeRuntime&)> prepare) {
    auto built = Builder().build(
        std::move(spec), [this, &prepare](const RuntimeOptions&) -> Result<std::shared_ptr<Services>> {
            // Kept in the member so that the test holds the same fake the builder draws on.
            // `prepare` runs before the backend is handed over, and its error ends the build.
            fake = FakeRuntime::create();
            if (prepare)
                if (auto prepared = prepare(*fake); !prepared)
                    return fail(prepared.error());
            return fake->backend();
        });
    if (!built)
        return fail(built.error());
    app = std::move(*built);
    return {};
}

bool BuiltApplication::dispatch(const std::string& key, nlohmann::json args, std::string& answer,
                                const std::string& label, CallerDocument caller) {
    InvokeRequest request;
    request.command = key;
    request.args = std::move(args);
    request.window_label = request.webview_label = label;
    request.caller = caller;
    answer = "unanswered";
    Resolver resolver(
        [&answer](InvokeResponse response) { answer = (response.ok ? "ok " : "error ") + response.json; });
    return app->commands().dispatch(app->handle(), request, resolver);
}

} // namespace zs::testing
