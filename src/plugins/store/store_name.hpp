#pragma once
// The names a page may give a store: a plain file name directly in the application data directory, of a
// JSON file that the program's stored-data clearing removes.

#include <optional>
#include <string>
#include <string_view>

namespace zs::plugins::store {

// What is wrong with `name` as a store's name, worded to follow "argument 'path' ", or none for a good
// name: 1 to 255 bytes ending in ".json", no '/', no control character, not beginning with '.' (no hidden
// files, and so never the name of a temporary file of a save).
std::optional<std::string> store_name_problem(std::string_view name);

} // namespace zs::plugins::store
