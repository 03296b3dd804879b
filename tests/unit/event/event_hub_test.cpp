// The event service's rules of delivery, with web views that keep what is sent to them until the test
// answers for the page.

#include "platform/services/event/event_hub.hpp"
#include "support/fake_event_loop.hpp"
#include "support/fake_journal.hpp"
#include "support/fake_web_views.hpp"
#include "support/fake_windows.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace {

using zs::CallerDocument;
using zs::EventDelivery;
using zs::EventTarget;
using zs::ListenerHome;
using Kind = zs::EventTarget::Kind;

// Joins a real hub to fake parts. A test registers listeners, emits, and then reads what reached
// the web views, which hold each event until its done callback is called with an outcome. The
// members are initialised in the order they are declared, and each one uses those above it, so the
// order matters.
class EventHubTest : public ::testing::Test {
protected:
    std::shared_ptr<zs::testing::FakeJournal> journal = std::make_shared<zs::testing::FakeJournal>();
    std::shared_ptr<zs::testing::FakeEventLoop> loop = std::make_shared<zs::testing::FakeEventLoop>(journal);
    std::shared_ptr<zs::testing::FakeWindows> windows =
        std::make_shared<zs::testing::FakeWindows>(journal, loop);
    std::shared_ptr<zs::testing::FakeWebViews> views =
        std::make_shared<zs::testing::FakeWebViews>(journal, loop, windows);
    std::shared_ptr<zs::EventHub> hub = zs::EventHub::create(loop, views);

    // Says where a listener lives: the web view's label, the frame and document within it, and the
    // handler to call. The defaults place callers with the same label in the same document.
    static ListenerHome home(std::string label, std::uint64_t frame = 1, std::uint64_t document = 1,
                             std::uint64_t handler = 7) {
        return {std::move(label), {frame, document}, handler};
    }
    std::uint64_t listen(std::string_view event, ListenerHome where,
                         EventTarget target = EventTarget::any()) {
        auto id = hub->listen(event, std::move(target), std::move(where));
        // A refused registration is recorded as a failure here, and the id then falls back to 0.
        EXPECT_TRUE(id.has_value());
        return id.value_or(0);
    }
    // "label:listener:payload" for each event sent, answering each as the page would.
    std::vector<std::string> sent(EventDelivery outcome = EventDelivery::Delivered) {
        std::vector<std::string> seen;
        // Taking the events empties the views, so a second call shows just what was sent since.
        for (auto& event : views->take_sent_events()) {
            seen.push_back(event.label + ":" + std::to_string(event.event.listener) + ":" +
                           *event.event.payload);
            // Without an answer the event would stay in flight and count against the limit of its
            // web view.
            event.done(outcome);
        }
        return seen;
    }
};

TEST_F(EventHubTest, EmitReachesEveryListenerOfTheNameAndEmitToOnlyThoseOfTheLabel) {
    const auto anywhere = listen("chat", home("main", 1, 1, 3));
    // This page lives in "setup" but listens as "main". The two labels differ so that the test can
    // tell which of them decides.
    const auto as_main = listen("chat", home("setup"), {Kind::WebviewWindow, "main"});
    listen("other", home("main", 2));

    ASSERT_TRUE(hub->emit("chat", 1));
    // The listener for "other" is absent because the event name has to match. Payloads are JSON
    // text, so 1 appears bare here and "x" below keeps its quotes.
    EXPECT_EQ(sent(), (std::vector<std::string>{"main:" + std::to_string(anywhere) + ":1",
                                                "setup:" + std::to_string(as_main) + ":1"}));

    // To "main": the listeners that listen as "main", and those of main's own page that listen to all.
    ASSERT_TRUE(hub->emit_to({Kind::Window, "main"}, "chat", "x"));
    EXPECT_EQ(sent(), (std::vector<std::string>{"main:" + std::to_string(anywhere) + ":\"x\"",
                                                "setup:" + std::to_string(as_main) + ":\"x\""}));

    // Nobody hears this: the first listener's page is "main", and the second lives in "setup" but
    // asked for events to "main".
    ASSERT_TRUE(hub->emit_to({Kind::Window, "setup"}, "chat", "x"));
    EXPECT_TRUE(sent().empty());
}

