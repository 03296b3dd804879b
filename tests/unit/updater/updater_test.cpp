// The updater end to end against an HTTPS feed on 127.0.0.1 (a test authority, a test signing key): no
// update, an update offered, downloaded with progress and installed so that the stable link starts it,
// and every refusal - at the feed, in the download, in verification or in the archive - leaving the
// install tree exactly as it was.

#include "https_server.hpp"
#include "plugins/updater/updater.hpp"
#include "support/run_command.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "updater_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using zs::SemVer;
using zs::plugins::updater::Updater;
using zs::plugins::updater::UpdaterOptions;
using zs::testing::TempDir;
using zs::testing::updater::answer;
using zs::testing::updater::HttpAnswer;
using zs::testing::updater::HttpsServer;
using zs::testing::updater::SigningKey;

// The updater fills in the placeholders; feed_path gives the same path already filled in, for
// instance ending in /1.0.0, and the two must be kept alike.
constexpr const char* kFeedPath = "/api/desktop/updates/{{target}}/{{arch}}/{{current_version}}";
constexpr const char* kArchivePath = "/files/zelk-solen-1.2.0.tar.gz";

// What the test's server answers, by path; set before the updater asks.
class Routes {
public:
    // Replaces an earlier answer for the same path. The lock allows this while the server is
    // running, as UpdaterLaterCheck does between two checks.
    void set(const std::string& path, HttpAnswer reply) {
        std::lock_guard lock(m_mutex);
        m_answers[path] = std::move(reply);
    }
    // Answers with a copy made under the lock, so a later set cannot change a reply in use. A path
    // nobody has set gets a 404.
    HttpAnswer operator()(const std::string& path) {
        std::lock_guard lock(m_mutex);
        auto found = m_answers.find(path);
        return found != m_answers.end() ? found->second : answer(404, "Not Found", "");
    }

private:
    std::mutex m_mutex;
    std::map<std::string, HttpAnswer> m_answers;
};

// Names a single platform, the one the test runs on. The signature file's text is base64-encoded
// as a whole to fit into one JSON string.
std::string description(const std::string& version, const std::string& url, const std::string& signature) {
    return nlohmann::json{
        {"version", version},
        {"notes", "Calls reconnect by themselves"},
        {"pub_date", "2026-11-02T10:00:00Z"},
        {"platforms",
         {{"linux-" + std::string(zs::plugins::updater::host_arch()),
           {{"url", url}, {"signature", zs::testing::updater::base64(signature)}}}}},
    }
        .dump();
}

// The feed offers 1.2.0 of a signed release archive to the installed, running 1.0.0.
class Updating : public ::testing::Test {
protected:
    Updating() {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            environment.set(name, nullptr);
    }

    // Not done in the constructor, because the certificate is the test's choice. The handler holds
    // its own shared pointer to the routes, which therefore live as long as it does.
    void start_server(HttpsServer::Certificate certificate = HttpsServer::Certificate::Host) {
        server = std::make_unique<HttpsServer>(
            [routes = routes](const std::string& path) { return (*routes)(path); }, certificate);
    }

    // The version in the path is the one asking, not the one on offer.
    std::string feed_path(const std::string& version = "1.0.0") const {
        return fmt::format("/api/desktop/updates/linux/{}/{}", zs::plugins::updater::host_arch(), version);
    }

    // The feed and the archive as a publisher would serve them.
    void publish(const std::string& bytes, const std::string& signature,
                 const std::string& version = "1.2.0") {
        // Only the feed's version follows the argument; the archive keeps its path and its content
        // whatever version is announced.
        routes->set(feed_path(), answer(200, "OK", description(version, server->url(kArchivePath), signature),
                                        "Content-Type: application/json\r\n"));
        routes->set(kArchivePath, answer(200, "OK", bytes, "Content-Type: application/gzip\r\n"));
    }

