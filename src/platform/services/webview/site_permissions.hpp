#pragma once
// What the user answered when a page asked for notifications, the microphone or the camera, remembered
// per origin in one JSON file so the question is asked once. Safe from any thread.

#include "platform/core/error.hpp"

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

enum class SitePermission { Notifications, Microphone, Camera };

std::string_view site_permission_key(SitePermission permission);

class SitePermissions {
public:
    // Reads the file; a missing or unreadable file, or one that is not a JSON object, is an empty record
    // (its content is replaced by the next answer).
    explicit SitePermissions(std::filesystem::path file);

    // The remembered answer, if any.
    std::optional<bool> decision(std::string_view origin, SitePermission permission) const;
    // Records an answer and writes the file (creating its directory).
    Result<void> remember(const std::string& origin, SitePermission permission, bool allowed);
    // Records one answer for every origin and permission given, and writes the file once.
    Result<void> remember(std::span<const std::string> origins, std::span<const SitePermission> permissions,
                          bool allowed);
    // Origins with the given remembered answer.
    std::vector<std::string> origins(SitePermission permission, bool allowed) const;

private:
    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    nlohmann::json m_answers = nlohmann::json::object();
};

} // namespace zs
