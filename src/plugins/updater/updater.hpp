#pragma once
// The updater's work behind its four page commands: check the feed for an update, download the offered
// archive to a private file, and install it, verified, into the per-user install. Nothing downloaded is
// run or unpacked before its signature has verified against the compiled-in key.
//
// Threads: every method is safe from any thread and blocks until done (the commands run on the task
// pool). One download or install runs at a time; another asked for meanwhile is refused.

#include "platform/core/error.hpp"
#include "platform/core/semver.hpp"
#include "platform/core/unique_fd.hpp"
#include "plugins/updater/http_client.hpp"
#include "plugins/updater/install.hpp"
#include "plugins/updater/minisign.hpp"
#include "plugins/updater/release.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zs::plugins::updater {

// The architecture as the feed's address names it: "x86_64", "aarch64", ...
std::string_view host_arch();

// `endpoint` with {{target}}, {{arch}} and {{current_version}} filled in.
std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version);

struct UpdaterOptions {
    std::vector<std::string> endpoints; // tried in order until one answers
    PublicKey key;
    SemVer current_version;
    std::string target = "linux";
    std::string arch = std::string(host_arch());
    HttpOptions http = {};
    std::chrono::seconds check_timeout{60};
    std::chrono::seconds download_timeout{3600};
    std::uint64_t max_archive_bytes = std::uint64_t{512} << 20;
    // Downloads go to <cache_dir>/updates; none when the cache directory is unknown.
    std::optional<std::filesystem::path> cache_dir = std::nullopt;
    InstallLocation location = {};
    InstallOptions install = {};
};

class Updater {
public:
    explicit Updater(UpdaterOptions options) : m_options(std::move(options)) {}

    // Asks the feed; the update it offers is remembered for download. A check that offers nothing, or
    // fails, leaves nothing to download.
    Result<std::optional<Release>> check();
    // Downloads the update the last check offered.
    Result<void> download(const ProgressHandler& progress = {}, std::stop_token stop = {});
    // Verifies and installs the downloaded update; the download is used up either way.
    Result<void> install();
    // Refuses at once where install would; then download and install.
    Result<void> download_and_install(const ProgressHandler& progress = {}, std::stop_token stop = {});

    const UpdaterOptions& options() const { return m_options; }

private:
    struct Downloaded {
        Release release;
        UniqueFd file; // unlinked: nothing is left behind when the program ends
    };
    class Busy;

    Result<void> download_now(const ProgressHandler& progress, std::stop_token stop);
    Result<void> install_now();
    Result<UniqueFd> private_file() const;

    const UpdaterOptions m_options;
    std::mutex m_mutex;
    std::optional<Release> m_offered;
    std::optional<Downloaded> m_downloaded;
    std::atomic<bool> m_busy{false};
};

} // namespace zs::plugins::updater
