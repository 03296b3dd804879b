/*
 * A release passes through three steps by way of two fields. check() leaves the feed's offer in
 * m_offered; download_now() copies it, fetches its archive into a nameless file and stores both in
 * m_downloaded; install_now() takes that out, verifies the signature and only then hands the file
 * to install_version(). The public methods for downloading and installing take the busy flag once
 * and then run these inner steps, which expect it to be held. m_mutex guards just the hand-overs
 * and is not held during network or file work.
 */
#include "plugins/updater/updater.hpp"

#include "platform/core/logger.hpp"
#include "platform/fs/fs.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace zs::plugins::updater {

namespace {

constexpr std::string_view kLogTarget = "zs::updater";

// The search resumes behind the inserted text, so a value that itself contains `from` is not
// expanded again. `from` must not be empty: it would match at every position and the loop would
// not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

// Taken for the length of one download or install.
class Updater::Busy {
public:
    // exchange sets the flag and reports its old value in one step, so when two threads race here
    // exactly one sees false and becomes the holder.
    explicit Busy(std::atomic<bool>& flag) : m_flag(flag), m_held(!flag.exchange(true)) {}
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    ~Busy() {
        // A refused Busy leaves the flag alone; clearing it would release the slot that the
        // running operation still holds.
        if (m_held)
            m_flag = false;
    }
    Result<void> check() const {
        if (!m_held)
            return fail_message("an update is being downloaded or installed already");
        return {};
    }

private:
    std::atomic<bool>& m_flag;
    bool m_held;
};

std::string_view host_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
#error "name this architecture for the update feed"
#endif
}

std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version) {
    std::string url(endpoint);
    // With "linux", "x86_64" and "1.2.0", the ending "/{{target}}/{{arch}}/{{current_version}}"
    // becomes "/linux/x86_64/1.2.0". A placeholder may occur several times or not at all.
    replace_all(url, "{{target}}", target);
    replace_all(url, "{{arch}}", arch);
    replace_all(url, "{{current_version}}", current_version);
    return url;
}

// The first endpoint that gives a usable answer decides, even if it offers nothing; only a failure
// moves on to the next one.
Result<std::optional<Release>> Updater::check() {
    const std::string current = m_options.current_version.to_string();
    const std::string platform = m_options.target + "-" + m_options.arch;
    std::optional<Error> last_failure;
    for (const std::string& endpoint : m_options.endpoints) {
        const HttpRequest request{
            .url = fill_endpoint(endpoint, m_options.target, m_options.arch, current),
            .max_bytes = max_description_bytes,
            .total_timeout = m_options.check_timeout,
            .source = "the update feed",
        };
        auto answer = fetch_text(request, m_options.http);
        // Starts as a success without an offer, which stands when the fetch succeeds but brings no
        // text.
        Result<std::optional<Release>> offered = std::nullopt;
        if (!answer)
            offered = fail(answer.error());
        else if (*answer)
            offered = offered_release(**answer, m_options.current_version, platform);
        if (!offered) {
            log::warn(kLogTarget, "checking for an update failed: " + offered.error().message());
            last_failure = offered.error();
            continue;
        }
        log::info(kLogTarget, *offered ? "the update feed offers version " + (*offered)->version.to_string()
                                       : std::string("the update feed offers no update"));
        // An empty offer is stored as well, so it replaces whatever an earlier check found.
        std::lock_guard lock(m_mutex);
        m_offered = *offered;
        return offered;
    }
    {
        // A download after a failed check must not fetch what an earlier check offered.
        std::lock_guard lock(m_mutex);
        m_offered.reset();
    }
    // When several endpoints fail, the caller gets the last error; the earlier ones are only in
    // the log. With no endpoints the loop never runs and the message below is returned.
    if (last_failure)
        return fail(*last_failure);
    return fail_message("the updater has no update feed");
}

