#include "page_api_examples.hpp"

#include <algorithm>
#include <sstream>

namespace zs::gui {

namespace {

using nlohmann::ordered_json;

// The placeholders an expected answer may hold instead of a value; in the parsed pattern each is a string
// that no answer can hold, as it starts with a NUL.
struct Placeholder {
    std::string_view text;
    std::string marker;
    bool (*accepts)(const ordered_json&);
};
const std::vector<Placeholder>& placeholders() {
    static const std::vector<Placeholder> all{
        {"<number>", std::string("\0number", 7), [](const ordered_json& v) { return v.is_number(); }},
        {"<string>", std::string("\0string", 7), [](const ordered_json& v) { return v.is_string(); }},
        {"<boolean>", std::string("\0boolean", 8), [](const ordered_json& v) { return v.is_boolean(); }},
    };
    return all;
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == text.npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// The key of `invoke('<key>'` or `invoke("<key>"` in a line, or "".
std::string invoked_key(std::string_view line) {
    for (auto at = line.find("invoke("); at != line.npos; at = line.find("invoke(", at + 1)) {
        std::size_t i = at + 7;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size() || (line[i] != '\'' && line[i] != '"'))
            continue;
        const char quote = line[i];
        const auto end = line.find_first_of("'\"", i + 1);
        if (end != line.npos && line[end] == quote)
            return std::string(line.substr(i + 1, end - i - 1));
    }
    return {};
}

// Turns one example block's lines into an example, or says what is wrong with it.
std::optional<std::string> read_block(const std::vector<std::string>& body, Example& example) {
    std::vector<std::string> lines = body;
    while (!lines.empty() && trim(lines.back()).empty())
        lines.pop_back();
    if (lines.empty())
        return "the block is empty";
    const std::string outcome = trim(lines.back());
    lines.pop_back();
    example.outcome = outcome;
    if (outcome.starts_with("// => ")) {
        auto pattern = parse_pattern(outcome.substr(6));
        if (!pattern)
            return "the expected answer is not JSON: " + outcome;
        example.expected = std::move(*pattern);
    } else if (outcome.starts_with("// throws ")) {
        auto message = ordered_json::parse(outcome.substr(10), nullptr, false);
        if (message.is_discarded() || !message.is_string())
            return "the expected rejection is not one JSON string: " + outcome;
        example.throws = true;
        example.expected = std::move(message);
    } else {
        return "the last line is no outcome (\"// => <JSON>\" or \"// throws \"<message>\"\"): " + outcome;
    }
    for (const std::string& line : lines)
        if (trim(line).starts_with("// =>") || trim(line).starts_with("// throws"))
            return "an outcome line before the last line";
    auto last = std::find_if(lines.rbegin(), lines.rend(),
                             [](const std::string& line) { return line.starts_with("await "); });
    if (last == lines.rend())
        return "no line starts with \"await \"";
    const auto statement = last.base() - 1;
    std::string code;
    for (auto line = lines.begin(); line != lines.end(); ++line)
        code += (line == statement ? "return " : "") + *line + "\n";
    example.code = std::move(code);
    example.call_key = invoked_key(*statement);
    return std::nullopt;
}

} // namespace

std::string where(const PageApiExample& example) {
    return std::string(kPageApiDocumentName) + ":" + std::to_string(example.line) + " (under \"" +
           example.heading + "\", window \"" + example.window + "\")";
}

void PrintTo(const PageApiExample& example, std::ostream* out) {
    *out << where(example);
}

std::optional<ordered_json> parse_pattern(std::string_view text) {
    std::string json;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            json += c;
            if (c == '\\' && i + 1 < text.size())
                json += text[++i];
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        auto found = std::find_if(placeholders().begin(), placeholders().end(),
                                  [&](const Placeholder& p) { return text.substr(i).starts_with(p.text); });
        if (found != placeholders().end()) {
            json += ordered_json(found->marker).dump();
            i += found->text.size() - 1;
            continue;
        }
        json += c;
    }
    auto pattern = ordered_json::parse(json, nullptr, false);
    if (pattern.is_discarded())
        return std::nullopt;
    return pattern;
}

std::optional<ordered_json> parse_outcome(std::string_view outcome) {
    Example example;
    if (read_block({"await f()", std::string(outcome)}, example))
        return std::nullopt;
    return example.expected;
}

bool matches(const ordered_json& pattern, const ordered_json& actual) {
    if (pattern.is_string()) {
        for (const Placeholder& placeholder : placeholders())
            if (pattern.get_ref<const std::string&>() == placeholder.marker)
                return placeholder.accepts(actual);
    }
    if (pattern.is_object()) {
        if (!actual.is_object() || actual.size() != pattern.size())
            return false;
        return std::equal(pattern.items().begin(), pattern.items().end(), actual.items().begin(),
                          [](const auto& want, const auto& got) {
                              return want.key() == got.key() && matches(want.value(), got.value());
                          });
    }
    if (pattern.is_array()) {
        if (!actual.is_array() || actual.size() != pattern.size())
            return false;
        return std::equal(
            pattern.begin(), pattern.end(), actual.begin(),
            [](const ordered_json& want, const ordered_json& got) { return matches(want, got); });
    }
    // Numbers compare by value whatever their kind (2 is 2.0); values of different types never match.
    return pattern == actual;
}

Document parse_document(const std::string& text) {
    Document document;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    std::string heading = "(top)";
    while (std::getline(in, line)) {
        ++number;
        if (line.starts_with("#")) {
            heading = trim(line.substr(line.find_first_not_of('#')));
            continue;
        }
        if (!line.starts_with("```"))
            continue;
        const int opened = number;
        const std::vector<std::string> info = words(line.substr(3));
        std::vector<std::string> body;
        bool closed = false;
        while (std::getline(in, line)) {
            ++number;
            if (trim(line) == "```") {
                closed = true;
                break;
            }
            body.push_back(line);
        }
        auto fault = [&](const std::string& what) {
            document.faults.push_back(std::to_string(opened) + ": " + what);
        };
        const bool mentions_example = std::any_of(info.begin(), info.end(), [](const std::string& word) {
            return word.find("example") != std::string::npos;
        });
        if (!closed) {
            fault("the block is never closed");
            break;
        }
        if (!mentions_example)
            continue;
        if (info.size() < 2 || info[0] != "js" || info[1] != "example") {
            fault("the info string is not \"js example [window=<label>]\"");
            continue;
        }
        Example example;
        example.line = opened;
        example.heading = heading;
        bool attributes_ok = true;
        for (std::size_t i = 2; i < info.size(); ++i) {
            if (info[i].starts_with("window=") && info[i].size() > 7 && i == 2) {
                example.window = info[i].substr(7);
            } else {
                fault("unknown attribute \"" + info[i] + "\"");
                attributes_ok = false;
            }
        }
        if (!attributes_ok)
            continue;
        if (auto problem = read_block(body, example))
            fault(*problem);
        else
            document.examples.push_back(std::move(example));
    }
    return document;
}

} // namespace zs::gui
