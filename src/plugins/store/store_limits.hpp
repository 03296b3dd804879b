#pragma once
// How much the key-value stores may hold. A store lives in memory while loaded and in one file; both are
// bounded, and so is the number of stores loaded at once, so no page can make the program hold or write
// without end.

#include <chrono>
#include <cstddef>

namespace zs::plugins::store {

// The longest store name: one file name.
inline constexpr std::size_t max_name_bytes = 255;
// The longest saved text of one store; a larger file is not loaded.
inline constexpr std::size_t max_store_bytes = std::size_t{8} << 20;
// The deepest nesting in a store's file, the store's own object being one level; as deep as anything a
// page can set (the bridge passes 128 levels of arguments, the value sits one below their top).
inline constexpr std::size_t max_store_depth = 128;
// How many stores may be loaded at once; they stay loaded until the program ends.
inline constexpr std::size_t max_loaded_stores = 32;
// What all loaded stores may hold in memory together, counted as the bridge counts decoded arguments.
inline constexpr std::size_t max_stores_memory = std::size_t{64} << 20;
// The wait of an automatic save after a change when the page asks for one with `true`, and the longest
// wait it may ask for.
inline constexpr std::chrono::milliseconds default_auto_save_delay{100};
inline constexpr std::chrono::milliseconds max_auto_save_delay{60000};

} // namespace zs::plugins::store
