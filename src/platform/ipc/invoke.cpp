#include "platform/ipc/invoke.hpp"

#include <atomic>
#include <string>
#include <utility>

namespace zs {

namespace {

using nlohmann::json;

std::string serialise(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// What a decoded value holds on the heap. Each block is counted with about what the allocator keeps beside
// it; a string's text gets a block of its own once it outgrows the string's inner buffer.
constexpr std::size_t block(std::size_t bytes) {
    return bytes + 16;
}
std::size_t text_block(const json::string_t& text) {
    static const std::size_t inner_capacity = json::string_t().capacity();
    return text.capacity() > inner_capacity ? block(text.capacity() + 1) : 0;
}
// An array's block and the block its elements live in.
constexpr std::size_t array_blocks = block(sizeof(json::array_t)) + block(0);
constexpr std::size_t object_block = block(sizeof(json::object_t));
// A member of an object is a tree node: three links and a colour before the key and value.
constexpr std::size_t member_node_block = block(4 * sizeof(void*) + sizeof(json::object_t::value_type));

// Builds the arguments from the JSON reader's events as the library's own builder does (the last of
// duplicate keys wins), counting what the value holds: each value's slot, each string, array, object and
// member's blocks. The spare room of arrays' element blocks is left out: with it, and the old block while
// one is replaced, the value holds at most about twice what is counted.
class ArgumentsBuilder {
public:
    enum class Fault { NotJson, TooDeep, TooLarge };

    json& value() { return m_root; }
    Fault fault() const { return m_fault; }

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(json::number_integer_t value) { return put(value); }
    bool number_unsigned(json::number_unsigned_t value) { return put(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
    // The reader's buffer is taken over as it is, spare capacity and all, so that is what is counted.
    bool string(json::string_t& value) {
        return spend(block(sizeof(json::string_t)) + text_block(value)) && put(std::move(value));
    }
    // Only binary formats carry binary values; JSON text has none.
    bool binary(json::binary_t&) { return fail(Fault::NotJson); }

    bool start_object(std::size_t) { return open(json::value_t::object, object_block); }
    bool start_array(std::size_t) { return open(json::value_t::array, array_blocks); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        if (!spend(member_node_block + text_block(name)))
            return false;
        // The member's value is counted when it arrives.
        m_member = &(*m_open.back())[std::move(name)];
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const json::exception&) { return fail(Fault::NotJson); }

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
        if (m_open.size() == max_arguments_depth)
            return fail(Fault::TooDeep);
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
        if (bytes > max_decoded_arguments_bytes - m_spent)
            return fail(Fault::TooLarge);
        m_spent += bytes;
        return true;
    }

    bool fail(Fault fault) {
        m_fault = fault;
        return false;
    }

    json m_root;
    std::vector<json*> m_open;
    json* m_member = nullptr;
    json* m_last = nullptr;
    std::size_t m_spent = 0;
    Fault m_fault = Fault::NotJson;
};

} // namespace

Result<json> decode_arguments(std::string_view command, std::string_view text) {
    auto refuse = [&](std::string_view why) {
        return fail_message("Command " + std::string(command) + ": arguments " + std::string(why));
    };
    if (text.size() > max_arguments_bytes)
        return refuse("larger than " + std::to_string(max_arguments_bytes) + " bytes");
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != text.npos)
        return refuse("are not valid JSON");

    ArgumentsBuilder builder;
    if (json::sax_parse(text.data(), text.data() + text.size(), &builder))
        return std::move(builder.value());
    switch (builder.fault()) {
    case ArgumentsBuilder::Fault::TooDeep:
        return refuse("nested deeper than " + std::to_string(max_arguments_depth) + " levels");
    case ArgumentsBuilder::Fault::TooLarge:
        return refuse("take more than " + std::to_string(max_decoded_arguments_bytes) +
                      " bytes once decoded");
    case ArgumentsBuilder::Fault::NotJson:
        break;
    }
    return refuse("are not valid JSON");
}

InvokeResponse InvokeResponse::success(const nlohmann::json& value) {
    return {true, serialise(value)};
}

InvokeResponse InvokeResponse::error(std::string_view message) {
    return {false, serialise(nlohmann::json(message))};
}

struct Resolver::State {
    Sink sink;
    std::atomic<bool> answered{false};
};

Resolver::Resolver(Sink sink) : m_state(std::make_shared<State>()) {
    m_state->sink = std::move(sink);
}

void Resolver::respond(InvokeResponse response) const {
    if (!m_state || m_state->answered.exchange(true))
        return;
    if (m_state->sink)
        m_state->sink(std::move(response));
}

bool Resolver::answered() const {
    return m_state && m_state->answered.load();
}

} // namespace zs
