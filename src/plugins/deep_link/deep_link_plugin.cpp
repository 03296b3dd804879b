/*
 * Picks the program's links out of command-line arguments and hands them to the page. At init the
 * plugin reads its schemes from the settings and builds one DeepLinks, which filters this run's
 * arguments once and keeps the result for get_current. That same object is provided as a service
 * when there are schemes, so that a later launch's arguments go through the same filter and out as
 * an event.
 */
#include "plugins/deep_link/deep_link_plugin.hpp"

#include "platform/core/logger.hpp"
#include "platform/core/utf8.hpp"
#include "platform/ipc/url.hpp"
#include "platform/services/event/event_service.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace zs::plugins {

namespace {

// Folds only A to Z, whatever the locale, so "ABC" matches "abc" while bytes outside ASCII must be
// equal. Texts of different length never match.
bool same_ascii_text(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// C0, DEL and C1 (U+0080..U+009F, in UTF-8 0xC2 0x80..0x9F); the text is well-formed UTF-8.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            return true;
        // U+0085 is 0xC2 0x85 and is caught; U+00A9 is 0xC2 0xA9 and passes. No lower bound is
        // needed, since a continuation byte is at least 0x80.
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f)
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> deep_links(std::span<const std::string> args, std::span<const std::string> schemes) {
    std::vector<std::string> links;
    for (const std::string& arg : args) {
        const std::size_t colon = arg.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string_view scheme = std::string_view(arg).substr(0, colon);
        // The scheme is compared first, so ordinary arguments drop out without a warning.
        if (std::ranges::none_of(schemes, [&](const std::string& s) { return same_ascii_text(s, scheme); }))
            continue;
        // Never the link itself in the log: it is whatever the launcher was given.
        if (arg.size() > kMaxDeepLink) {
            log::warn("zs::deep_link", fmt::format("a link longer than {} bytes was ignored", kMaxDeepLink));
            continue;
        }
        // The UTF-8 check must come first, as has_control_character relies on well-formed text.
        if (!utf8::is_valid(arg) || has_control_character(arg)) {
            log::warn("zs::deep_link",
                      "a link that is not UTF-8 text without control characters was ignored");
            continue;
        }
        // The bare scheme names nothing.
        if (colon + 1 == arg.size())
            continue;
        auto url = Url::parse(arg);
        if (!url) {
            log::warn("zs::deep_link", "a link that is not a URL was ignored: " + url.error().message());
            continue;
        }
        // The parser's form is kept, not the argument as typed, so the page sees one spelling of a
        // link.
        links.push_back(url->href());
    }
    return links;
}

void DeepLinks::later_launch(const AppHandle& app, std::span<const std::string> args) const {
    std::vector<std::string> links = deep_links(args, m_schemes);
    if (links.empty())
        return;
    // Without an event service the links are dropped, as there is no one to deliver them to.
    auto events = app.services().find<EventService>();
    if (!events)
        return;
    if (auto emitted = events->emit(kDeepLinkOpenEvent, links); !emitted)
        log::warn("zs::deep_link", "links not delivered: " + emitted.error().message());
}

Result<void> DeepLinkPlugin::init(const PluginContext& context) {
    const nlohmann::json& settings = context.settings;
    // Absent settings mean no schemes, which is allowed; settings that are present must be
    // complete.
    if (!settings.is_null()) {
        const nlohmann::json* schemes = nullptr;
        if (settings.is_object() && settings.contains("desktop") && settings["desktop"].is_object() &&
            settings["desktop"].contains("schemes"))
            schemes = &settings["desktop"]["schemes"];
        if (!schemes || !schemes->is_array())
            return fail_message("deep-link settings need a `desktop.schemes` array");
        for (const auto& scheme : *schemes) {
            if (!scheme.is_string() || scheme.get<std::string>().empty())
                return fail_message("deep-link schemes must be non-empty strings");
            m_schemes.push_back(scheme.get<std::string>());
        }
    }
    // The schemes must be gathered by now: the constructor filters the launch arguments with them.
    // With no schemes, get_current answers with an empty list.
    auto links = std::make_shared<DeepLinks>(m_schemes, m_launch_args);
    if (!m_schemes.empty())
        if (auto provided = context.provide<DeepLinks>(links); !provided)
            return provided;
    return context.commands.add(
        context.key("get_current"), CommandThread::Main,
        [links](const CommandCall& call) { call.resolver.resolve(links->current()); });
}

} // namespace zs::plugins