    // The install location is worked out afresh on each call from `executable`. The cache is a
    // directory apart from the data home, so a download does not show up in a snapshot of the
    // install. Both parse results are used unchecked, as their input is made here and known to be
    // well formed.
    UpdaterOptions options() const {
        return {
            .endpoints = {server->url(kFeedPath)},
            .key = *zs::plugins::updater::PublicKey::parse(key.public_text()),
            .current_version = *SemVer::parse("1.0.0"),
            .http = {.trust_anchor = zs::testing::updater::test_certificates().authority,
                     .io_timeout = std::chrono::seconds(10)},
            .cache_dir = cache.path(),
            .location = zs::plugins::updater::locate_install(executable, data / "zelk-solen"),
        };
    }

    // Goes through the stable link, so it tells which version a user would start.
    std::string started_version() const {
        return zs::testing::run_command({(data / "zelk-solen/current/bin/zelk-solen").string(), "--version"})
            .output;
    }

    zs::testing::ScopedEnvironment environment;
    const SigningKey key = SigningKey::generate();
    // A second pair with an id of its own, for signatures the updater must turn down.
    const SigningKey other_key = SigningKey::generate();
    TempDir data, cache;
    // The initialiser writes into `data`, which therefore has to be declared before it.
    const fs::path executable = zs::testing::updater::make_install(data.path(), "1.0.0");
    std::shared_ptr<Routes> routes = std::make_shared<Routes>();
    std::unique_ptr<HttpsServer> server;
    const std::string archive = zs::testing::updater::release_archive("1.2.0");
};

struct NoUpdate {
    const char* name;
    std::optional<const char*> version; // none: the feed answers 204
};

// GoogleTest finds this by the parameter's type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const NoUpdate& c, std::ostream* out) {
    *out << c.name;
}

class UpdaterNoUpdate : public Updating, public ::testing::WithParamInterface<NoUpdate> {};

// "No update" is a success that holds nothing: the outer result must be good and the inner value
// empty. A download asked for afterwards is refused without a request.
TEST_P(UpdaterNoUpdate, OffersNothingAndDownloadsNothing) {
    start_server();
    const NoUpdate& c = GetParam();
    // The archive and its signature are good in these cases, so the announced version alone
    // decides.
    if (c.version)
        publish(archive, key.sign(archive), *c.version);
    else
        routes->set(feed_path(), {.bytes = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"});
    Updater updater(options());
    auto offered = updater.check();
    ASSERT_TRUE(offered) << offered.error().message();
    EXPECT_FALSE(*offered);
    // Exactly one request, for the feed; the archive was not touched.
    EXPECT_EQ(server->requests(), std::vector<std::string>{feed_path()});
    auto downloaded = updater.download();
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().message(), "there is no update to download: check for one first");
}

// "1.2" lacks the third number that semantic versioning demands, and counts as no update rather
// than as an error.
INSTANTIATE_TEST_SUITE_P(Cases, UpdaterNoUpdate,
                         ::testing::Values(NoUpdate{"NoContent", std::nullopt},
                                           NoUpdate{"SameVersion", "1.0.0"},
                                           NoUpdate{"OlderVersion", "0.9.7"}, NoUpdate{"NotSemver", "1.2"}),
                         [](const ::testing::TestParamInfo<NoUpdate>& c) {
                             // The name becomes part of the test's name, so it must be unique
                             // within the suite and made of letters, digits and underscores.
                             return std::string(c.param.name);
                         });

// A later check that does not offer the update again, because the feed fails or offers nothing, takes
// back the earlier offer: download then fetches nothing.
struct LaterCheck {
    // One way for the second check to come back without an offer: the feed's answer and, where the
    // check is to fail, the exact message.
    const char* name;
    HttpAnswer feed;
    std::optional<const char*> failure; // none: the check answers "no update"
};

void PrintTo(const LaterCheck& c, std::ostream* out) {
    *out << c.name;
}

class UpdaterLaterCheck : public Updating, public ::testing::WithParamInterface<LaterCheck> {};

TEST_P(UpdaterLaterCheck, LeavesNothingToDownload) {
    start_server();
    publish(archive, key.sign(archive));
    Updater updater(options());
    auto first = updater.check();
    // Both layers are checked, and the message tells them apart: a check that failed, or one that
    // worked but offered nothing. Without a first offer there would be nothing to take back.
    ASSERT_TRUE(first && *first) << (first ? "no update" : first.error().message());

    const LaterCheck& c = GetParam();
    // Only the feed's answer changes. The archive is still served, so a download working from the
    // old offer would succeed and fail this test.
    routes->set(feed_path(), c.feed);
    auto later = updater.check();
    if (c.failure) {
        ASSERT_FALSE(later);
        EXPECT_EQ(later.error().message(), *c.failure);
    } else {
        ASSERT_TRUE(later) << later.error().message();
        EXPECT_FALSE(*later);
    }
    auto downloaded = updater.download();
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().message(), "there is no update to download: check for one first");
    // Two requests, both for the feed: the refused download never reached the server.
    EXPECT_EQ(server->requests(), (std::vector<std::string>{feed_path(), feed_path()}));
}

