// Build step: reads docs/page-api.md once and writes its example blocks, and the faults of the malformed
// ones, as a table for the page-api test to compile in, so the test lists its cases without reading or
// parsing the document. A malformed block does not stop the build: the test reports it.
//
// Usage: page_api_table <document> <output .inc>

#include "page_api_examples.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A C++ string literal of any bytes: printable ASCII as it is, everything else as an octal escape.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7f && c != '?') {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            out += escaped;
        }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: page_api_table <document> <output>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "page_api_table: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const zs::gui::Document document = zs::gui::parse_document(text.str());

    std::ostringstream table;
    table << "// Made by page_api_table from " << argv[1] << "; do not edit.\n"
          << "inline constexpr std::array<zs::gui::PageApiExample, " << document.examples.size()
          << "> kPageApiExamples{{\n";
    for (const zs::gui::Example& e : document.examples)
        table << "    {" << e.line << ", " << literal(e.heading) << ", " << literal(e.window) << ", "
              << literal(e.code) << ", " << literal(e.call_key) << ", " << (e.throws ? "true" : "false")
              << ", " << literal(e.outcome) << "},\n";
    table << "}};\n"
          << "inline constexpr std::array<const char*, " << document.faults.size() << "> kPageApiFaults{{\n";
    for (const std::string& fault : document.faults)
        table << "    " << literal(fault) << ",\n";
    table << "}};\n";

    // Written whole, so an interrupted build leaves no half table behind.
    const std::string output = argv[2];
    const std::string partial = output + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << table.str();
        if (!out.flush()) {
            std::fprintf(stderr, "page_api_table: cannot write %s\n", partial.c_str());
            return 1;
        }
    }
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "page_api_table: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
