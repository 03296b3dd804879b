#pragma once
// Asking the user for site permissions, one prompt at a time. Requests of one origin for the same kinds
// share one prompt and its answer, however often a page asks; the others wait their turn and are looked at
// again when it comes, since an answer given meanwhile may have settled them. Only an answer is
// remembered: a prompt dismissed without one leaves nothing behind. Main thread only.

#include "platform/core/error.hpp"
#include "platform/services/webview/site_permissions.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

enum class PromptAnswer { Allowed, Denied, Dismissed };

// The most requests that may wait on one prompt: a page that asks again and again while it is open is
// refused past this, rather than piling up answers the prompt would send all at once.
inline constexpr std::size_t max_requests_per_prompt = 256;

struct PromptWording {
    std::string question; // "<who> wants to <what>."
    std::string detail;   // where the answer will be remembered
};

// The program's own page (a `file:` page) and the program's own sites (`program_origins`, the origins its
// production capability names) ask in the product's name; any other origin is named as it is.
PromptWording prompt_wording(std::string_view origin, std::span<const SitePermission> asked,
                             std::string_view product_name, std::span<const std::string> program_origins);

class SitePermissionPrompts {
public:
    struct Prompt {
        std::uint64_t id = 0;
        std::string webview_label; // whose window the prompt belongs to
        std::string origin;
        std::vector<SitePermission> asked; // the kinds still without an answer
        PromptWording wording;
    };
    // Shows a prompt; whoever shows it calls answer(prompt.id, ...) once, possibly before returning.
    using Show = std::function<void(const Prompt& prompt)>;
    using Done = std::function<void(PromptAnswer answer)>;

    SitePermissionPrompts(SitePermissions& store, std::string product_name,
                          std::vector<std::string> program_origins, Show show);
    SitePermissionPrompts(const SitePermissionPrompts&) = delete;
    SitePermissionPrompts& operator=(const SitePermissionPrompts&) = delete;

    // Asks for all of `wanted` for `origin`. Remembered answers answer at once (one refusal refuses the
    // whole request); otherwise `done` gets the prompt's answer, which counts for all of `wanted`. Fails,
    // and `done` is never called, when max_requests_per_prompt requests wait on that prompt already.
    Result<void> request(std::string_view webview_label, std::string_view origin,
                         std::vector<SitePermission> wanted, Done done);
    // The shown prompt's answer; an id that is not the shown prompt's is ignored, so a prompt is answered
    // once whatever reports on it.
    void answer(std::uint64_t id, PromptAnswer answer);

    // Prompts shown or waiting their turn.
    std::size_t queued() const { return m_queue.size(); }

private:
    struct Entry {
        std::string webview_label;
        std::string origin;
        std::vector<SitePermission> wanted; // sorted, without repeats
        std::vector<Done> waiting;
        std::vector<SitePermission> asked;
        std::uint64_t id = 0; // non-zero once shown
    };

    std::optional<PromptAnswer> remembered(const std::string& origin,
                                           std::span<const SitePermission> wanted) const;
    std::vector<std::string> remembered_for(const std::string& origin) const;
    bool for_the_program(std::string_view origin) const;
    void show_next();

    SitePermissions& m_store;
    std::string m_product_name;
    std::vector<std::string> m_program_origins;
    Show m_show;
    std::deque<Entry> m_queue; // the front is the prompt shown, once its id is set
    std::uint64_t m_last_id = 0;
};

} // namespace zs
