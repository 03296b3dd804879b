#pragma once
// Reading JSON text that someone else wrote (a page's arguments, a file a page can fill) without letting it
// decide how deep the reader recurses or how much memory the value takes: the reader stops as soon as
// either bound is passed, before the value is built.
//
// Memory is counted as the heap blocks the value holds, each with about what the allocator keeps beside
// it; a string's text once it outgrows the string's inner buffer. The spare room of arrays' element blocks
// is left out: with it, the value holds at most about twice what is counted.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zs {

struct JsonBounds {
    std::size_t max_depth = 0;  // arrays and objects open at once
    std::size_t max_memory = 0; // bytes, as counted above
};

enum class JsonFault { NotJson, TooDeep, TooLarge };

// The value of `text`, or why it is refused. A byte-order mark or a NUL anywhere is not JSON text (the
// library's reader would skip the one and stop at the other). Of duplicate keys the last wins.
std::expected<nlohmann::json, JsonFault> parse_bounded_json(std::string_view text, JsonBounds bounds);

// What `value` holds on the heap, counted as parse_bounded_json counts it.
std::size_t json_memory_of(const nlohmann::json& value);
// What a member named `key` of an object adds beside its value's own memory.
std::size_t json_member_memory(const std::string& key);

} // namespace zs
