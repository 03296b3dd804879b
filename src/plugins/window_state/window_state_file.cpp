/*
 * Turns the JSON text of saved window state into a SavedWindows map and back. Reading runs from
 * read_state_file through parse_state_text to one saved_window per label, whose member readers
 * tell an absent member, an empty optional, from a wrong one, an error. The first error refuses
 * the whole text, so a caller never gets part of a file. Writing leaves out what is not set, which
 * is what reading takes as not saved.
 */
#include "plugins/window_state/window_state_file.hpp"

#include "platform/core/bounded_json.hpp"
#include "platform/fs/fs.hpp"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

namespace zs::plugins::window_state {

namespace {

using nlohmann::json;

// Three outcomes: an absent member gives an empty optional, a whole number within T gives its
// value, and anything else, null and 10.0 included, is an error.
template <typename T>
Result<std::optional<T>> integer_member(const json& entry, const char* name) {
    auto found = entry.find(name);
    if (found == entry.end())
        return std::nullopt;
    // The JSON library calls unsigned numbers integers too, so the two signs are told apart and
    // each is compared in its own 64-bit type before the cast, which would otherwise wrap. For a
    // 32-bit signed T, 3000000000 takes the first branch and is refused as above 2147483647, while
    // -5 takes the second and passes.
    const bool fits = (found->is_number_unsigned() &&
                       found->get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<T>::max()}) ||
                      (found->is_number_integer() && !found->is_number_unsigned() &&
                       std::in_range<T>(found->get<std::int64_t>()));
    if (!fits)
        return fail_message(std::string("a window's '") + name + "' is not an integer from " +
                            std::to_string(std::numeric_limits<T>::min()) + " to " +
                            std::to_string(std::numeric_limits<T>::max()));
    return found->is_number_unsigned() ? static_cast<T>(found->get<std::uint64_t>())
                                       : static_cast<T>(found->get<std::int64_t>());
}

Result<std::optional<bool>> flag_member(const json& entry, const char* name) {
    auto found = entry.find(name);
    if (found == entry.end())
        return std::nullopt;
    if (!found->is_boolean())
        return fail_message(std::string("a window's '") + name + "' is not a boolean");
    return found->get<bool>();
}

// Both members of a pair or neither: half a position is no position.
template <typename T>
Result<std::optional<std::pair<T, T>>> pair_members(const json& entry, const char* first,
                                                    const char* second) {
    auto a = integer_member<T>(entry, first);
    if (!a)
        return fail(a.error());
    auto b = integer_member<T>(entry, second);
    if (!b)
        return fail(b.error());
    // Both members are known to be well formed here, so only presence is left to compare: "x"
    // alone gives "a window has 'x' without 'y'".
    if (a->has_value() != b->has_value())
        return fail_message(std::string("a window has '") + (a->has_value() ? first : second) +
                            "' without '" + (a->has_value() ? second : first) + "'");
    if (!a->has_value())
        return std::nullopt;
    // The first star opens the Result, the second the optional; both were checked above.
    return std::pair{**a, **b};
}

Result<SavedWindow> saved_window(const json& entry) {
    if (!entry.is_object())
        return fail_message("a window's entry is not an object");
    SavedWindow saved;
    auto position = pair_members<std::int32_t>(entry, "x", "y");
    if (!position)
        return fail(position.error());
    // The Result holds an optional: when neither "x" nor "y" is there, the position stays empty
    // and this is no error.
    if (*position)
        saved.position = PhysicalPosition{(*position)->first, (*position)->second};
    auto size = pair_members<std::uint32_t>(entry, "width", "height");
    if (!size)
        return fail(size.error());
    if (*size)
        saved.size = PhysicalSize{(*size)->first, (*size)->second};
    // The flags are paired with pointers into `saved`, so that the loop fills the fields
    // themselves; an absent flag stores an empty optional.
    for (auto [name, out] :
         {std::pair{"maximized", &saved.maximized}, std::pair{"visible", &saved.visible},
          std::pair{"decorated", &saved.decorated}, std::pair{"fullscreen", &saved.fullscreen}}) {
        auto flag = flag_member(entry, name);
        if (!flag)
            return fail(flag.error());
        *out = *flag;
    }
    return saved;
}

} // namespace

Result<SavedWindows> parse_state_text(std::string_view text) {
    // The file is an object of objects of scalars: two levels.
    auto value = parse_bounded_json(text, {.max_depth = 2, .max_memory = 16 * max_file_bytes});
    if (!value)
        return fail_message(value.error() == JsonFault::TooDeep    ? "it nests deeper than a window's entry"
                            : value.error() == JsonFault::TooLarge ? "it takes too much memory once read"
                                                                   : "it is not JSON");
    if (!value->is_object())
        return fail_message("it is not a JSON object");
    SavedWindows windows;
    // One bad entry fails the text as a whole, the good ones with it.
    for (const auto& [label, entry] : value->items()) {
        auto saved = saved_window(entry);
        if (!saved)
            return fail(saved.error());
        windows.emplace(label, *saved);
    }
    return windows;
}

std::string state_text(const SavedWindows& windows) {
    json all = json::object();
    for (const auto& [label, saved] : windows) {
        json entry = json::object();
        // Both coordinates go out together, as pair_members refuses one without the other.
        if (saved.position) {
            entry["x"] = saved.position->x;
            entry["y"] = saved.position->y;
        }
        if (saved.size) {
            entry["width"] = saved.size->width;
            entry["height"] = saved.size->height;
        }
        // Only an empty flag is left out. A saved false is written, since it differs from a kind
        // that was never saved.
        for (auto [name, flag] :
             {std::pair{"maximized", saved.maximized}, std::pair{"visible", saved.visible},
              std::pair{"decorated", saved.decorated}, std::pair{"fullscreen", saved.fullscreen}})
            if (flag)
                entry[name] = *flag;
        // A window with nothing set becomes an empty object and reads back as an empty
        // SavedWindow.
        all[label] = std::move(entry);
    }
    // Labels are the application's own, yet never let one that is not UTF-8 stop the write.
    return all.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<SavedWindows> read_state_file(const std::filesystem::path& path) {
    const std::string prefix = "cannot read the window state file " + path.string() + ": ";
    auto text = fs::read_file(path, max_file_bytes);
    // Only a missing file counts as nothing saved. Any other failure to read is reported, so that
    // it is not mistaken for an empty state.
    if (!text && text.error().os_code() == ENOENT)
        return SavedWindows{}; // nothing saved yet
    if (!text)
        return fail_message(prefix + text.error().message());
    auto windows = parse_state_text(*text);
    if (!windows)
        return fail_message(prefix + windows.error().message());
    return windows;
}

} // namespace zs::plugins::window_state
