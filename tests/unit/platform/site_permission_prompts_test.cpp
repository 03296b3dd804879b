// Asking for site permissions: requests that share a prompt, one prompt at a time, a dismissed prompt that
// leaves nothing behind, and the wording a person reads for each kind of origin.

#include "platform/services/webview/site_permission_prompts.hpp"

#include "app/manifest/build_app_manifest.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zs::PromptAnswer;
using zs::SitePermission;
using Prompt = zs::SitePermissionPrompts::Prompt;

// Not one of the program's sites, so an answer given for it counts for this origin alone.
constexpr const char* kSite = "https://chat.example.com";
const std::vector<std::string> kProgramSites{"https://app.zelksolen.com", "https://zelksolen.com"};

// The real queue over a real store, with prompts that stay open until the test answers them.
class Prompts : public ::testing::Test {
protected:
    // A request whose answers are collected in `answers`.
    zs::Result<void> request(std::string origin, std::vector<SitePermission> wanted,
                             std::vector<PromptAnswer>& answers, const std::string& label = "main") {
        // The callback keeps a reference to `answers`, so that vector must still be alive whenever
        // the prompt is answered. The result only says whether the request was taken; the answer
        // itself arrives through the callback.
        return prompts.request(label, origin, std::move(wanted),
                               [&answers](PromptAnswer answer) { answers.push_back(answer); });
    }
    // "<origin> <kinds>" of each prompt shown, in order.
    std::vector<std::string> shown_prompts() const {
        // Built from the recorded prompts, so it also shows which kinds a prompt left out because
        // they were already settled.
        std::vector<std::string> texts;
        for (const Prompt& prompt : shown) {
            std::string text = prompt.origin;
            for (SitePermission permission : prompt.asked)
                text += " " + std::string(zs::site_permission_key(permission));
            texts.push_back(text);
        }
        return texts;
    }

    // The order of these members matters, since they are built from top to bottom: the path needs
    // the directory, the store needs the path, and the queue needs the store and the list its
    // callback fills. They are destroyed the other way round, so the queue goes first.
    zs::testing::TempDir dir;
    const fs::path file = dir / "site-permissions.json";
    zs::SitePermissions store{file};
    // Recorded prompts stay in the list after they are answered, so its size counts every prompt
    // ever shown and its last element is the newest.
    std::vector<Prompt> shown;
    // Showing a prompt only records it. It stays open until a test passes its id to answer, which
    // lets requests pile up behind it.
    zs::SitePermissionPrompts prompts{store, "Zelk Solen", kProgramSites,
                                      [this](const Prompt& prompt) { shown.push_back(prompt); }};
};

struct SharedAnswerCase {
    const char* name;
    PromptAnswer answer;
    // What the store should hold afterwards: true for allowed, false for denied, and no value when
    // nothing may be remembered.
    std::optional<bool> remembered;
};

// GoogleTest finds this overload by argument type and prints the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const SharedAnswerCase& c, std::ostream* out) {
    *out << c.name;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SharedPrompt : public Prompts, public ::testing::WithParamInterface<SharedAnswerCase> {};