// The first two cases make the check itself fail, the last is a proper "no update"; the earlier
// offer has to go either way.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterLaterCheck,
    ::testing::Values(LaterCheck{"HtmlPage",
                                 answer(200, "OK", "<html><body>Down for maintenance</body></html>",
                                        "Content-Type: text/html\r\n"),
                                 "the update feed's answer is not JSON"},
                      LaterCheck{"ServerError", answer(503, "Service Unavailable", ""),
                                 "the update feed answered 503 Service Unavailable"},
                      LaterCheck{"NoContent",
                                 {.bytes = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"},
                                 std::nullopt}),
    [](const ::testing::TestParamInfo<LaterCheck>& c) { return std::string(c.param.name); });

// Follows one update through its three steps and checks after each what has changed and what has
// not.
TEST_F(Updating, OffersDownloadsAndInstallsAnUpdateThatStartsFromTheStableLink) {
    start_server();
    publish(archive, key.sign(archive));
    Updater updater(options());

    auto offered = updater.check();
    ASSERT_TRUE(offered) << offered.error().message();
    ASSERT_TRUE(*offered);
    EXPECT_EQ((*offered)->version.to_string(), "1.2.0");
    EXPECT_EQ((*offered)->notes, "Calls reconnect by themselves");
    EXPECT_EQ((*offered)->date, "2026-11-02T10:00:00Z");

    // Each report is kept as a pair of bytes received and total size.
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
    auto downloaded = updater.download([&](std::uint64_t received, std::optional<std::uint64_t> total) {
        progress.emplace_back(received, total);
    });
    ASSERT_TRUE(downloaded) << downloaded.error().message();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, archive.size());
    // The total must be known in every report, and the received count must grow strictly, so a
    // report that repeats a count fails.
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].second, archive.size());
        if (i > 0) {
            EXPECT_GT(progress[i].first, progress[i - 1].first);
        }
    }
    // The download is private to the process: no file of it is left in the cache.
    EXPECT_TRUE(fs::is_empty(cache / "updates"));
    // Only the owner may enter or list the directory.
    EXPECT_EQ(fs::status(cache / "updates").permissions(), fs::perms(0700));
    // The download on its own leaves the stable link at 1.0.0.
    EXPECT_EQ(started_version(), "Zelk Solen 1.0.0\n");

    auto installed = updater.install();
    ASSERT_TRUE(installed) << installed.error().message();
    // The target is relative, in the same form make_install writes.
    EXPECT_EQ(fs::read_symlink(data / "zelk-solen/current"), "versions/1.2.0");
    EXPECT_EQ(started_version(), "Zelk Solen 1.2.0\n");
    // The replaced version stays on disk after the install, here the 1.0.0 program itself.
    EXPECT_TRUE(fs::exists(executable));
    // One request for the feed and one for the archive; installing asked for nothing more.
    EXPECT_EQ(server->requests(), (std::vector<std::string>{feed_path(), kArchivePath}));

    // A successful install uses up the download, so a second one has nothing to work on.
    auto again = updater.install();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "there is no downloaded update to install: download it first");
}

