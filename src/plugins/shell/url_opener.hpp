#pragma once
// Hands an address to the desktop's default handler for its scheme (a browser, a mail program, a phone
// program): GIO on Linux, a fake in tests. Called on the task pool: finding the handler reads the
// desktop's handler caches and files, which would hold the window.

#include "platform/core/error.hpp"

#include <functional>
#include <memory>
#include <string>

namespace zs::plugins {

class UrlOpener {
public:
    using Done = std::function<void(Result<void>)>;

    virtual ~UrlOpener() = default;
    // Calls `done` once, on any thread, possibly after returning: when the handler has been started, or
    // with why none could be.
    virtual void open(const std::string& address, Done done) = 0;
};

std::shared_ptr<UrlOpener> desktop_url_opener();

} // namespace zs::plugins
