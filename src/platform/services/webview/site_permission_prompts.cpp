/*
 * Decides whether a permission request needs a prompt, and puts those that do in line, one shown
 * at a time. A request is first checked against the stored decisions, then joined to an equal one
 * already queued, and otherwise queued as a new entry. The front entry gets an id when it is
 * shown, and answer() accepts that id alone, stores the decision, runs the waiting callbacks and
 * moves on. Callbacks and m_show may call back into the queue, so entries are taken out before
 * their callbacks run.
 */
#include "platform/services/webview/site_permission_prompts.hpp"

#include "platform/core/logger.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace zs {

namespace {

// A local file is the program's own page (the setup page).
bool is_program_page(std::string_view origin) {
    return origin.starts_with("file:");
}

// Microphone and camera together give "use your microphone and your camera", the camera alone "use
// your camera". The two-name form supplies the verb itself, so it suits devices and not
// notifications. The names follow the order of `asked`.
std::string describe(std::span<const SitePermission> asked) {
    std::vector<std::string> names;
    for (SitePermission permission : asked)
        switch (permission) {
        case SitePermission::Notifications:
            names.emplace_back("show notifications");
            break;
        case SitePermission::Microphone:
            names.emplace_back(asked.size() > 1 ? "your microphone" : "use your microphone");
            break;
        case SitePermission::Camera:
            names.emplace_back(asked.size() > 1 ? "your camera" : "use your camera");
            break;
        }
    if (names.size() == 2)
        return "use " + names[0] + " and " + names[1];
    return names.empty() ? std::string() : names[0];
}

// Three items a, b, c give "a, b and c"; two give "a and b".
std::string listed(std::span<const std::string> items) {
    std::string list;
    for (std::size_t i = 0; i < items.size(); ++i)
        list += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return list;
}

} // namespace

PromptWording prompt_wording(std::string_view origin, std::span<const SitePermission> asked,
                             std::string_view product_name, std::span<const std::string> program_origins) {
    // The whole string has to match, so a program origin must be spelled just as the engine
    // reports it.
    const bool program_site =
        std::find(program_origins.begin(), program_origins.end(), origin) != program_origins.end();
    std::string who;
    if (origin.empty())
        who = "This page";
    else if (is_program_page(origin) || program_site)
        who = product_name;
    else
        who = origin;
    PromptWording wording{.question = who + " wants to " + describe(asked) + ".", .detail = {}};
    // Names the sites that remembered_for adds for such a page, so the two must stay in step.
    // Without program origins there is nothing to list and the wording falls through to the cases
    // below.
    if (is_program_page(origin) && !program_origins.empty())
        wording.detail = "Your answer is remembered for " + std::string(product_name) + " (" +
                         listed(program_origins) + ").";
    else if (program_site)
        wording.detail = "Your answer is remembered for " + std::string(origin) + ".";
    else
        wording.detail = "Your answer is remembered for this site.";
    return wording;
}

SitePermissionPrompts::SitePermissionPrompts(SitePermissions& store, std::string product_name,
                                             std::vector<std::string> program_origins, Show show)
    : m_store(store), m_product_name(std::move(product_name)), m_program_origins(std::move(program_origins)),
      m_show(std::move(show)) {}

bool SitePermissionPrompts::for_the_program(std::string_view origin) const {
    return is_program_page(origin);
}

// The program's own page asks for the program's sites too, so the workspace does not ask again.
std::vector<std::string> SitePermissionPrompts::remembered_for(const std::string& origin) const {
    std::vector<std::string> origins{origin};
    if (for_the_program(origin))
        origins.insert(origins.end(), m_program_origins.begin(), m_program_origins.end());
    return origins;
}

// One stored denial settles the whole request, even with other permissions undecided. Allowed
// needs a stored yes for each; otherwise there is no answer yet. Microphone allowed and camera
// undecided gives none, so a prompt follows. An empty `wanted` would come out as allowed, so
// callers must settle that case themselves, as on_permission_request does.
std::optional<PromptAnswer> SitePermissionPrompts::remembered(const std::string& origin,
                                                              std::span<const SitePermission> wanted) const {
    bool all_allowed = true;
    for (SitePermission permission : wanted) {
        auto decision = m_store.decision(origin, permission);
        if (decision && !*decision)
            return PromptAnswer::Denied;
        all_allowed = all_allowed && decision.has_value();
    }
    return all_allowed ? std::optional(PromptAnswer::Allowed) : std::nullopt;
}

