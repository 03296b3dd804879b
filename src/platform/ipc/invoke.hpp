#pragma once
// One call of a page to a native command, as the command bridge hands it to a handler.

#include "platform/core/error.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

struct CommandGrant;
struct GrantScope;

// The longest command key a call may name; a transport reads at most one byte more.
inline constexpr std::size_t max_command_key_bytes = 1024;
// The largest argument text a call may send; a transport reads at most one byte more.
inline constexpr std::size_t max_arguments_bytes = std::size_t{16} << 20;
// The deepest nesting of arrays and objects in a call's arguments; `[[]]` is two levels.
inline constexpr std::size_t max_arguments_depth = 128;
// The most the decoded arguments may hold in memory, as counted while they are built (the spare room of
// growing arrays, not counted, can take up to as much again). Text of many tiny values (`[{},{},...]`)
// would otherwise decode to some thirty times its size.
inline constexpr std::size_t max_decoded_arguments_bytes = 4 * max_arguments_bytes;

// A call's arguments decoded from their JSON text, or the message the page's call is rejected with, naming
// `command`. Strict where the JSON library is lenient: a NUL byte anywhere and a leading byte-order mark are
// not JSON (the library would stop reading at the one and skip the other). The text is read iteratively
// and the value built as it goes; a text that breaks the depth or memory limit is refused at that point,
// before the rest is read or built. Nothing deeper than the limit is ever built, so the answers and
// messages that serialise a value (recursively) never see a deep one. Safe from any thread.
Result<nlohmann::json> decode_arguments(std::string_view command, std::string_view text);

// The answer of one call, already serialised: compact JSON that is always valid UTF-8 (ill-formed bytes in
// strings, such as those of a file name, become U+FFFD instead of failing the answer). A success carries
// the command's value, a rejection a message string.
struct InvokeResponse {
    bool ok = true;
    std::string json = "null";

    static InvokeResponse success(const nlohmann::json& value);
    // A value its producer has serialised itself, e.g. an object whose member order is fixed.
    static InvokeResponse success_json(std::string json) { return {true, std::move(json)}; }
    static InvokeResponse error(std::string_view message);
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
    void resolve(const nlohmann::json& value) const { respond(InvokeResponse::success(value)); }
    void reject(std::string_view message) const { respond(InvokeResponse::error(message)); }
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The document that made a call, as its web process names it: its frame, and which of the documents that
// frame has shown (one that navigates shows a new document), so that a later message to the page can
// address exactly that document. Zero where the transport cannot tell.
struct CallerDocument {
    std::uint64_t frame = 0;
    std::uint64_t document = 0;

    friend bool operator==(const CallerDocument&, const CallerDocument&) = default;
};

struct InvokeRequest {
    std::string command; // the key the page named
    nlohmann::json args; // the page's arguments (never read by the program's own commands)
    std::string window_label;
    std::string webview_label;
    CallerDocument caller;
    // The calling document's origin as the bridge judged it ("https://host[:port]"); empty where unknown.
    std::string origin;
    // The grants that admitted the call, and the scope values those grants carry (each scope once, in
    // grant order). Both live in the command authority, which the application keeps for its whole life.
    std::vector<const CommandGrant*> grants;
    std::vector<const GrantScope*> scopes;
};

} // namespace zs
