#pragma once
// A default handler that records the addresses it is given, for the shell plugin's headless tests.

#include "plugins/shell/url_opener.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zs::testing {

class FakeUrlOpener final : public plugins::UrlOpener {
public:
    void open(const std::string& address, Done done) override {
        if (on_open)
            on_open();
        if (failure) {
            done(fail(*failure));
            return;
        }
        opened.push_back(address);
        done({});
    }

    std::vector<std::string> opened;
    std::optional<Error> failure;
    // Runs as each open starts, before it answers: a test looks at where it was called from.
    std::function<void()> on_open;
};

} // namespace zs::testing
