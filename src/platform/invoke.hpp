#pragma once
// One call of a page to a native command, as the command bridge hands it to a handler.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zs {

struct CommandGrant;

// The answer of one call: a JSON value on success, a JSON value (a message string) on rejection.
struct InvokeResponse {
    bool ok = true;
    nlohmann::json value;

    static InvokeResponse success(nlohmann::json v) { return {true, std::move(v)}; }
    static InvokeResponse error(std::string message) { return {false, nlohmann::json(std::move(message))}; }
};

// One-shot channel back to the page. Copies share the one shot: the first answer wins and later ones are
// dropped, so a call is answered exactly once. Safe from any thread; the bridge delivers the answer on the
// main thread, and an answer for a page that has gone is dropped.
class Resolver {
public:
    using Sink = std::function<void(InvokeResponse)>;

    Resolver() = default;
    explicit Resolver(Sink sink);

    void respond(InvokeResponse response) const;
    void resolve(nlohmann::json value) const { respond(InvokeResponse::success(std::move(value))); }
    void reject(std::string message) const { respond(InvokeResponse::error(std::move(message))); }
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

struct InvokeRequest {
    std::string command; // the key the page named
    nlohmann::json args; // the page's argument object (never read by the program's own commands)
    std::string window_label;
    std::string webview_label;
    // The grants that admitted the call. They live in the command authority, which the application keeps
    // for the life of the process.
    std::vector<const CommandGrant*> grants;
};

} // namespace zs