// Tries the matching rule directly, without a hub. Labels must be equal and kinds must fit: a
// WebviewWindow listener hears a Webview target of its label, but a Window listener does not. App
// matches App alone, so an AnyLabel target misses it even though both labels are empty.
TEST_F(EventHubTest, TargetsMatchByLabelAndKind) {
    struct Case {
        EventTarget listener;
        EventTarget target;
        bool heard;
    };
    // The loop below places each listener in a page called "elsewhere", so the rule about a page's
    // own web view cannot make one of these cases true.
    const Case cases[] = {
        {{Kind::Any, ""}, {Kind::Any, ""}, true},
        {{Kind::Any, ""}, {Kind::Window, "main"}, false},
        {{Kind::Window, "main"}, {Kind::Any, ""}, true},
        {{Kind::Window, "main"}, {Kind::Window, "main"}, true},
        {{Kind::Window, "main"}, {Kind::Window, "setup"}, false},
        {{Kind::Window, "main"}, {Kind::Webview, "main"}, false},
        {{Kind::WebviewWindow, "main"}, {Kind::Webview, "main"}, true},
        {{Kind::Webview, "main"}, {Kind::AnyLabel, "main"}, true},
        {{Kind::App, ""}, {Kind::App, ""}, true},
        {{Kind::App, ""}, {Kind::AnyLabel, ""}, false},
        {{Kind::AnyLabel, ""}, {Kind::App, ""}, false},
    };
    // A page's listener of everything also hears what is addressed to its own web view.
    EXPECT_TRUE(zs::listener_hears({Kind::Any, ""}, "main", {Kind::Window, "main"}));
    EXPECT_TRUE(zs::listener_hears({Kind::Any, ""}, "main", {Kind::AnyLabel, "main"}));
    EXPECT_FALSE(zs::listener_hears({Kind::Any, ""}, "main", {Kind::Window, "setup"}));
    // An event for the app is addressed to no web view, so living in "main" does not help.
    EXPECT_FALSE(zs::listener_hears({Kind::Any, ""}, "main", {Kind::App, ""}));
    // A listener that named a target keeps to it, even if the event is addressed to the page it
    // lives in.
    EXPECT_FALSE(zs::listener_hears({Kind::Window, "setup"}, "main", {Kind::Window, "main"}));
    for (const Case& c : cases)
        EXPECT_EQ(zs::listener_hears(c.listener, "elsewhere", c.target), c.heard)
            << static_cast<int>(c.listener.kind) << c.listener.label << " / "
            << static_cast<int>(c.target.kind) << c.target.label;
}

TEST_F(EventHubTest, ListenersGoWithTheirDocument) {
    const auto old_document = listen("e", home("main", 1, 1));
    // Another frame of the same web view, which must outlast the change of document in frame 1.
    const auto sibling = listen("e", home("main", 2, 2));
    // The frame's next document listens: the first one is gone.
    const auto new_document = listen("e", home("main", 1, 3));
    // Frame 1 went from document 1 to document 3, so its first listener is gone although nobody
    // called unlisten.
    ASSERT_TRUE(hub->emit("e", nullptr));
    EXPECT_EQ(sent(), (std::vector<std::string>{"main:" + std::to_string(sibling) + ":null",
                                                "main:" + std::to_string(new_document) + ":null"}));
    (void)old_document;

    // The page says a document has gone: its listeners are dropped, the others stay.
    ASSERT_TRUE(hub->emit("e", 1));
    // Each event is answered on its own: the sibling's document is reported gone, while the other
    // delivery succeeds.
    for (auto& event : views->take_sent_events())
        event.done(event.event.listener == sibling ? EventDelivery::DocumentGone : EventDelivery::Delivered);
    ASSERT_TRUE(hub->emit("e", 2));
    EXPECT_EQ(sent(), (std::vector<std::string>{"main:" + std::to_string(new_document) + ":2"}));

    // The main frame navigates: every listener of the web view goes, and nothing more is sent there.
    views->documents_gone("main");
    // The listener of document 3 was the last one left, so the count falls to zero.
    EXPECT_EQ(hub->listener_count(), 0U);
    ASSERT_TRUE(hub->emit("e", 3));
    EXPECT_TRUE(sent().empty());
}

// Both listeners belong to the same document and differ in their handler. A missing callback costs
// just the listener concerned, whereas a missing document takes its listeners with it.
TEST_F(EventHubTest, AListenerWhoseCallbackIsGoneIsDropped) {
    const auto first = listen("e", home("main", 1, 1, 1));
    const auto second = listen("e", home("main", 1, 1, 2));
    ASSERT_TRUE(hub->emit("e", nullptr));
    for (auto& event : views->take_sent_events())
        event.done(event.event.listener == first ? EventDelivery::CallbackGone : EventDelivery::Delivered);
    ASSERT_TRUE(hub->emit("e", nullptr));
    EXPECT_EQ(sent(), (std::vector<std::string>{"main:" + std::to_string(second) + ":null"}));
}

