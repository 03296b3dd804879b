#pragma once
// The web views' permission answers over a real SitePermissions store, with a prompt that answers as the
// test says (or is held, unanswered), for headless tests of native code that asks on a page's behalf.

#include "platform/services/webview/site_permission_service.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zs::testing {

class FakeSitePermissions final : public SitePermissionService {
public:
    explicit FakeSitePermissions(std::filesystem::path file) : store(std::move(file)) {}

    std::optional<bool> decision(std::string_view origin, SitePermission permission) const override {
        return store.decision(origin, permission);
    }
    // Remembers the answer as the real prompt does; with no answer set, the prompt stays open (held).
    void ask(std::string_view webview_label, const std::string& origin, SitePermission permission,
             std::function<void(bool)> done) override {
        asked.push_back(std::string(webview_label) + " " + origin);
        if (!answer) {
            held.push_back(std::move(done));
            return;
        }
        (void)store.remember(origin, permission, *answer);
        done(*answer);
    }

    SitePermissions store;
    std::optional<bool> answer;
    std::vector<std::string> asked; // "<web view label> <origin>" of each prompt
    std::vector<std::function<void(bool)>> held;
};

} // namespace zs::testing