// As many requests as one prompt takes share it; past that they are refused, naming the bound, and are
// never answered.
TEST_P(SharedPrompt, ManyRequestsOfOneOriginAndKindShareOnePromptAndEachGetsItsAnswer) {
    std::vector<PromptAnswer> answers;
    std::vector<std::string> refusals;
    // Even numbers ask from "setup" and odd ones from "main", so the first request comes from
    // "setup". The window does not split the prompt: both labels share one, and requests 0 to 255
    // fill it.
    for (int i = 0; i < 2000; ++i)
        if (auto asked = request(kSite, {SitePermission::Notifications}, answers, i % 2 ? "main" : "setup");
            !asked)
            refusals.push_back(asked.error().message());
    ASSERT_THAT(shown_prompts(), ElementsAre("https://chat.example.com notifications"));
    EXPECT_EQ(shown[0].webview_label, "setup") << "over the window of the first to ask";
    EXPECT_THAT(answers, IsEmpty());
    // With a bound of 256, the other 1744 of the 2000 requests are refused.
    EXPECT_EQ(refusals.size(), 2000u - zs::max_requests_per_prompt);
    EXPECT_THAT(refusals, Each("256 requests wait on this permission prompt already, the most one prompt "
                               "takes: ask again once it is answered"));

    // One call answers all the requests that were taken. The refused ones kept no callback in the
    // queue, so the count below is the bound and not 2000.
    prompts.answer(shown[0].id, GetParam().answer);
    ASSERT_EQ(answers.size(), zs::max_requests_per_prompt);
    EXPECT_THAT(answers, Each(GetParam().answer));
    EXPECT_EQ(store.decision(kSite, SitePermission::Notifications), GetParam().remembered);
    EXPECT_EQ(prompts.queued(), 0u);

    // The prompt is answered once, whatever reports on it again.
    prompts.answer(shown[0].id, PromptAnswer::Allowed);
    // The second answer differs from the one in the Denied and Dismissed cases, so applying it
    // would turn a stored false into true or store an answer where there should be none.
    EXPECT_EQ(answers.size(), zs::max_requests_per_prompt);
    EXPECT_EQ(store.decision(kSite, SitePermission::Notifications), GetParam().remembered);

    // The bound is of one prompt's requests: once it is answered, a request is taken again.
    EXPECT_TRUE(request(kSite, {SitePermission::Notifications}, answers));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SharedPrompt,
    ::testing::Values(SharedAnswerCase{"Allowed", PromptAnswer::Allowed, true},
                      SharedAnswerCase{"Denied", PromptAnswer::Denied, false},
                      SharedAnswerCase{"Dismissed", PromptAnswer::Dismissed, std::nullopt}),
    [](const ::testing::TestParamInfo<SharedAnswerCase>& c) { return std::string(c.param.name); });