Result<UniqueFd> Updater::private_file() const {
    if (!m_options.cache_dir)
        return fail(Error::unknown_path());
    const std::filesystem::path directory = *m_options.cache_dir / "updates";
    const auto cannot = [&](int error) {
        return fail_message(
            fmt::format("the update cannot be saved in {}: {}", directory.string(), os_error_text(error)));
    };
    if (auto made = fs::create_dir_all(*m_options.cache_dir); !made)
        return fail_message(
            fmt::format("the update cannot be saved in {}: {}", directory.string(), made.error().message()));
    // An existing entry is accepted here because the open below settles what it is: O_DIRECTORY
    // and O_NOFOLLOW make it fail for a plain file or a symlink.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        return cannot(errno);
    UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return cannot(errno);
    std::random_device random;
    // O_EXCL makes a clash of names an error instead of reusing a file, and openat ties the new
    // file to the directory just opened, even if the path is changed meanwhile.
    const std::string name = fmt::format("download-{:08x}{:08x}", random(), random());
    UniqueFd file(
        ::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        return cannot(errno);
    // Only this process holds it from now on; it goes with the descriptor.
    ::unlinkat(dir.get(), name.c_str(), 0);
    return file;
}

Result<void> Updater::download(const ProgressHandler& progress, std::stop_token stop) {
    Busy busy(m_busy);
    if (auto free = busy.check(); !free)
        return free;
    return download_now(progress, std::move(stop));
}

// The caller must hold the busy flag. The work is done on a copy of the offer, so a check that
// finishes meanwhile cannot pair this archive with another release's signature.
Result<void> Updater::download_now(const ProgressHandler& progress, std::stop_token stop) {
    std::optional<Release> offered;
    {
        std::lock_guard lock(m_mutex);
        offered = m_offered;
    }
    if (!offered)
        return fail_message("there is no update to download: check for one first");
    auto file = private_file();
    if (!file)
        return fail(file.error());
    const HttpRequest request{
        .url = offered->url,
        .max_bytes = m_options.max_archive_bytes,
        .total_timeout = m_options.download_timeout,
        .source = "the update download",
    };
    auto size = fetch_to_file(request, m_options.http, file->get(), progress, std::move(stop));
    if (!size) {
        log::warn(kLogTarget, "downloading the update failed: " + size.error().message());
        return fail(size.error());
    }
    log::info(kLogTarget,
              fmt::format("downloaded version {} ({} bytes)", offered->version.to_string(), *size));
    // Stored only once the whole archive has arrived: a failed download leaves an earlier one in
    // place, and a successful one replaces it and closes its file.
    std::lock_guard lock(m_mutex);
    m_downloaded = Downloaded{.release = std::move(*offered), .file = std::move(*file)};
    return {};
}

Result<void> Updater::install() {
    // Asked before the download is taken out, so a refusal here does not use it up.
    if (auto updatable = check_updatable(m_options.location); !updatable)
        return updatable;
    Busy busy(m_busy);
    if (auto free = busy.check(); !free)
        return free;
    return install_now();
}

Result<void> Updater::install_now() {
    std::optional<Downloaded> downloaded;
    {
        std::lock_guard lock(m_mutex);
        // Swapping with an empty optional takes the download out under the lock. However this
        // ends, it cannot be installed twice, and its file closes on return.
        downloaded.swap(m_downloaded);
    }
    if (!downloaded)
        return fail_message("there is no downloaded update to install: download it first");
    const std::string version = downloaded->release.version.to_string();
    // Nothing of the file is read for any other purpose before this.
    if (auto verified = verify_file(downloaded->file.get(), m_options.key, downloaded->release.signature);
        !verified) {
        log::warn(kLogTarget, fmt::format("version {} is refused: {}", version, verified.error().message()));
        return verified;
    }
    // The descriptor that was verified is the one passed on, not a path, so no other file can take
    // its place in between.
    auto installed = install_version(m_options.location, downloaded->file.get(), downloaded->release.version,
                                     m_options.install);
    if (!installed) {
        log::warn(kLogTarget,
                  fmt::format("version {} is not installed: {}", version, installed.error().message()));
        return fail(installed.error());
    }
    log::info(kLogTarget, *installed == InstallOutcome::Installed
                              ? fmt::format("version {} is installed and starts next time", version)
                              : fmt::format("version {} was installed already", version));
    return {};
}

Result<void> Updater::download_and_install(const ProgressHandler& progress, std::stop_token stop) {
    if (auto updatable = check_updatable(m_options.location); !updatable)
        return updatable;
    Busy busy(m_busy);
    if (auto free = busy.check(); !free)
        return free;
    // The inner steps are called because download() and install() would be refused by the flag
    // held here. Keeping it across both also stops another download from replacing the archive in
    // between.
    if (auto downloaded = download_now(progress, std::move(stop)); !downloaded)
        return downloaded;
    return install_now();
}

} // namespace zs::plugins::updater
