#pragma once
// Reading the embedded configuration files strictly: every key must be known and of the right type, and
// anything else is a panic naming the file and the key. Only the manifest build uses this.

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace app::manifest {

// Ends the manifest build with zs::ManifestPanic.
[[noreturn]] void panic(std::string message);

// An embedded file as JSON, with every "${name}" in its strings replaced by the named compiled-in value
// (the host names of hosts.hpp and "updater_public_key"). A missing file or an unknown name is a panic.
nlohmann::json load_config_json(std::string_view name);

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

// One JSON object read key by key; finish() panics on any key that was not read.
class ObjectReader {
public:
    ObjectReader(const nlohmann::json& value, std::string where);

    const nlohmann::json& required(std::string_view key);
    const nlohmann::json* optional(std::string_view key);

    std::string string(std::string_view key);
    bool boolean(std::string_view key);
    double number(std::string_view key);
    std::vector<std::string> strings(std::string_view key);
    ObjectReader object(std::string_view key);

    std::string where(std::string_view key) const { return m_where + "." + std::string(key); }
    void finish() const;

private:
    const nlohmann::json& m_value;
    std::string m_where;
    std::set<std::string, std::less<>> m_read;
};

// Type checks for values reached other than through ObjectReader.
std::string as_string(const nlohmann::json& value, const std::string& where);
std::vector<std::string> as_strings(const nlohmann::json& value, const std::string& where);

} // namespace app::manifest
