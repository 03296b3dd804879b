#include "platform/core/bounded_json.hpp"

#include <utility>
#include <vector>

namespace zs {

namespace {

using nlohmann::json;

constexpr std::size_t block(std::size_t bytes) {
    return bytes + 16;
}
// `length` is what the string's buffer holds: its capacity for a buffer the reader hands over as it is.
std::size_t text_block(std::size_t length) {
    static const std::size_t inner_capacity = json::string_t().capacity();
    return length > inner_capacity ? block(length + 1) : 0;
}
// An array's block and the block its elements live in.
constexpr std::size_t array_blocks = block(sizeof(json::array_t)) + block(0);
constexpr std::size_t object_block = block(sizeof(json::object_t));
// A member of an object is a tree node: three links and a colour before the key and value.
constexpr std::size_t member_node_block = block(4 * sizeof(void*) + sizeof(json::object_t::value_type));

// Builds the value from the reader's events as the library's own builder does, counting as it goes.
class BoundedBuilder {
public:
    explicit BoundedBuilder(JsonBounds bounds) : m_bounds(bounds) {}

    json& value() { return m_root; }
    JsonFault fault() const { return m_fault; }

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(json::number_integer_t value) { return put(value); }
    bool number_unsigned(json::number_unsigned_t value) { return put(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
    // The reader's buffer is taken over as it is, spare capacity and all, so that is what is counted.
    bool string(json::string_t& value) {
        return spend(block(sizeof(json::string_t)) + text_block(value.capacity())) && put(std::move(value));
    }
    // Only binary formats carry binary values; JSON text has none.
    bool binary(json::binary_t&) { return fail(JsonFault::NotJson); }

    bool start_object(std::size_t) { return open(json::value_t::object, object_block); }
    bool start_array(std::size_t) { return open(json::value_t::array, array_blocks); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        if (!spend(member_node_block + text_block(name.capacity())))
            return false;
        // The member's value is counted when it arrives.
        m_member = &(*m_open.back())[std::move(name)];
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const json::exception&) {
        return fail(JsonFault::NotJson);
    }

private:
    template <typename Value>
    bool put(Value&& value) {
        if (!spend(sizeof(json)))
            return false;
        if (m_open.empty()) {
            m_root = json(std::forward<Value>(value));
            m_last = &m_root;
        } else if (m_open.back()->is_array()) {
            m_last = &m_open.back()->emplace_back(std::forward<Value>(value));
        } else {
            *m_member = json(std::forward<Value>(value));
            m_last = m_member;
        }
        return true;
    }

    // Only the innermost open container takes new values, so the pointers to the open ones stay valid.
    bool open(json::value_t form, std::size_t blocks) {
        if (m_open.size() == m_bounds.max_depth)
            return fail(JsonFault::TooDeep);
        if (!spend(blocks) || !put(form))
            return false;
        m_open.push_back(m_last);
        return true;
    }

    bool close() {
        m_open.pop_back();
        return true;
    }

    bool spend(std::size_t bytes) {
        if (bytes > m_bounds.max_memory - m_spent)
            return fail(JsonFault::TooLarge);
        m_spent += bytes;
        return true;
    }

    bool fail(JsonFault fault) {
        m_fault = fault;
        return false;
    }

    JsonBounds m_bounds;
    json m_root;
    std::vector<json*> m_open;
    json* m_member = nullptr;
    json* m_last = nullptr;
    std::size_t m_spent = 0;
    JsonFault m_fault = JsonFault::NotJson;
};

// The value's own cost, not its elements'.
std::size_t own_memory(const json& value) {
    switch (value.type()) {
    case json::value_t::string:
        return sizeof(json) + block(sizeof(json::string_t)) +
               text_block(value.get_ref<const json::string_t&>().size());
    case json::value_t::array:
        return sizeof(json) + array_blocks;
    case json::value_t::object:
        return sizeof(json) + object_block;
    default:
        return sizeof(json);
    }
}

} // namespace

std::expected<json, JsonFault> parse_bounded_json(std::string_view text, JsonBounds bounds) {
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != text.npos)
        return std::unexpected(JsonFault::NotJson);
    BoundedBuilder builder(bounds);
    if (!json::sax_parse(text.data(), text.data() + text.size(), &builder))
        return std::unexpected(builder.fault());
    return std::move(builder.value());
}

std::size_t json_memory_of(const json& value) {
    std::size_t total = 0;
    std::vector<const json*> pending{&value};
    while (!pending.empty()) {
        const json* next = pending.back();
        pending.pop_back();
        total += own_memory(*next);
        if (next->is_array()) {
            for (const json& element : *next)
                pending.push_back(&element);
        } else if (next->is_object()) {
            for (const auto& [key, member] : next->get_ref<const json::object_t&>()) {
                total += json_member_memory(key);
                pending.push_back(&member);
            }
        }
    }
    return total;
}

std::size_t json_member_memory(const std::string& key) {
    return member_node_block + text_block(key.size());
}

} // namespace zs
