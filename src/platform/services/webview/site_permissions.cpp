/*
 * Keeps yes-or-no answers per origin in a JSON object, loaded once at construction and served from
 * memory afterwards. Lookups take the mutex and read that object; recording changes it under the
 * same mutex and then writes the whole record to disk. Loading admits only boolean answers and
 * recording stores only booleans, which is why lookups convert without checking the type.
 */
#include "platform/services/webview/site_permissions.hpp"

#include "platform/fs/fs.hpp"

namespace zs {

// These texts are the keys in the saved file, so changing one would orphan the answers already
// stored under it.
std::string_view site_permission_key(SitePermission permission) {
    switch (permission) {
    case SitePermission::Notifications:
        return "notifications";
    case SitePermission::Microphone:
        return "microphone";
    case SitePermission::Camera:
        return "camera";
    }
    return "unknown";
}

SitePermissions::SitePermissions(std::filesystem::path file) : m_file(std::move(file)) {
    // A few answers per site: a file over 1 MiB, or one that is not a regular file, counts as unreadable.
    auto content = fs::read_file(m_file, 1024 * 1024);
    if (!content)
        return;
    // With exceptions off, a syntax error yields a discarded value, which is not an object and so
    // ends at the early return below.
    auto parsed = nlohmann::json::parse(*content, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object())
        return;
    // Keep only well-formed entries: origin -> {permission: bool}.
    for (auto& [origin, answers] : parsed.items()) {
        if (!answers.is_object())
            continue;
        for (auto& [key, allowed] : answers.items())
            if (allowed.is_boolean())
                m_answers[origin][key] = allowed;
    }
}

std::optional<bool> SitePermissions::decision(std::string_view origin, SitePermission permission) const {
    std::lock_guard lock(m_mutex);
    auto site = m_answers.find(origin);
    if (site == m_answers.end())
        return std::nullopt;
    auto answer = site->find(site_permission_key(permission));
    if (answer == site->end())
        return std::nullopt;
    return answer->get<bool>();
}

Result<void> SitePermissions::remember(const std::string& origin, SitePermission permission, bool allowed) {
    return remember({&origin, 1}, {&permission, 1}, allowed);
}

Result<void> SitePermissions::remember(std::span<const std::string> origins,
                                       std::span<const SitePermission> permissions, bool allowed) {
    std::string content;
    {
        std::lock_guard lock(m_mutex);
        for (const std::string& origin : origins)
            for (SitePermission permission : permissions)
                m_answers[origin][std::string(site_permission_key(permission))] = allowed;
        content = m_answers.dump(2);
    }
    // Memory already holds the new answer here, so lookups use it even when a failure to save is
    // returned.
    if (auto created = fs::create_dir_all(m_file.parent_path()); !created)
        return created;
    return fs::write_file_atomic(m_file, content);
}

std::vector<std::string> SitePermissions::origins(SitePermission permission, bool allowed) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> found;
    const std::string key(site_permission_key(permission));
    for (auto& [origin, answers] : m_answers.items()) {
        // An origin with no answer for this kind appears in neither the allowed nor the denied
        // list.
        auto answer = answers.find(key);
        if (answer != answers.end() && answer->get<bool>() == allowed)
            found.push_back(origin);
    }
    return found;
}

} // namespace zs