// Event name, id and calling document must all fit before a listener is removed. A call that does
// not fit changes nothing, which the listener count shows.
TEST_F(EventHubTest, UnlistenRemovesOnlyTheCallingDocumentsOwnListener) {
    const auto mine = listen("e", home("main", 1, 1));
    const auto theirs = listen("e", home("setup", 1, 1));
    hub->unlisten("e", theirs, home("main", 1, 1)); // not its to remove
    // The id and the document are right here, but the listener was registered for "e".
    hub->unlisten("other", mine, home("main", 1, 1));
    EXPECT_EQ(hub->listener_count(), 2U);
    hub->unlisten("e", mine, home("main", 1, 1));
    EXPECT_EQ(hub->listener_count(), 1U);
}

TEST_F(EventHubTest, APageThatTakesNothingHoldsABoundedOutboxThatKeepsTheNewestInOrder) {
    listen("e", home("main"));
    // Enough to fill the flight and the queue and then push 100 more, so the overflow has a known
    // size.
    const std::size_t emitted = zs::max_events_in_flight + zs::max_queued_events + 100;
    // Nothing is answered during this loop, so the first max_events_in_flight events stay in
    // flight and the rest have to queue.
    for (std::size_t i = 0; i < emitted; ++i)
        ASSERT_TRUE(hub->emit("e", i));
    EXPECT_EQ(hub->queued_events("main"), zs::max_queued_events);

    // The first ones were already on their way; of the rest, the oldest 100 went.
    std::vector<std::uint64_t> order;
    // Each answer makes room for queued events, which turn up in the next batch. The loop ends
    // when a batch comes back empty, meaning the outbox has drained.
    for (auto batch = views->take_sent_events(); !batch.empty(); batch = views->take_sent_events()) {
        for (auto& event : batch) {
            order.push_back(std::stoull(*event.event.payload));
            event.done(EventDelivery::Delivered);
        }
    }
    // Exactly the 100 surplus events are missing.
    ASSERT_EQ(order.size(), zs::max_events_in_flight + zs::max_queued_events);
    EXPECT_EQ(order[zs::max_events_in_flight - 1], zs::max_events_in_flight - 1);
    // With F in flight, the events numbered F to F + 99 were the oldest in the queue and were
    // dropped. F - 1 is therefore followed directly by F + 100.
    EXPECT_EQ(order[zs::max_events_in_flight], zs::max_events_in_flight + 100);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// Emitting from a worker does not touch the web views at once; the events wait on the loop until
// the main thread runs it.
TEST_F(EventHubTest, EventsOfAnotherThreadArriveOnTheMainThreadInTheirOrder) {
    listen("progress", home("main"));
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(hub->emit("progress", i));
    });
    worker.join();
    // The worker has finished, so all five events are posted, yet nothing may have been sent
    // before the loop runs.
    EXPECT_TRUE(views->take_sent_events().empty());
    loop->run_posted();
    // The 1 in the middle is the listener's id, the first one given out by this test's own hub.
    EXPECT_EQ(sent(), (std::vector<std::string>{"main:1:0", "main:1:1", "main:1:2", "main:1:3", "main:1:4"}));
}

TEST_F(EventHubTest, NamesAndListenerCountsAreBounded) {
    // An empty name, a space, a semicolon and a letter outside ASCII are each refused.
    for (std::string_view bad : {"", "has space", "semi;colon", "ünicode"})
        EXPECT_FALSE(zs::check_event_name(bad)) << bad;
    // One byte over the limit, which is counted in bytes.
    EXPECT_FALSE(zs::check_event_name(std::string(zs::max_event_name_bytes + 1, 'a')));
    EXPECT_TRUE(zs::check_event_name("zs:updater/progress_1-a"));
    // Emitting applies the name check too, not just listening.
    EXPECT_FALSE(hub->emit("has space", nullptr));

    // All of these come from the same document with the same handler, and each still counts as a
    // listener of its own.
    for (std::size_t i = 0; i < zs::max_listeners_per_web_view; ++i)
        ASSERT_TRUE(hub->listen("e", EventTarget::any(), home("main")));
    // The first registration over the allowance, number 2,049, is refused with an error.
    auto refused = hub->listen("e", EventTarget::any(), home("main"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the pages of a web view may hold at most 2048 event listeners");
    // Another web view has its own allowance.
    EXPECT_TRUE(hub->listen("e", EventTarget::any(), home("setup")));
}

} // namespace
