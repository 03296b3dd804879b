#pragma once
// The arguments of a page's call, read into a command's record.
//
// Arguments are one JSON object whose members are named in lower_snake_case. Members a command does not
// read are ignored. An optional member that is absent or null takes its default; a required one must be
// present and of its type, and null is of no type (only an argument that takes any JSON value takes null
// as it is, optional or not). A call whose arguments cannot be read is rejected, before the command runs,
// with the first failure in the order the record reads its members (a nested member is named
// 'options.title', an array element 'paths[2]'):
//   "Command <key>: arguments must be an object"
//   "Command <key>: argument '<name>' is missing"
//   "Command <key>: argument '<name>' must be <a boolean | a string | a number |
//        an integer from <min> to <max> | an array | an object>"
//   "Command <key>: argument '<name>' <requirement>"   (a record's own check: ArgumentReader::refuse)
//
// Safe from any thread.

#include "platform/core/error.hpp"

#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zs {

class ArgumentReader;

// A command's argument record: a default-constructible type that reads its members from the call's
// arguments, as in
//   struct SetSize {
//       double width = 0, height = 0;
//       static SetSize read(ArgumentReader& args) {
//           return {.width = args.required<double>("width"), .height = args.required<double>("height")};
//       }
//   };
// Members of an argument may be records themselves (read from a nested object).
template <typename T>
concept ArgumentRecord = std::default_initializable<T> && requires(ArgumentReader& reader) {
    { T::read(reader) } -> std::same_as<T>;
};

// Reads the members of one arguments object (or of an object nested in it). It keeps the first failure;
// from then on every read gives its default without looking, so a record's `read` can read all its
// members unconditionally and the failure is checked once, afterwards.
//
// Argument types: bool, std::string, double, the integer types (a number without a fraction that fits),
// nlohmann::json (any value, null included), std::vector of an argument type, and argument records.
class ArgumentReader {
public:
    // Reads `arguments`, an object, for the command `command`; both must outlive the reader.
    ArgumentReader(std::string_view command, const nlohmann::json& arguments);
    ArgumentReader(const ArgumentReader&) = delete;
    ArgumentReader& operator=(const ArgumentReader&) = delete;

    template <typename T>
    T required(std::string_view name);
    template <typename T>
    T optional(std::string_view name, T fallback);
    template <typename T>
    std::optional<T> optional(std::string_view name);

    // Fails the argument `name` for a requirement beyond its type: refuse("level", "must be 'info' or
    // 'error'") rejects the call with "Command <key>: argument 'level' must be 'info' or 'error'".
    void refuse(std::string_view name, std::string_view requirement);
    // Fails the text argument `name` when it is longer than `bound` bytes.
    void refuse_longer(std::string_view name, const std::optional<std::string>& text, std::size_t bound);

    const std::optional<Error>& failure() const { return *m_failure; }
    bool failed() const { return m_failure->has_value(); }

private:
    // A reader of the object at `path` within the one `parent` reads; failures go to the parent's.
    ArgumentReader(ArgumentReader& parent, const std::string& path, const nlohmann::json& object);

    // The member `name`, or null when it is absent or when reading has failed already.
    const nlohmann::json* member(std::string_view name) const;
    std::string path_of(std::string_view name) const;
    void fail(const std::string& path, std::string_view problem);
    bool mistyped(const std::string& path, std::string_view expected);
    // A number without a fraction, as the 64-bit integer of its sign; none for any other value.
    struct Whole {
        bool negative = false;
        std::int64_t below_zero = 0;
        std::uint64_t from_zero = 0;
    };
    static std::optional<Whole> whole_number(const nlohmann::json& value);

    template <typename T>
    bool read_value(const nlohmann::json& value, const std::string& path, T& out);

    std::string_view m_command;
    std::string m_prefix; // "" for the arguments themselves, "options." for a nested object
    const nlohmann::json* m_object;
    std::optional<Error> m_own_failure;
    std::optional<Error>* m_failure;
};

// The record `Args` read from a call's arguments, or the message the call is rejected with.
template <ArgumentRecord Args>
Result<Args> read_arguments(std::string_view command, const nlohmann::json& arguments);

namespace detail {
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
inline constexpr bool dependent_false = false;
} // namespace detail

template <typename T>
T ArgumentReader::required(std::string_view name) {
    T value{};
    if (failed())
        return value;
    const nlohmann::json* found = member(name);
    if (!found)
        fail(path_of(name), "is missing");
    else
        read_value(*found, path_of(name), value);
    return value;
}

template <typename T>
T ArgumentReader::optional(std::string_view name, T fallback) {
    std::optional<T> value = optional<T>(name);
    return value ? std::move(*value) : std::move(fallback);
}

template <typename T>
std::optional<T> ArgumentReader::optional(std::string_view name) {
    const nlohmann::json* found = member(name);
    if (!found || (found->is_null() && !std::is_same_v<T, nlohmann::json>))
        return std::nullopt;
    T value{};
    if (!read_value(*found, path_of(name), value))
        return std::nullopt;
    return value;
}

template <typename T>
bool ArgumentReader::read_value(const nlohmann::json& value, const std::string& path, T& out) {
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        out = value;
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean())
            return mistyped(path, "a boolean");
        out = value.get<bool>();
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string())
            return mistyped(path, "a string");
        out = value.get_ref<const std::string&>();
        return true;
    } else if constexpr (std::is_same_v<T, double>) {
        if (!value.is_number())
            return mistyped(path, "a number");
        out = value.get<double>();
        return true;
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, wchar_t> &&
                         !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                         !std::is_same_v<T, char32_t>) {
        const std::optional<Whole> whole = whole_number(value);
        if (!whole ||
            (whole->negative ? !std::in_range<T>(whole->below_zero) : !std::in_range<T>(whole->from_zero)))
            return mistyped(path, "an integer from " + std::to_string(std::numeric_limits<T>::min()) +
                                      " to " + std::to_string(std::numeric_limits<T>::max()));
        out = whole->negative ? static_cast<T>(whole->below_zero) : static_cast<T>(whole->from_zero);
        return true;
    } else if constexpr (detail::IsVector<T>::value) {
        if (!value.is_array())
            return mistyped(path, "an array");
        out.clear();
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            typename T::value_type element{};
            if (!read_value(value[i], path + "[" + std::to_string(i) + "]", element))
                return false;
            out.push_back(std::move(element));
        }
        return true;
    } else if constexpr (ArgumentRecord<T>) {
        if (!value.is_object())
            return mistyped(path, "an object");
        ArgumentReader nested(*this, path, value);
        out = T::read(nested);
        return !failed();
    } else {
        static_assert(detail::dependent_false<T>, "not an argument type (see ArgumentReader)");
    }
}

template <ArgumentRecord Args>
Result<Args> read_arguments(std::string_view command, const nlohmann::json& arguments) {
    if (!arguments.is_object())
        return fail_message("Command " + std::string(command) + ": arguments must be an object");
    ArgumentReader reader(command, arguments);
    Args args = Args::read(reader);
    if (reader.failure())
        return fail(*reader.failure());
    return args;
}

} // namespace zs
