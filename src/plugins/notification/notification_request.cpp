/*
 * Turns the arguments of a page's call into typed structs. A `read` function pulls values out of
 * an ArgumentReader by key and reports an unacceptable one through `args.refuse`, naming that key.
 * Free texts and names go through two shared checks, so limits and wording stay alike across the
 * requests. Only the form of a value is judged, not whether the channel or action type it names
 * exists. No state is kept between calls.
 */
#include "plugins/notification/notification_request.hpp"

#include "platform/core/utf8.hpp"

#include <algorithm>

namespace zs::plugins::notification {

namespace {

// Plain ASCII ranges instead of isalnum keep the answer independent of the locale, and refuse each
// byte of a multi-byte UTF-8 character.
bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// A text the server can take: well-formed UTF-8 without NUL, within `max_bytes`.
void check_text(ArgumentReader& args, std::string_view name, const std::string& text, std::size_t max_bytes,
                bool required) {
    // The tests are chained so that one text gets at most one refusal, and an overlong text is
    // refused before it is scanned. The limit is inclusive and counts bytes, not characters: a
    // title of 1024 bytes passes, one of 1025 does not, and "é" uses up two.
    if (required && text.empty())
        args.refuse(name, "must not be empty");
    else if (text.size() > max_bytes)
        args.refuse(name, "must be at most " + std::to_string(max_bytes) + " bytes long");
    else if (text.find('\0') != std::string::npos || !utf8::is_valid(text))
        args.refuse(name, "must be UTF-8 text without NUL characters");
}

void check_name(ArgumentReader& args, std::string_view name, const std::string& text, std::size_t max_bytes,
                bool required) {
    // An empty optional name means "not given". An empty required one falls through and is refused
    // below, as is_plain_name rejects empty text.
    if (text.empty() && !required)
        return;
    if (!is_plain_name(text, max_bytes))
        args.refuse(name, "must be 1 to " + std::to_string(max_bytes) +
                              " of the characters A-Z a-z 0-9 '_' '-' '.', not beginning with '.'");
}

// Gives nullopt for an absent urgency, so that "not chosen" stays distinct from an explicit
// "normal". The words are matched exactly, in lower case, and must stay the ones urgency_name
// writes.
std::optional<Urgency> read_urgency(ArgumentReader& args) {
    auto text = args.optional<std::string>("urgency");
    if (!text)
        return std::nullopt;
    if (*text == "low")
        return Urgency::Low;
    if (*text == "normal")
        return Urgency::Normal;
    if (*text == "critical")
        return Urgency::Critical;
    args.refuse("urgency", "must be 'low', 'normal' or 'critical'");
    return std::nullopt;
}

// A theme icon name, or an absolute path that the plugin checks when it shows the notification.
void check_icon(ArgumentReader& args, const std::string& icon) {
    // The first character decides: "/tmp/a.png" is judged as text of up to 4096 bytes,
    // "dialog-information" as a name of up to 128. A relative path such as "img/a.png" counts as a
    // name and is refused for its '/'.
    if (icon.empty() || icon.front() == '/') {
        check_text(args, "icon", icon, 4096, false);
        return;
    }
    check_name(args, "icon", icon, max_icon_name_bytes, false);
}

} // namespace

bool is_plain_name(std::string_view text, std::size_t max_bytes) {
    // The empty test must come first: front() needs a character, and all_of is true for an empty
    // range. With the leading dot barred, "a.b" passes while ".", ".." and ".a" fail.
    return !text.empty() && text.size() <= max_bytes && text.front() != '.' &&
           std::all_of(text.begin(), text.end(), name_char);
}

// A null `schedule` passes just like a missing one; another value is refused. Optional strings
// left out become empty, which the checks accept.
NotificationOptions NotificationOptions::read(ArgumentReader& args) {
    NotificationOptions o;
    // Showing later is not something the desktop's server does: refused rather than shown at once.
    if (args.optional<nlohmann::json>("schedule").value_or(nullptr) != nullptr)
        args.refuse("schedule", "is not supported on this system: notifications are shown at once");
    o.title = args.required<std::string>("title");
    check_text(args, "title", o.title, max_title_bytes, true);
    o.body = args.optional<std::string>("body", "");
    check_text(args, "body", o.body, max_body_bytes, false);
    o.icon = args.optional<std::string>("icon", "");
    check_icon(args, o.icon);
    o.sound = args.optional<std::string>("sound", "");
    check_name(args, "sound", o.sound, max_icon_name_bytes, false);
    o.silent = args.optional<bool>("silent", false);
    o.urgency = read_urgency(args);
    o.channel_id = args.optional<std::string>("channel_id", "");
    check_name(args, "channel_id", o.channel_id, max_name_bytes, false);
    o.action_type_id = args.optional<std::string>("action_type_id", "");
    check_name(args, "action_type_id", o.action_type_id, max_name_bytes, false);
    // Stays empty when absent, so a missing timeout is not confused with 0, which is in range. The
    // upper end, 86,400,000 ms, also fits the 32-bit integer the D-Bus call carries.
    o.timeout_ms = args.optional<std::int64_t>("timeout_ms");
    if (o.timeout_ms && (*o.timeout_ms < 0 || *o.timeout_ms > max_timeout_ms))
        args.refuse("timeout_ms", "must be from 0 to " + std::to_string(max_timeout_ms));
    // The type is tested before the size, so only an object is serialised for measuring. The size
    // is that of the compact dump, punctuation included: {"a":1} counts as 7 bytes.
    o.extra = args.optional<nlohmann::json>("extra", nullptr);
    if (!o.extra.is_null() && !o.extra.is_object())
        args.refuse("extra", "must be an object");
    else if (!o.extra.is_null() && o.extra.dump().size() > max_extra_bytes)
        args.refuse("extra", "must be at most " + std::to_string(max_extra_bytes) + " bytes as JSON");
    return o;
}

BatchArgs BatchArgs::read(ArgumentReader& args) {
    BatchArgs b;
    b.notifications = args.required<std::vector<NotificationOptions>>("notifications");
    // An empty batch is refused too; 10 notifications pass and 11 do not.
    if (b.notifications.empty() || b.notifications.size() > max_batch)
        args.refuse("notifications", "must hold 1 to " + std::to_string(max_batch) + " notifications");
    return b;
}

CancelArgs CancelArgs::read(ArgumentReader& args) {
    return {.ids = args.required<std::vector<std::uint32_t>>("ids")};
}

RemoveActiveArgs RemoveActiveArgs::read(ArgumentReader& args) {
    // An absent list must stay distinct from an empty one: absent stands for every notification
    // shown, while an empty list names none.
    return {.ids = args.optional<std::vector<std::uint32_t>>("ids")};
}

Channel Channel::read(ArgumentReader& args) {
    Channel c;
    c.id = args.required<std::string>("id");
    check_name(args, "id", c.id, max_name_bytes, true);
    c.name = args.required<std::string>("name");
    // The display name is free UTF-8 text, unlike the id, which is held to the plain-name
    // alphabet.
    check_text(args, "name", c.name, max_label_bytes, true);
    c.urgency = read_urgency(args);
    c.sound = args.optional<std::string>("sound", "");
    check_name(args, "sound", c.sound, max_icon_name_bytes, false);
    c.silent = args.optional<bool>("silent", false);
    return c;
}

// An unset urgency and an empty sound are written as null, so the keys are present in the object
// whatever the channel holds.
nlohmann::json Channel::to_json() const {
    return {{"id", id},
            {"name", name},
            {"urgency", urgency ? nlohmann::json(urgency_name(*urgency)) : nlohmann::json(nullptr)},
            {"sound", sound.empty() ? nlohmann::json(nullptr) : nlohmann::json(sound)},
            {"silent", silent}};
}

ChannelIdArgs ChannelIdArgs::read(ArgumentReader& args) {
    ChannelIdArgs c{.id = args.required<std::string>("id")};
    check_name(args, "id", c.id, max_name_bytes, true);
    return c;
}

Action Action::read(ArgumentReader& args) {
    Action a{.id = args.required<std::string>("id"), .title = args.required<std::string>("title")};
    // "default" satisfies the name check, so it needs the separate test that follows. That test is
    // case-sensitive: "Default" is accepted.
    check_name(args, "id", a.id, max_name_bytes, true);
    // The server's own name for a click on the notification itself.
    if (a.id == "default")
        args.refuse("id", "must not be 'default'");
    check_text(args, "title", a.title, max_label_bytes, true);
    return a;
}

ActionType ActionType::read(ArgumentReader& args) {
    ActionType t{.id = args.required<std::string>("id"),
                 .actions = args.required<std::vector<Action>>("actions")};
    check_name(args, "id", t.id, max_name_bytes, true);
    // Only the upper bound is judged: a type with no actions is accepted, 8 pass and 9 are
    // refused.
    if (t.actions.size() > max_actions_per_type)
        args.refuse("actions", "must hold at most " + std::to_string(max_actions_per_type) + " actions");
    return t;
}

ActionTypesArgs ActionTypesArgs::read(ArgumentReader& args) {
    ActionTypesArgs a{.types = args.required<std::vector<ActionType>>("types")};
    if (a.types.size() > max_action_types)
        args.refuse("types", "must hold at most " + std::to_string(max_action_types) + " action types");
    return a;
}

ListenerArgs ListenerArgs::read(ArgumentReader& args) {
    ListenerArgs l{.event = args.required<std::string>("event")};
    // Pages pass these short words, not the full event names the plugin emits, such as
    // "zs:notification:action".
    if (l.event != "action" && l.event != "closed")
        args.refuse("event", "must be 'action' or 'closed'");
    return l;
}

std::string_view urgency_name(Urgency urgency) {
    switch (urgency) {
    case Urgency::Low:
        return "low";
    case Urgency::Normal:
        return "normal";
    case Urgency::Critical:
        return "critical";
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler can still warn when a new enumerator is left out.
    return "normal";
}

} // namespace zs::plugins::notification
