#pragma once
// The web views' permission answers over a real SitePermissions store and the real prompt queue, with a
// prompt that answers as the test says (or is held, unanswered), for headless tests of native code that
// asks on a page's behalf.

#include "platform/services/webview/site_permission_service.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zs::testing {

class FakeSitePermissions final : public SitePermissionService {
public:
    explicit FakeSitePermissions(std::filesystem::path file)
        : store(std::move(file)),
          prompts(store, "Zelk Solen", {}, [this](const SitePermissionPrompts::Prompt& p) {
              asked.push_back(p.webview_label + " " + p.origin);
              if (answer)
                  prompts.answer(p.id, *answer);
              else
                  held.push_back(p.id);
          }) {}

    std::optional<bool> decision(std::string_view origin, SitePermission permission) const override {
        return store.decision(origin, permission);
    }
    Result<void> ask(std::string_view webview_label, const std::string& origin, SitePermission permission,
                     std::function<void(PromptAnswer)> done) override {
        return prompts.request(webview_label, origin, {permission}, std::move(done));
    }

    SitePermissions store;
    SitePermissionPrompts prompts;
    // The answer each prompt gets at once; with none, the prompt stays open (held).
    std::optional<PromptAnswer> answer;
    std::vector<std::string> asked;  // "<web view label> <origin>" of each prompt shown
    std::vector<std::uint64_t> held; // the ids of the prompts left open
};

} // namespace zs::testing
