#pragma once
// A default handler that records the addresses it is given, for the shell plugin's headless tests.

#include "plugins/shell/url_opener.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zs::testing {

class FakeUrlOpener final : public plugins::UrlOpener {
public:
    void open(const std::string& address, Done done) override {
        if (failure) {
            done(fail(*failure));
            return;
        }
        opened.push_back(address);
        done({});
    }

    std::vector<std::string> opened;
    std::optional<Error> failure;
};

} // namespace zs::testing