TEST_F(Updating, DownloadAndInstallDoesBoth) {
    start_server();
    // Signs the archive itself instead of its hash, so the legacy form gets a full pass too; the
    // other tests use the prehashed default.
    publish(archive, key.sign(archive, SigningKey::Form::Legacy));
    Updater updater(options());
    // Shows only that the check did not fail; that there was an offer follows from the install
    // below.
    ASSERT_TRUE(updater.check());
    auto installed = updater.download_and_install();
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(started_version(), "Zelk Solen 1.2.0\n");
}

TEST_F(Updating, FollowsHttpsRedirects) {
    start_server();
    publish(archive, key.sign(archive));
    // Copies the feed's answer to /moved before the redirect takes its place. The other way round,
    // /moved would hold the redirect and lead to itself.
    routes->set("/moved", routes->operator()(feed_path()));
    // The target is a bare path, so the updater has to resolve it against the address it asked.
    routes->set(feed_path(), answer(302, "Found", "", "Location: /moved\r\n"));
    Updater updater(options());
    auto offered = updater.check();
    ASSERT_TRUE(offered) << offered.error().message();
    EXPECT_TRUE(*offered);
}

TEST_F(Updating, ACopyOutsideTheUserInstallIsNotReplaced) {
    start_server();
    publish(archive, key.sign(archive));
    // One path as a system package would have it, one as a build tree would. Neither needs to
    // exist, as only its place relative to the data home counts.
    for (const char* program : {"/usr/bin/zelk-solen", "/work/build/src/zelk-solen"}) {
        UpdaterOptions system = options();
        system.location = zs::plugins::updater::locate_install(program, data / "zelk-solen");
        Updater updater(system);
        auto offered = updater.check();
        ASSERT_TRUE(offered) << offered.error().message();
        EXPECT_TRUE(*offered) << "check works for every copy";
        auto installed = updater.download_and_install();
        ASSERT_FALSE(installed);
        // The expected text comes from check_updatable, so the two places must agree while the
        // wording stays free to change.
        EXPECT_EQ(installed.error().message(),
                  zs::plugins::updater::check_updatable(system.location).error().message());
    }
    // One check for each of the two programs and no request for the archive.
    EXPECT_EQ(server->requests().size(), 2u) << "nothing downloaded for a copy that cannot update";
}

TEST_F(Updating, ADownloadCanBeStopped) {
    start_server();
    // Bytes that do not compress, so that the body comes in many parts.
    std::mt19937 random(7);
    // 4 << 20 is 4194304 bytes. The fixed seed gives the same bytes on every run.
    std::string big(4 << 20, '\0');
    for (char& byte : big)
        byte = static_cast<char>(random());
    // These bytes are no archive, but the test stops before that could matter.
    publish(big, key.sign(big));
    Updater updater(options());
    ASSERT_TRUE(updater.check());
    std::stop_source stop;
    // The first progress report asks for the stop, so the download is known to be under way when
    // it is cancelled.
    auto downloaded = updater.download(
        [&](std::uint64_t, std::optional<std::uint64_t>) { stop.request_stop(); }, stop.get_token());
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().message(), "the update download was cancelled");
    // What had arrived before the stop must not count as a downloaded update.
    EXPECT_FALSE(updater.install());
}

// Declared ahead because Refusal's function takes this class while the class is itself
// parameterised with Refusal.
class UpdaterRefusal;

