#pragma once
// What a web-view backend hands its pages' command calls and content requests to. The backend holds it
// weakly: the application owns the bridge behind it, and a backend that outlives the application finds it
// gone. Main thread only.

#include "platform/ipc/command_authority.hpp"
#include "platform/ipc/invoke.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zs {

// One call as a transport received it, before it is judged.
struct BridgeCall {
    std::string key; // the command key, at most one byte past max_command_key_bytes
    CallOrigin origin = CallOrigin::opaque();
    std::string window_label;
    std::string webview_label;
    CallerDocument caller;
    // Reads the arguments' JSON text, at most one byte past max_arguments_bytes. Called at most once, and
    // only for a call the authority admits: what a refused caller sent is never read. Called within invoke,
    // or on the task pool when arguments_bytes says the text is long.
    std::function<std::string()> read_arguments;
    // The text's length where the transport knows it without reading it (0 where it does not): reading a
    // long text can itself take longer than a frame.
    std::size_t arguments_bytes = 0;
};

// Finishes a call on the transport it came by; runs once, on the main thread.
using CallCompletion = std::function<void(const InvokeResponse&)>;

// One response of our content scheme (zs://localhost/<path>).
struct ContentResponse {
    int status = 200;
    std::string content_type;
    std::span<const std::uint8_t> body;  // in the asset table, which lives as long as the PageCalls
    std::string content_security_policy; // empty: no header
};

class PageCalls {
public:
    virtual ~PageCalls() = default;

    // Tells local content from remote origins when a transport classifies a caller's origin.
    virtual const LocalContentRule& local_content() const = 0;
    // Whether pages get the bridge's global object besides the internal entry point.
    virtual bool with_global_object() const = 0;
    // The response to a content-scheme request for `path` ("/" for the start page).
    virtual ContentResponse serve_content(std::string_view path) const = 0;
    // Judges one call and answers it through `complete`, now or later, exactly once.
    virtual void invoke(BridgeCall call, CallCompletion complete) = 0;
};

} // namespace zs
