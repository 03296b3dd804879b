#pragma once
// The example blocks of docs/page-api.md: how they are read (at build time, by page_api_table, into a table
// the test compiles in) and how an expected answer is matched.

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zs::gui {

// One example as the generated table holds it.
struct PageApiExample {
    int line;             // the opening fence's line in the document
    const char* heading;  // the heading it stands under
    const char* window;   // the window it runs in
    const char* code;     // the async function body, its last statement returned
    const char* call_key; // the key the last statement invokes, if it names one literally
    bool throws;          // whether the outcome is a rejection
    const char* outcome;  // the outcome line as written
};

inline constexpr const char* kPageApiDocumentName = "docs/page-api.md";

// "docs/page-api.md:<line> (under "<heading>", window "<label>")".
std::string where(const PageApiExample& example);
// gtest names a parameter by this in its listings and failures.
void PrintTo(const PageApiExample& example, std::ostream* out);

struct Example {
    int line = 0;
    std::string heading;
    std::string window = "main";
    std::string code;
    std::string call_key;
    bool throws = false;
    std::string outcome;
    nlohmann::ordered_json expected;
};

struct Document {
    std::vector<Example> examples;
    std::vector<std::string> faults; // "<line>: <what is wrong>" for every malformed example block
};

// Every example block of a markdown text: fenced with the info string "js example" and an optional
// "window=<label>". A fence whose info string mentions "example" in any other way is a fault, so a block
// cannot drop out of the run unseen.
Document parse_document(const std::string& text);

// The pattern an expected answer's text stands for; none when it is not JSON once its placeholders
// (outside strings) are taken for values.
std::optional<nlohmann::ordered_json> parse_pattern(std::string_view text);

// The expected outcome of an outcome line ("// => <pattern>" or "// throws <JSON string>"), or none.
std::optional<nlohmann::ordered_json> parse_outcome(std::string_view outcome);

// The matching rule the document states: the same JSON, members in the same order; a placeholder matches
// any value of its type.
bool matches(const nlohmann::ordered_json& pattern, const nlohmann::ordered_json& actual);

} // namespace zs::gui