Result<void> SitePermissionPrompts::request(std::string_view webview_label, std::string_view origin,
                                            std::vector<SitePermission> wanted, Done done) {
    // Sorted and without duplicates, so that the same permissions in another order compare equal
    // to a queued entry below.
    std::ranges::sort(wanted);
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const std::string site(origin);
    if (auto known = remembered(site, wanted)) {
        done(*known);
        return {};
    }
    // The entry on screen can match too, and its answer then serves the new request as well. The
    // label is not compared: a request from another window joins the prompt of the window that
    // asked first.
    auto same = std::ranges::find_if(
        m_queue, [&](const Entry& entry) { return entry.origin == site && entry.wanted == wanted; });
    if (same != m_queue.end()) {
        // Refused before anything is stored: `done` is dropped without running, and the caller has
        // to reply itself.
        if (same->waiting.size() >= max_requests_per_prompt)
            return fail_message(fmt::format("{} requests wait on this permission prompt already, the most "
                                            "one prompt takes: ask again once it is answered",
                                            max_requests_per_prompt));
        same->waiting.push_back(std::move(done));
        return {};
    }
    Entry entry;
    entry.webview_label = std::string(webview_label);
    entry.origin = site;
    entry.wanted = std::move(wanted);
    entry.waiting.push_back(std::move(done));
    m_queue.push_back(std::move(entry));
    // With other entries ahead, answer() reaches this one in its turn.
    if (m_queue.size() == 1)
        show_next();
    return {};
}

void SitePermissionPrompts::show_next() {
    // An id of 0 marks an entry not yet shown. With a prompt up the loop does not start, so a
    // surplus call is harmless, such as the one in answer() after a callback's own request has
    // opened a prompt.
    while (!m_queue.empty() && m_queue.front().id == 0) {
        Entry& next = m_queue.front();
        // An answer given while it waited may settle it.
        if (auto known = remembered(next.origin, next.wanted)) {
            // The callbacks are moved out and the entry removed before they run, since one of them
            // may make a new request and change the queue.
            std::vector<Done> waiting = std::move(next.waiting);
            m_queue.pop_front();
            for (Done& done : waiting)
                done(*known);
            continue;
        }
        // The prompt asks just for what is undecided: with the microphone already allowed, a
        // request for both asks for the camera alone. None of the rest can be denied, or
        // remembered() would have settled the entry.
        next.asked.clear();
        for (SitePermission permission : next.wanted)
            if (!m_store.decision(next.origin, permission))
                next.asked.push_back(permission);
        // Set before m_show, because an answer given inside that call is matched against it.
        next.id = ++m_last_id;
        Prompt prompt{.id = next.id,
                      .webview_label = next.webview_label,
                      .origin = next.origin,
                      .asked = next.asked,
                      .wording = prompt_wording(next.origin, next.asked, m_product_name, m_program_origins)};
        m_show(prompt); // may answer before it returns, and so show the next one itself
        return;
    }
}

void SitePermissionPrompts::answer(std::uint64_t id, PromptAnswer answer) {
    // Drops an answer that comes twice or late, for a prompt no longer at the front.
    if (id == 0 || m_queue.empty() || m_queue.front().id != id)
        return;
    Entry shown = std::move(m_queue.front());
    m_queue.pop_front();
    // Stored before the callbacks run, so one that asks again at once finds the decision. A
    // dismissal is not stored, and the next request prompts again. If storing fails, the callbacks
    // still get the answer.
    if (answer != PromptAnswer::Dismissed)
        if (auto kept =
                m_store.remember(remembered_for(shown.origin), shown.asked, answer == PromptAnswer::Allowed);
            !kept)
            log::warn("zs::webview", "permission answer not remembered: " + kept.error().message());
    for (Done& done : shown.waiting)
        done(answer);
    show_next();
}

} // namespace zs
