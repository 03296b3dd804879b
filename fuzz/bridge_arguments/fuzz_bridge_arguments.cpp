// Feeds arbitrary bytes to the decoder of a call's arguments. Beyond memory and undefined-behaviour faults
// it checks that the decoder accepts exactly the JSON texts a plain parse accepts, less those with a NUL
// byte or a leading byte-order mark and those nested too deep, and that it builds the same value.

#include "platform/ipc/invoke.hpp"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

namespace {

using nlohmann::json;

void require(bool condition) {
    if (!condition)
        std::abort();
}

// Only called on values the decoder accepted, so the recursion is shallow.
std::size_t depth(const json& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const json& element : value)
            deepest = std::max(deepest, depth(element));
    return value.is_structured() ? deepest + 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool lenient_only = text.starts_with("\xEF\xBB\xBF") || text.find('\0') != text.npos;
    auto decoded = zs::decode_arguments("k", text);
    if (!decoded) {
        const std::string& message = decoded.error().message();
        require(message.starts_with("Command k: arguments "));
        if (message == "Command k: arguments are not valid JSON")
            require(lenient_only || !json::accept(text));
        return 0;
    }
    require(!lenient_only);
    require(json::accept(text));
    require(*decoded == json::parse(text));
    require(depth(*decoded) <= zs::max_arguments_depth);
    return 0;
}