// A refusal: how the feed or the archive is wrong, what the updater says, and the install untouched.
struct Refusal {
    const char* name;
    // A plain function pointer, so a case's lambda cannot capture anything; the keys and the good
    // archive come in as arguments.
    void (*arrange)(UpdaterRefusal& test, const SigningKey& key, const SigningKey& other_key,
                    const std::string& archive);
    // Looked for anywhere in the error, so a case can leave out parts that vary, such as a byte
    // count.
    const char* message;
    HttpsServer::Certificate certificate = HttpsServer::Certificate::Host;
    // Ten seconds is more than a local server needs; the stalling cases, which have to wait for it
    // to run out, set one second.
    std::chrono::seconds io_timeout{10};
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

// The cases' lambdas are not members and cannot reach the protected parts of Updating, so these
// public methods pass their calls on.
class UpdaterRefusal : public Updating, public ::testing::WithParamInterface<Refusal> {
public:
    // For the cases, which arrange the server's answers.
    void serve(const std::string& archive_bytes, const std::string& signature) {
        publish(archive_bytes, signature);
    }
    void serve_archive(HttpAnswer reply) { routes->set(kArchivePath, std::move(reply)); }
    void serve_feed(HttpAnswer reply) { routes->set(feed_path(), std::move(reply)); }
    void serve_path(const std::string& path, HttpAnswer reply) { routes->set(path, std::move(reply)); }
    std::string url(const std::string& path) const { return server->url(path); }
};

// Runs every case the same way: arrange the answers, note the install tree, try to update, then
// compare the error and the tree.
TEST_P(UpdaterRefusal, LeavesTheInstallUntouched) {
    const Refusal& refusal = GetParam();
    // The server must be up before arrange, since the cases ask it for addresses.
    start_server(refusal.certificate);
    refusal.arrange(*this, key, other_key, archive);
    // Covers the whole data home, with its links, modes and contents, so a stray file beside the
    // install is noticed too.
    const auto before = zs::testing::updater::snapshot(data.path());
    UpdaterOptions with_timeout = options();
    with_timeout.http.io_timeout = refusal.io_timeout;
    Updater updater(with_timeout);

    // Joins the check and the install into one result, so a case need not say at which step its
    // refusal comes.
    auto outcome = [&]() -> zs::Result<void> {
        auto offered = updater.check();
        if (!offered)
            return zs::fail(offered.error());
        // An offer that fails to appear becomes an error whose text matches none of the cases, so
        // it cannot pass for the expected refusal.
        if (!*offered)
            return zs::fail_message("no update offered");
        return updater.download_and_install();
    }();
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().message().find(refusal.message), std::string::npos)
        << outcome.error().message();
    EXPECT_EQ(zs::testing::updater::snapshot(data.path()), before);
    EXPECT_EQ(started_version(), "Zelk Solen 1.0.0\n");
    // A refused update must not stay behind as a download that a later install could pick up.
    EXPECT_FALSE(updater.install()) << "nothing is left to install";
}

// Changes one bit of the middle byte and keeps the length, so the size alone cannot give the
// change away. The input must not be empty.
std::string flipped(std::string bytes) {
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
    return bytes;
}

