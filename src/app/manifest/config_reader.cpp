/*
 * Loads embedded JSON and checks its shape while it is read. load_config_json parses the text
 * first and fills in placeholders afterwards, and ObjectReader then hands out typed values and
 * remembers which keys were asked for. Callers must read all the keys they accept before calling
 * finish, which rejects the rest. Errors go through panic with a path built up by where, such as
 * "config/program.json.commands[2]".
 */
#include "app/manifest/config_reader.hpp"

#include "app/manifest/hosts.hpp"
#include "config/embedded_files.hpp"
#include "platform/app/manifest.hpp"

#include <array>
#include <fmt/format.h>
#include <utility>

namespace app::manifest {

// Does not return, which is why value-returning functions here can end in a call to it.
void panic(std::string message) {
    throw zs::ManifestPanic(std::move(message));
}

namespace {

std::string_view file_text(std::string_view name) {
    auto bytes = config::embedded_file(name);
    if (!bytes)
        panic(fmt::format("config/{}: not compiled in", name));
    return {reinterpret_cast<const char*>(bytes->data()), bytes->size()};
}

// The updater's verification key: a 114-byte text of two 56-character lines, sent base64-encoded.
std::string updater_public_key() {
    // The size is tested first, so indexes 56 and 113 exist when they are read: 56 characters, a
    // newline, 56 more and a final newline make 114. The line breaks are part of what gets
    // encoded.
    std::string_view text = file_text("updater.pub");
    if (text.size() != 114 || text[56] != '\n' || text[113] != '\n')
        panic("config/updater.pub: not two lines of 56 characters");
    return base64_encode(text);
}

std::string placeholder_value(std::string_view name, std::string_view file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> host_names{{
        {"app_host", hosts::app},
        {"site_host", hosts::site},
        {"dev_host", hosts::dev},
        {"font_stylesheets_host", hosts::font_stylesheets},
        {"font_files_host", hosts::font_files},
        {"ai_primary_host", hosts::ai_primary},
        {"ai_secondary_host", hosts::ai_secondary},
        {"document_viewer_host", hosts::document_viewer},
    }};
    for (auto [key, value] : host_names)
        if (key == name)
            return std::string(value);
    if (name == "updater_public_key")
        return updater_public_key();
    panic(fmt::format("config/{}: unknown placeholder ${{{}}}", file, name));
}

// Copies the text between placeholders and continues after each closing brace, so inserted values
// are not scanned again. In "a${dev_host}b" the opening is at 1 and the brace at 11, giving a name
// of 11 - 1 - 2 = 8 characters and a restart at 12.
std::string expand(std::string_view text, std::string_view file) {
    std::string out;
    for (std::size_t pos = 0;;) {
        auto open = text.find("${", pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        auto close = text.find('}', open);
        if (close == std::string_view::npos)
            panic(fmt::format("config/{}: unterminated placeholder in \"{}\"", file, text));
        out.append(text.substr(pos, open - pos));
        out += placeholder_value(text.substr(open + 2, close - open - 2), file);
        pos = close + 1;
    }
}

// Walks arrays and objects down to their strings. Object keys are left as written, and numbers,
// booleans and null pass through unchanged.
void expand_all(nlohmann::json& value, std::string_view file) {
    if (value.is_string())
        value = expand(value.get_ref<const std::string&>(), file);
    else if (value.is_structured())
        for (auto& child : value)
            expand_all(child, file);
}

} // namespace

nlohmann::json load_config_json(std::string_view name) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(file_text(name));
    } catch (const nlohmann::json::parse_error& e) {
        panic(fmt::format("config/{}: {}", name, e.what()));
    }
    // Expanding after parsing means that a quote or backslash in an inserted value cannot change
    // the JSON structure.
    expand_all(value, name);
    return value;
}

// Packs three bytes into 24 bits and emits them as four 6-bit indexes, with '=' for the missing
// bytes of a short last group. The single byte "M" (77) gives indexes 19 and 16, hence "TQ==".
std::string base64_encode(std::string_view bytes) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended into
        // the other bits of the chunk.
        std::uint32_t chunk = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            chunk |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            chunk |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[chunk >> 18 & 63];
        out += alphabet[chunk >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[chunk >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
    }
    return out;
}

// Only a reference to the JSON is kept, so the value must outlive the reader; passing a temporary
// would leave it dangling.
ObjectReader::ObjectReader(const nlohmann::json& value, std::string where)
    : m_value(value), m_where(std::move(where)) {
    if (!m_value.is_object())
        panic(fmt::format("{}: expected an object", m_where));
}

// Marks the key as read, which the other getters rely on by coming through here. A key holding
// null counts as present and yields a pointer to that null.
const nlohmann::json* ObjectReader::optional(std::string_view key) {
    auto it = m_value.find(key);
    if (it == m_value.end())
        return nullptr;
    m_read.emplace(key);
    return &*it;
}

const nlohmann::json& ObjectReader::required(std::string_view key) {
    if (const auto* value = optional(key))
        return *value;
    panic(fmt::format("{}: missing", where(key)));
}

std::string ObjectReader::string(std::string_view key) {
    return as_string(required(key), where(key));
}

bool ObjectReader::boolean(std::string_view key) {
    const auto& value = required(key);
    if (!value.is_boolean())
        panic(fmt::format("{}: expected true or false", where(key)));
    return value.get<bool>();
}

// Integers are accepted too and converted to double.
double ObjectReader::number(std::string_view key) {
    const auto& value = required(key);
    if (!value.is_number())
        panic(fmt::format("{}: expected a number", where(key)));
    return value.get<double>();
}

std::vector<std::string> ObjectReader::strings(std::string_view key) {
    return as_strings(required(key), where(key));
}

// The child tracks its own keys, so it needs its own finish call; the parent's check covers just
// the key that holds the object.
ObjectReader ObjectReader::object(std::string_view key) {
    return ObjectReader(required(key), where(key));
}

void ObjectReader::finish() const {
    for (const auto& [key, value] : m_value.items())
        if (!m_read.contains(key))
            panic(fmt::format("{}: unknown key", where(key)));
}

std::string as_string(const nlohmann::json& value, const std::string& where) {
    if (!value.is_string())
        panic(fmt::format("{}: expected a string", where));
    return value.get<std::string>();
}

std::vector<std::string> as_strings(const nlohmann::json& value, const std::string& where) {
    if (!value.is_array())
        panic(fmt::format("{}: expected an array of strings", where));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < value.size(); ++i)
        out.push_back(as_string(value[i], fmt::format("{}[{}]", where, i)));
    return out;
}

} // namespace app::manifest
