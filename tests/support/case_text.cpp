/*
 * Turns free text into valid test names and raw bytes into printable text. Both test_name
 * overloads share one helper and differ when it leaves nothing: one answers "Empty", the other the
 * bare index.
 */
#include "support/case_text.hpp"

#include <fmt/format.h>

namespace zs::testing {

namespace {

bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The letters and digits of `text` joined by "_"; empty when it has none.
std::string letters_and_digits(std::string_view text) {
    std::string name;
    bool gap = false;
    for (char c : text) {
        if (!is_name_char(c)) {
            gap = true;
            continue;
        }
        // The underscore is written only once another kept character follows, so none ends the
        // name, and the empty check keeps one from starting it: " a--b!" gives "a_b".
        if (gap && !name.empty())
            name += '_';
        gap = false;
        name += c;
    }
    return name;
}

} // namespace

std::string test_name(std::string_view text) {
    std::string name = letters_and_digits(text);
    return name.empty() ? "Empty" : name;
}

std::string test_name(std::size_t index, std::string_view text) {
    const std::string name = letters_and_digits(text);
    return name.empty() ? std::to_string(index) : fmt::format("{}_{}", index, name);
}

std::string escaped(std::string_view bytes, std::size_t limit) {
    std::string text = "\"";
    for (char c : bytes.substr(0, limit)) {
        // Unsigned, so that 0xE9 prints as \xE9 and not as a negative number.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\')
            text += fmt::format("\\x{:02X}", byte);
        else
            text += c;
    }
    text += '"';
    if (bytes.size() > limit)
        text += fmt::format(" (cut; {} bytes in all)", bytes.size());
    return text;
}

} // namespace zs::testing
