/*
 * Turns the plugin's settings into one shared Updater and registers the commands that drive it.
 * init() validates the settings, parses the key and the running version, locates the cache and
 * install directories, builds the updater and only then adds the commands, whose handlers share
 * ownership of it. A handler answers through the call's resolver: null when there is nothing to
 * report, JSON for an offered release, the error's message for a failure. For a per-user install,
 * init() finally spawns a task that runs note_started().
 */
#include "plugins/updater/updater_plugin.hpp"

#include "platform/core/logger.hpp"
#include "plugins/updater/page_download.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace zs::plugins {

namespace {

using updater::Updater;

// The check's answer, members in the documented order.
std::string check_answer(const updater::Release& release, const SemVer& current) {
    // ordered_json keeps the order of insertion; the plain json type would sort the members by
    // name.
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["version"] = release.version.to_string();
    answer["current_version"] = current.to_string();
    // A missing date is written as null, so the member is present in every answer.
    answer["date"] = release.date ? nlohmann::ordered_json(*release.date) : nlohmann::ordered_json(nullptr);
    answer["notes"] = release.notes;
    // dump throws on invalid UTF-8 by default. The notes and date come from the feed, so bad bytes
    // are replaced instead; -1 keeps the output on one line.
    return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void answer(const Resolver& resolver, const Result<void>& result) {
    if (result)
        resolver.resolve(nullptr);
    else
        resolver.reject(result.error().message());
}

// The error_code overload keeps a failed read from throwing; the result is then an empty path.
std::filesystem::path running_program() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

} // namespace

Result<void> UpdaterPlugin::init(const PluginContext& context) {
    const nlohmann::json& settings = context.settings;
    // Not an error: init succeeds, no command is added and updater() stays null.
    if (settings.is_null())
        return {};
    // find on a JSON value that is not an object returns end(), so looking up before the is_object
    // test below does no harm.
    const auto endpoints = settings.find("endpoints");
    const auto pubkey = settings.find("pubkey");
    if (!settings.is_object() || endpoints == settings.end() || !endpoints->is_array() ||
        pubkey == settings.end() || !pubkey->is_string())
        return fail_message("updater settings need an `endpoints` array and a `pubkey` string");
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string() || !endpoint.get_ref<const std::string&>().starts_with("https://"))
            return fail_message("updater endpoints must be https addresses");
        m_endpoints.push_back(endpoint.get<std::string>());
    }
    m_pubkey = pubkey->get<std::string>();

    // A copy, so that a key taken from the environment in a development build leaves pubkey()
    // reporting the one from the settings.
    std::string key_text = m_pubkey;
    updater::HttpOptions http = m_options.http;
#ifdef ZS_DEV_CAPABILITY
    // Tests of the running program point it at their own key and trust anchor. Release builds know
    // neither variable.
    if (const char* test_key = std::getenv("ZS_TEST_UPDATER_PUBKEY"); test_key && *test_key)
        key_text = test_key;
    if (const char* test_anchor = std::getenv("ZS_TEST_UPDATER_CA"); test_anchor && *test_anchor)
        http.trust_anchor = test_anchor;
#endif
    auto key = updater::PublicKey::parse_base64(key_text);
    if (!key)
        return fail_message("updater pubkey: " + key.error().message());
    auto current = SemVer::parse(m_options.current_version);
    if (!current)
        return fail_message("updater: the program's version: " + current.error().message());
    http.user_agent = "zelk-solen/" + current->to_string();

    const PathService& paths = context.app.path();
    const auto cache = paths.app_cache_dir();
    // The per-user install sits in the data home, beside the application data directory.
    const auto data = paths.app_data_dir();
    const updater::InstallLocation location = updater::locate_install(
        m_options.executable.value_or(running_program()),
        data ? data->parent_path() / updater::kInstallDirectory : std::filesystem::path());

    // Target, architecture and archive limit are not set here and keep their defaults: "linux",
    // host_arch() and 512 MiB.
    m_updater = std::make_shared<Updater>(updater::UpdaterOptions{
        .endpoints = m_endpoints,
        .key = *key,
        .current_version = *current,
        .http = std::move(http),
        .check_timeout = m_options.check_timeout,
        .download_timeout = m_options.download_timeout,
        .cache_dir = cache ? std::optional(*cache) : std::nullopt,
        .location = location,
        .install = m_options.install,
    });

    // The handlers capture this pointer rather than the plugin, so the updater lives as long as
    // any handler that may still use it.
    const std::shared_ptr<Updater> shared = m_updater;
    // One object serves both commands that download.
    const auto downloads = updater::PageDownloads::create(context.app);
    const Result<void> added[] = {
        context.commands.add(context.key("check"), CommandThread::Pool,
                             [shared](const CommandCall& call) {
                                 auto offered = shared->check();
                                 // Three outcomes: a failure rejects, no newer version resolves
                                 // with null, and an offer is sent as JSON that is already
                                 // serialized.
                                 if (!offered)
                                     call.resolver.reject(offered.error().message());
                                 else if (!*offered)
                                     call.resolver.resolve(nullptr);
                                 else
                                     call.resolver.respond(InvokeResponse::success_json(
                                         check_answer(**offered, shared->options().current_version)));
                             }),
        context.commands.add(
            context.key("download"), CommandThread::Pool,
            [shared, downloads](const CommandCall& call) {
                // run() supplies the progress handler and the stop token; the result it returns
                // settles the call.
                answer(call.resolver,
                       downloads->run(call.app, call.webview_label,
                                      [&](const updater::ProgressHandler& progress, std::stop_token stop) {
                                          return shared->download(progress, std::move(stop));
                                      }));
            }),
        context.commands.add(context.key("install"), CommandThread::Pool,
                             [shared](const CommandCall& call) { answer(call.resolver, shared->install()); }),
        context.commands.add(
            context.key("download_and_install"), CommandThread::Pool,
            [shared, downloads](const CommandCall& call) {
                answer(call.resolver,
                       downloads->run(call.app, call.webview_label,
                                      [&](const updater::ProgressHandler& progress, std::stop_token stop) {
                                          return shared->download_and_install(progress, std::move(stop));
                                      }));
            }),
    };
    // All the commands have been added by now; the first failure among them becomes the result of
    // init.
    for (const Result<void>& result : added)
        if (!result)
            return result;

    // The task gets its own copy of the location because it may outlive this call. A failure is
    // only logged: the plugin works without it.
    if (location.kind == updater::InstallLocation::Kind::PerUser)
        context.app.spawn([location] {
            if (auto noted = updater::note_started(location); !noted)
                log::warn("zs::updater",
                          "cannot tidy the install after an update: " + noted.error().message());
        });
    return {};
}

} // namespace zs::plugins