// Replaces one line, counted from 0, and leaves the others as they were. For a signature file, 0
// and 2 are the comments, 1 and 3 the signatures. The index must name an existing line.
std::string with_line(const std::string& signature, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::istringstream in(signature);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    lines[index] = line;
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterRefusal,
    ::testing::Values(
        Refusal{"FlippedByte",
                [](UpdaterRefusal& test, const SigningKey& k, const SigningKey&, const std::string& a) {
                    // The signature belongs to the good archive, while the server sends the
                    // changed one.
                    test.serve(flipped(a), k.sign(a));
                },
                "does not match the downloaded file"},
        Refusal{"SignedByAnotherKey",
                [](UpdaterRefusal& test, const SigningKey&, const SigningKey& o, const std::string& a) {
                    // A complete and valid signature, but with the other key's id and secret.
                    test.serve(a, o.sign(a));
                },
                "signed by another key"},
        Refusal{"WrongKeyId",
                [](UpdaterRefusal& test, const SigningKey& k, const SigningKey& o, const std::string& a) {
                    // Here the secret is the right one and only the id is foreign. The signature
                    // would verify by itself, so this case shows that the id is compared as well.
                    SigningKey renamed = k;
                    renamed.id = o.id;
                    test.serve(a, renamed.sign(a));
                },
                "signed by another key"},
        Refusal{"BadTrustedCommentSignature",
                [](UpdaterRefusal& test, const SigningKey& k, const SigningKey&, const std::string& a) {
                    test.serve(a, with_line(k.sign(a), 2, "trusted comment: forged"));
                },
                "trusted comment does not verify"},
        Refusal{"TruncatedDownload",
                [](UpdaterRefusal& test, const SigningKey& k, const SigningKey&, const std::string& a) {
                    // serve sets the feed and the archive, so the special archive answer has to
                    // come after it or would be overwritten. Later cases keep the same order.
                    test.serve(a, k.sign(a));
                    // The header promises the full length, but the connection closes after half of
                    // it.
                    test.serve_archive(
                        {.bytes = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: "
                                              "close\r\n\r\n{}",
                                              a.size(), a.substr(0, a.size() / 2))});
                },
                "the update download"},
        Refusal{"SignedArchiveLeadingOut",
                [](UpdaterRefusal& test, const SigningKey& k, const SigningKey&, const std::string&) {
                    // The bad archive is signed with the right key, so it passes verification and
                    // the refusal has to come from reading its entries. The bad entry stands last,
                    // behind entries that are in order.
                    auto entries = zs::testing::updater::install_tree("1.2.0");
                    // From zelk-solen/versions/1.2.0, three steps up lead to the data home, where
                    // the snapshot would show the file.
                    entries.push_back({.name = "../../../escape", .data = "x"});
                    const std::string bad = zs::testing::updater::gzip(zs::testing::updater::tar(entries));
                    test.serve(bad, k.sign(bad));
                },
                "leads out of the install directory"},
        Refusal{"SignedArchiveWithAbsolutePath",
                [](UpdaterRefusal& test, const SigningKey& k, const SigningKey&, const std::string&) {
                    auto entries = zs::testing::updater::install_tree("1.2.0");
                    // This path lies outside the snapshot, so the expected message is what proves
                    // the refusal.
                    entries.push_back({.name = "/tmp/zs-updater-escape", .data = "x"});
                    const std::string bad = zs::testing::updater::gzip(zs::testing::updater::tar(entries));
                    test.serve(bad, k.sign(bad));
                },
                "has an absolute name"},
        Refusal{"SignedArchiveWithALinkOut",
                [](UpdaterRefusal& test, const SigningKey& k, const SigningKey&, const std::string&) {
                    auto entries = zs::testing::updater::install_tree("1.2.0");
                    // The entry's own name stays inside the tree and only its target leads out:
                    // from share/, the first ".." reaches the top of the tree and the second
                    // already leaves it.
                    entries.push_back({.name = "share/escape", .type = '2', .link = "../../../../.."});
                    const std::string bad = zs::testing::updater::gzip(zs::testing::updater::tar(entries));
                    test.serve(bad, k.sign(bad));
                },
                "points out of its directory"},
        Refusal{"TenGigabyteContentLength",
                [](UpdaterRefusal& test, const SigningKey& k, const SigningKey&, const std::string& a) {
                    test.serve(a, k.sign(a));
                    // Only the announced length is too large: 10000000000 against a limit of
                    // 536870912, which is 512 * 1024 * 1024. The bytes actually sent are the small
                    // good archive, so the refusal has to rest on the header.
                    test.serve_archive({.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\n\r\n" + a,
                                        .stall = true});
                },
                "is larger than 536870912 bytes (Content-Length 10000000000)"},
        Refusal{"StallingFeed",
                [](UpdaterRefusal& test, const SigningKey&, const SigningKey&, const std::string&) {
                    // Nothing is sent at all, so the one-second timeout has to end the check.
                    test.serve_feed({.bytes = "", .stall = true});
                },
                "the update feed cannot be reached", HttpsServer::Certificate::Host, std::chrono::seconds(1)},
        Refusal{"StallingDownload",
                [](UpdaterRefusal& test, const SigningKey& k, const SigningKey&, const std::string& a) {
                    test.serve(a, k.sign(a));
                    // The full length is announced and 100 bytes are sent before the stall, so
                    // here the timeout strikes in the middle of the body.
                    test.serve_archive(
                        {.bytes = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", a.size(),
                                              a.substr(0, 100)),
                         .stall = true});
                },
                "the update download failed after", HttpsServer::Certificate::Host, std::chrono::seconds(1)},
        Refusal{"FeedRedirectsToHttp",
                [](UpdaterRefusal& test, const SigningKey&, const SigningKey&, const std::string&) {
                    std::string plain = test.url("/plain");
                    // Replaces the five letters of "https" with "http", leaving host, port and
                    // path as they are.
                    plain.replace(0, 5, "http");
                    test.serve_feed(answer(301, "Moved Permanently", "", "Location: " + plain + "\r\n"));
                },
                "is not an https address"},
        Refusal{"DownloadRedirectsToHttp",
                [](UpdaterRefusal& test, const SigningKey& k, const SigningKey&, const std::string& a) {
                    // The feed stays good, so the check offers the update and the redirect is met
                    // only by the download.
                    test.serve(a, k.sign(a));
                    std::string plain = test.url(kArchivePath);
                    plain.replace(0, 5, "http");
                    test.serve_archive(answer(302, "Found", "", "Location: " + plain + "\r\n"));
                },
                "is not an https address"},
        Refusal{"RedirectsWithoutEnd",
                [](UpdaterRefusal& test, const SigningKey&, const SigningKey&, const std::string&) {
                    test.serve_feed(answer(307, "Temporary Redirect", "", "Location: /again\r\n"));
                    // /again leads to itself, so only the updater's own limit ends the chain.
                    test.serve_path("/again", answer(307, "Temporary Redirect", "", "Location: /again\r\n"));
                },
                "redirects more than 5 times"},
        Refusal{
            "CertificateForAnotherHost",
            [](UpdaterRefusal& test, const SigningKey& k, const SigningKey&, const std::string& a) {
                // All answers are good and the authority is trusted; the host name in the
                // certificate is the only thing wrong.
                test.serve(a, k.sign(a));
            },
            "the update feed cannot be reached: Unacceptable TLS certificate (the certificate is made out to "
            "another host)",
            HttpsServer::Certificate::OtherHost},
        Refusal{"FeedServerError",
                [](UpdaterRefusal& test, const SigningKey&, const SigningKey&, const std::string&) {
                    // The body "busy" is not part of the expected message, which is made of the
                    // status line alone.
                    test.serve_feed(answer(503, "Service Unavailable", "busy"));
                },
                "the update feed answered 503 Service Unavailable"},
        Refusal{"ArchiveMissing",
                [](UpdaterRefusal& test, const SigningKey& k, const SigningKey&, const std::string& a) {
                    test.serve(a, k.sign(a));
                    // The offer stands, but its file is gone; the error has to name the download,
                    // not the feed.
                    test.serve_archive(answer(404, "Not Found", ""));
                },
                "the update download answered 404 Not Found"}),
    [](const ::testing::TestParamInfo<Refusal>& c) { return std::string(c.param.name); });

// Without the test authority, the system's trust store decides, and it does not know ours.
TEST_F(Updating, TrustsOnlyTheSystemStoreByDefault) {
    // The server shows its ordinary certificate, which the other tests accept, so the missing
    // trust anchor is the only difference.
    start_server();
    publish(archive, key.sign(archive));
    UpdaterOptions system_trust = options();
    system_trust.http.trust_anchor.reset();
    auto offered = Updater(system_trust).check();
    ASSERT_FALSE(offered);
    EXPECT_NE(
        offered.error().message().find("the update feed cannot be reached: Unacceptable TLS certificate (the "
                                       "certificate is signed by an unknown authority)"),
        std::string::npos)
        << offered.error().message();
}

} // namespace
