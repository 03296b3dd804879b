/*
 * Tests a store's name against one rule after another and words the first one it breaks.
 */
#include "plugins/store/store_name.hpp"

#include "plugins/store/store_limits.hpp"

#include <algorithm>

namespace zs::plugins::store {

std::optional<std::string> store_name_problem(std::string_view name) {
    if (name.empty())
        return "must not be empty";
    if (name.size() > max_name_bytes)
        return "must be at most " + std::to_string(max_name_bytes) + " bytes long";
    if (name.find('/') != name.npos)
        return "must be a plain file name, without '/'";
    // The cast keeps the bytes of UTF-8 letters, negative in a signed char, from passing for
    // control characters.
    if (std::any_of(name.begin(), name.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7f;
        }))
        return "must not contain control characters";
    // Needs the test for an empty name above. It also refuses ".json" alone.
    if (name.front() == '.')
        return "must not begin with '.'";
    if (!name.ends_with(".json"))
        return "must end in '.json'";
    return std::nullopt;
}

} // namespace zs::plugins::store
