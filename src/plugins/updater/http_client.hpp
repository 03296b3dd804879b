#pragma once
// The updater's HTTPS requests: GET only, https only (a redirect to any other scheme is refused, and so
// are more than a few redirects), the server's certificate always verified against the trust store, every
// wait for the network bounded, and every answer's size capped before and while it is read. Each call
// makes its own connection and blocks the calling thread until it is done (call it on the task pool).
// Safe from any thread.

#include "platform/core/error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace zs::plugins::updater {

struct HttpOptions {
    // Takes the place of the system's trust store: a PEM file of authorities. Set only by tests, in builds
    // with the development capability.
    std::optional<std::filesystem::path> trust_anchor = std::nullopt;
    std::chrono::seconds io_timeout{30}; // to connect, and for each wait for data
    unsigned max_redirects = 5;
    std::string user_agent = "zelk-solen";
};

struct HttpRequest {
    std::string url;
    std::uint64_t max_bytes = 0;                 // the most of a body that is taken
    std::chrono::seconds total_timeout{60};      // for the whole request, body included
    std::string_view source = "the update feed"; // names the server in messages
};

// Bytes received so far, and the whole body's size when the server told it.
using ProgressHandler = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// The body of a 200 answer; none for 204 (no content). Any other status is an error.
Result<std::optional<std::string>> fetch_text(const HttpRequest& request, const HttpOptions& options);

// Writes the body of a 200 answer to `fd` as it arrives and answers its size, calling `progress` after
// each part. A body shorter than the length the server announced, a request stopped through `stop`, and
// every other status fail; what was written stays for the caller to drop.
Result<std::uint64_t> fetch_to_file(const HttpRequest& request, const HttpOptions& options, int fd,
                                    const ProgressHandler& progress, std::stop_token stop = {});

} // namespace zs::plugins::updater