TEST_F(Prompts, OnePromptIsShownAtATimeAndTheOthersWaitTheirTurn) {
    std::vector<PromptAnswer> notifications;
    std::vector<PromptAnswer> microphone;
    std::vector<PromptAnswer> elsewhere;
    // The first request opens its prompt at once. The second has the same origin but another kind,
    // so it waits for a prompt of its own, as does the third with its other origin. The fourth
    // matches the waiting microphone request and joins it.
    request(kSite, {SitePermission::Notifications}, notifications);
    request(kSite, {SitePermission::Microphone}, microphone);
    request("https://other.example.com", {SitePermission::Notifications}, elsewhere);
    request(kSite, {SitePermission::Microphone}, microphone);
    EXPECT_THAT(shown_prompts(), ElementsAre("https://chat.example.com notifications"));
    // The open prompt is counted too: one shown and two waiting, for four requests.
    EXPECT_EQ(prompts.queued(), 3u);

    // Answering shows the next waiting prompt before the call returns, so shown.back() is already
    // the microphone prompt in the lines that follow.
    prompts.answer(shown.back().id, PromptAnswer::Denied);
    EXPECT_THAT(notifications, ElementsAre(PromptAnswer::Denied));
    EXPECT_THAT(shown_prompts(),
                ElementsAre("https://chat.example.com notifications", "https://chat.example.com microphone"));
    prompts.answer(shown.back().id, PromptAnswer::Allowed);
    // Two answers from one prompt, because the fourth request joined the second while it was still
    // waiting.
    EXPECT_THAT(microphone, ElementsAre(PromptAnswer::Allowed, PromptAnswer::Allowed));
    EXPECT_EQ(shown.back().origin, "https://other.example.com");
    prompts.answer(shown.back().id, PromptAnswer::Allowed);
    EXPECT_THAT(elsewhere, ElementsAre(PromptAnswer::Allowed));
    // Three prompts served four requests, and nothing was asked twice.
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(Prompts, AWaitingRequestThatAnAnswerGivenMeanwhileSettlesIsNotAsked) {
    std::vector<PromptAnswer> setup_page;
    std::vector<PromptAnswer> workspace;
    std::vector<PromptAnswer> camera_too;
    // The program's own page answers for the program's sites too.
    request("file://", {SitePermission::Microphone}, setup_page, "setup");
    // Waits although it asks for the same kind, because its origin is not the one in the open
    // prompt.
    request(kProgramSites[0], {SitePermission::Microphone}, workspace);
    request(kProgramSites[0], {SitePermission::Camera, SitePermission::Microphone}, camera_too);
    prompts.answer(shown.back().id, PromptAnswer::Allowed);
    EXPECT_THAT(setup_page, ElementsAre(PromptAnswer::Allowed));
    EXPECT_THAT(workspace, ElementsAre(PromptAnswer::Allowed));
    // What is still open is all the next prompt asks; its answer counts for the whole request.
    EXPECT_THAT(shown_prompts(), ElementsAre("file:// microphone", "https://app.zelksolen.com camera"));
    // Having the microphone allowed is not yet an answer; the callback waits until the camera is
    // decided as well.
    EXPECT_THAT(camera_too, IsEmpty());
    prompts.answer(shown.back().id, PromptAnswer::Allowed);
    EXPECT_THAT(camera_too, ElementsAre(PromptAnswer::Allowed));

    // One remembered refusal refuses a request for several kinds without asking.
    ASSERT_TRUE(store.remember(kSite, SitePermission::Camera, false));
    std::vector<PromptAnswer> refused;
    // The microphone has no stored answer for this site, yet no prompt opens, since one refused
    // kind decides the whole request. The callback has run by the time request returns.
    request(kSite, {SitePermission::Microphone, SitePermission::Camera}, refused);
    EXPECT_THAT(refused, ElementsAre(PromptAnswer::Denied));
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(Prompts, ADismissedPromptRemembersNothingAndTheNextRequestAsksAgain) {
    std::vector<PromptAnswer> answers;
    request(kSite, {SitePermission::Notifications}, answers);
    // Joins the open prompt, so a single dismissal answers both requests.
    request(kSite, {SitePermission::Notifications}, answers);
    prompts.answer(shown.back().id, PromptAnswer::Dismissed);
    EXPECT_THAT(answers, ElementsAre(PromptAnswer::Dismissed, PromptAnswer::Dismissed));
    EXPECT_EQ(store.decision(kSite, SitePermission::Notifications), std::nullopt);
    // The store writes its file only when an answer is remembered, so a dismissal must not even
    // create it.
    EXPECT_FALSE(fs::exists(file)) << "nothing was written";
    // A second store on the same path reads from disk, which rules out an answer that the first
    // store merely failed to show.
    EXPECT_EQ(zs::SitePermissions(file).decision(kSite, SitePermission::Notifications), std::nullopt);

    request(kSite, {SitePermission::Notifications}, answers);
    ASSERT_EQ(shown.size(), 2u);
    // A new id keeps a late answer to the dismissed prompt from being taken for the new one.
    EXPECT_NE(shown[1].id, shown[0].id);
}

TEST_F(Prompts, APromptAnsweredAsItIsShownLetsTheNextOneShow) {
    // As the gui tests' hook does: the answer arrives before show returns, and a waiter asks again.
    std::vector<PromptAnswer> answers;
    // The callback refers to the queue it is being given to. That works because it runs only once
    // a request is made, after construction has finished. The fixture's own queue stays idle here;
    // only its store and its list of prompts are used.
    zs::SitePermissionPrompts at_once{store, "Zelk Solen", kProgramSites, [&](const Prompt& prompt) {
                                          shown.push_back(prompt);
                                          // Dismissing matters: an allowed or denied answer would
                                          // be remembered, and the second request would be settled
                                          // from the store without a second prompt.
                                          at_once.answer(prompt.id, PromptAnswer::Dismissed);
                                      }};
    // Everything runs inside this one call: the prompt is shown, dismissed from within the show
    // callback, and the first answer makes a second request, which is shown and dismissed the same
    // way. The inner callback asks nothing more, so the chain ends after two prompts.
    at_once.request("main", kSite, {SitePermission::Camera}, [&](PromptAnswer answer) {
        answers.push_back(answer);
        if (answers.size() == 1)
            at_once.request("main", kSite, {SitePermission::Camera},
                            [&](PromptAnswer again) { answers.push_back(again); });
    });
    EXPECT_THAT(answers, ElementsAre(PromptAnswer::Dismissed, PromptAnswer::Dismissed));
    // The second request must get a prompt of its own and not join the first, which has already
    // been answered.
    EXPECT_EQ(shown.size(), 2u);
    // Nothing may be left marked as open, or later requests would wait behind a prompt that is
    // gone.
    EXPECT_EQ(at_once.queued(), 0u);
}

// One origin with the kinds it asks for, and the exact two texts expected. The question names who
// is asking; the detail says what the answer will count for.
struct WordingCase {
    const char* name;
    std::string origin;
    std::vector<SitePermission> asked;
    std::string question;
    std::string detail;
};

void PrintTo(const WordingCase& c, std::ostream* out) {
    *out << c.name;
}

// Needs no store or queue, because the wording is computed from its arguments alone.
class PromptWording : public ::testing::TestWithParam<WordingCase> {};

// The program's sites are the ones its production capability names, read from the real manifest.
TEST_P(PromptWording, NamesTheProductForTheProgramsOwnPagesAndSitesAndAnyOtherOriginAsItIs) {
    // Static, so the manifest is built once and shared by all the cases.
    static const zs::AppManifest manifest = app::manifest::build_app_manifest({});
    ASSERT_EQ(manifest.product_name(), "Zelk Solen");
    // Ties the list used by the queue tests above to the real manifest. If the two drift apart,
    // this stops the test before any wording is compared.
    ASSERT_EQ(manifest.program_origins, kProgramSites);
    const WordingCase& c = GetParam();
    const zs::PromptWording wording =
        zs::prompt_wording(c.origin, c.asked, manifest.product_name(), manifest.program_origins);
    EXPECT_EQ(wording.question, c.question);
    EXPECT_EQ(wording.detail, c.detail);
}

INSTANTIATE_TEST_SUITE_P(
    Origins, PromptWording,
    ::testing::Values(WordingCase{"Workspace",
                                  "https://app.zelksolen.com",
                                  {SitePermission::Notifications},
                                  "Zelk Solen wants to show notifications.",
                                  "Your answer is remembered for https://app.zelksolen.com."},
                      WordingCase{"Site",
                                  "https://zelksolen.com",
                                  {SitePermission::Microphone},
                                  "Zelk Solen wants to use your microphone.",
                                  "Your answer is remembered for https://zelksolen.com."},
                      WordingCase{"SetupPage",
                                  "file://",
                                  {SitePermission::Notifications},
                                  "Zelk Solen wants to show notifications.",
                                  "Your answer is remembered for Zelk Solen (https://app.zelksolen.com and "
                                  "https://zelksolen.com)."},
                      WordingCase{"LookAlikeHost",
                                  "https://app.zelksolen.com.example.net",
                                  {SitePermission::Camera},
                                  "https://app.zelksolen.com.example.net wants to use your camera.",
                                  "Your answer is remembered for this site."},
                      WordingCase{"OtherPort",
                                  "https://app.zelksolen.com:8443",
                                  {SitePermission::Notifications},
                                  "https://app.zelksolen.com:8443 wants to show notifications.",
                                  "Your answer is remembered for this site."},
                      WordingCase{"DevelopmentHost",
                                  "https://localhost:1420",
                                  {SitePermission::Notifications},
                                  "https://localhost:1420 wants to show notifications.",
                                  "Your answer is remembered for this site."},
                      WordingCase{"UnknownOrigin",
                                  "",
                                  {SitePermission::Microphone, SitePermission::Camera},
                                  "This page wants to use your microphone and your camera.",
                                  "Your answer is remembered for this site."}),
    [](const ::testing::TestParamInfo<WordingCase>& c) { return std::string(c.param.name); });

} // namespace
