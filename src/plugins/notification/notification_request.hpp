#pragma once
// What a page asks the notification plugin for, read from its arguments and judged: bounded texts, names of
// a safe alphabet, and nothing a D-Bus string cannot carry (a NUL, ill-formed UTF-8). Portable.

#include "platform/runtime/command_registry.hpp"
#include "plugins/notification/notification_server.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zs::plugins::notification {

inline constexpr std::size_t max_title_bytes = 1024;
inline constexpr std::size_t max_body_bytes = 16 * 1024;
inline constexpr std::size_t max_name_bytes = 64;       // ids of channels, action types and actions
inline constexpr std::size_t max_icon_name_bytes = 128; // theme icon and sound names
inline constexpr std::size_t max_label_bytes = 256;     // channel names, action titles
inline constexpr std::size_t max_extra_bytes = 4096;    // `extra`, as compact JSON
inline constexpr std::size_t max_actions_per_type = 8;
inline constexpr std::size_t max_action_types = 32;
inline constexpr std::size_t max_channels = 32;
inline constexpr std::size_t max_batch = 10;
inline constexpr std::int64_t max_timeout_ms = 24 * 60 * 60 * 1000;
// The longest an image file the server is pointed at may be.
inline constexpr std::uintmax_t max_image_bytes = 4 * 1024 * 1024;

// An id of a channel, action type or action: 1 to 64 of A-Z a-z 0-9 '_' '-' '.'.
bool is_plain_name(std::string_view text, std::size_t max_bytes = max_name_bytes);

struct NotificationOptions {
    std::string title;
    std::string body;
    std::string icon; // a theme icon name, or an absolute path to an image file
    std::string sound;
    bool silent = false;
    std::optional<Urgency> urgency;
    std::string channel_id;
    std::string action_type_id;
    std::optional<std::int64_t> timeout_ms;
    nlohmann::json extra; // an object, or null

    static NotificationOptions read(ArgumentReader& args);
};

struct BatchArgs {
    std::vector<NotificationOptions> notifications;
    static BatchArgs read(ArgumentReader& args);
};

// cancel: the ids to withdraw.
struct CancelArgs {
    std::vector<std::uint32_t> ids;
    static CancelArgs read(ArgumentReader& args);
};

// remove_active: the ids to withdraw, or none for every one shown.
struct RemoveActiveArgs {
    std::optional<std::vector<std::uint32_t>> ids;
    static RemoveActiveArgs read(ArgumentReader& args);
};

struct Channel {
    std::string id;
    std::string name;
    std::optional<Urgency> urgency;
    std::string sound;
    bool silent = false;

    static Channel read(ArgumentReader& args);
    nlohmann::json to_json() const;
};

struct ChannelIdArgs {
    std::string id;
    static ChannelIdArgs read(ArgumentReader& args);
};

struct Action {
    std::string id;
    std::string title;
    static Action read(ArgumentReader& args);
};

struct ActionType {
    std::string id;
    std::vector<Action> actions;
    static ActionType read(ArgumentReader& args);
};

struct ActionTypesArgs {
    std::vector<ActionType> types;
    static ActionTypesArgs read(ArgumentReader& args);
};

struct ListenerArgs {
    std::string event; // "action" or "closed"
    static ListenerArgs read(ArgumentReader& args);
};

std::string_view urgency_name(Urgency urgency);

} // namespace zs::plugins::notification
