#pragma once
// How the cases of a parameterised table show in GoogleTest's output: as valid test names, and, where a
// case holds raw bytes, as readable text when a failure prints it.

#include <cstddef>
#include <string>
#include <string_view>

namespace zs::testing {

// A GoogleTest name for the case `text` (only [A-Za-z0-9_] is allowed): its ASCII letters and digits, each
// run of anything else as one "_", none at either end; "Empty" when nothing is left.
std::string test_name(std::string_view text);
// For a table of bare values, which may read alike once made names: the case's position, then its name
// if it has one.
std::string test_name(std::size_t index, std::string_view text);

// `bytes` in double quotes, every byte outside printable ASCII, and the quote and backslash, written as
// \xNN; past `limit` bytes the rest is cut and counted.
std::string escaped(std::string_view bytes, std::size_t limit = 256);

} // namespace zs::testing
