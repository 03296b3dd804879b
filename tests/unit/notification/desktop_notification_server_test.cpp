// The desktop notification server's client on a private bus, against the tests' own server: what a
// notification carries, withdrawing it, the signals of a click and a closing, and readable errors (never a
// hang) when no server answers.

#include "platform/glib/gobject_ptr.hpp"
#include "plugins/notification/notification_server.hpp"
#include "support/fake_notification_server.hpp"
#include "support/test_bus.hpp"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace zs::plugins;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Gives each test its own bus daemon and collects what the client reports in actions and closings.
// The client and the fake server are locals of the test body, so the test lets go of them before
// the fixture's destructor stops the bus and before the vectors that the handlers write to are
// destroyed.
class DesktopNotificationServer : public ::testing::Test {
protected:
    // The address exists only once the bus is up, so the order of the two calls matters.
    DesktopNotificationServer() {
        g_test_dbus_up(bus.get());
        address = g_test_dbus_get_bus_address(bus.get());
    }
    ~DesktopNotificationServer() override { g_test_dbus_down(bus.get()); }

    // The handlers capture the fixture, so a client must not outlive it.
    std::shared_ptr<NotificationServer> client(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto made = desktop_notification_server({.bus_address = address, .call_timeout = timeout});
        made->set_handlers(
            [this](std::uint32_t id, const std::string& action) { actions.emplace_back(id, action); },
            [this](std::uint32_t id, CloseReason reason) { closings.emplace_back(id, reason); });
        return made;
    }

    // Runs the default main context, where the client's signals arrive, until `done` or a deadline.
    bool run_until(const std::function<bool()>& done) {
        // The tests assert on the result, so a signal that does not arrive by the deadline fails
        // the test instead of hanging it.
        return zs::test::run_default_context_until(done, std::chrono::seconds(10));
    }

    zs::gtk::GObjectPtr<GTestDBus> bus =
        zs::gtk::GObjectPtr<GTestDBus>::adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
    std::string address;
    std::vector<std::pair<std::uint32_t, std::string>> actions;
    std::vector<std::pair<std::uint32_t, CloseReason>> closings;
};

TEST_F(DesktopNotificationServer, NotifyCarriesTheNotificationToTheServerAndCloseWithdrawsIt) {
    zs::testing::FakeNotificationServer server(address);
    // Without an owner of the service name the client would report that no server is running, so
    // this is checked before anything is sent.
    ASSERT_TRUE(server.owns_name());
    auto notifications = client();
    DesktopNotification n;
    n.app_name = "Zelk Solen";
    n.desktop_entry = "com.zelksolen.desktop";
    n.icon = "mail-unread";
    n.image_path = "/data/icon.png";
    n.summary = "Hello";
    n.body = "World";
    n.actions = {{"open", "Open chat"}, {"default", "Open"}};
    n.urgency = Urgency::Critical;
    n.sound_name = "message-new-instant";
    n.expire_timeout = std::chrono::milliseconds(5000);
    auto id = notifications->notify(n);
    ASSERT_TRUE(id) << id.error().message();
    ASSERT_EQ(server.notified().size(), 1u);
    const auto seen = server.notified()[0];
    EXPECT_EQ(seen.id, *id);
    EXPECT_EQ(seen.app_name, "Zelk Solen");
    EXPECT_EQ(seen.replaces_id, 0u);
    EXPECT_EQ(seen.icon, "mail-unread");
    EXPECT_EQ(seen.summary, "Hello");
    EXPECT_EQ(seen.body, "World");
    // Actions travel as one flat list of key, label, key, label, in the order given.
    EXPECT_THAT(seen.actions, ElementsAre("open", "Open chat", "default", "Open"));
    // Hints are compared as GVariant text, hence the quotes around strings and the byte prefix:
    // critical urgency is 2.
    EXPECT_THAT(seen.hints, UnorderedElementsAre(Pair("urgency", "byte 0x02"),
                                                 Pair("sound-name", "'message-new-instant'"),
                                                 Pair("desktop-entry", "'com.zelksolen.desktop'"),
                                                 Pair("image-path", "'/data/icon.png'")));
    EXPECT_EQ(seen.expire_timeout, 5000);

    // No urgency, sound or image of its own: the server's defaults, and silence when asked.
    DesktopNotification plain;
    plain.summary = "Quiet";
    plain.silent = true;
    ASSERT_TRUE(notifications->notify(plain));
    // ElementsAre with one entry proves that no urgency, sound, image or desktop-entry hint is
    // sent for an unset field.
    EXPECT_THAT(server.notified().at(1).hints, ElementsAre(Pair("suppress-sound", "true")));
    // In the notification protocol -1 leaves the time to the server.
    EXPECT_EQ(server.notified().at(1).expire_timeout, -1);

    ASSERT_TRUE(notifications->close(*id));
    EXPECT_THAT(server.closed(), ElementsAre(*id));
    // The closing comes back as a signal, which is delivered only while the default main context
    // runs.
    ASSERT_TRUE(run_until([&] { return !closings.empty(); }));
    EXPECT_THAT(closings, ElementsAre(Pair(*id, CloseReason::Closed)));
}

TEST_F(DesktopNotificationServer, AClickAndAClosingReachTheHandlers) {
    zs::testing::FakeNotificationServer server(address);
    ASSERT_TRUE(server.owns_name());
    auto notifications = client();
    DesktopNotification n;
    n.summary = "Hello";
    auto id = notifications->notify(n);
    ASSERT_TRUE(id) << id.error().message();
    server.invoke_action(*id, "default");
    // Reason 2 is the protocol's number for a notification dismissed by the user.
    server.close(*id, 2);
    ASSERT_TRUE(run_until([&] { return !actions.empty() && !closings.empty(); }));
    EXPECT_THAT(actions, ElementsAre(Pair(*id, "default")));
    EXPECT_THAT(closings, ElementsAre(Pair(*id, CloseReason::Dismissed)));
}

TEST_F(DesktopNotificationServer, NoServerOnTheBusIsAReadableError) {
    auto notifications = client();
    DesktopNotification n;
    n.summary = "Hello";
    auto id = notifications->notify(n);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message(), "no notification server is running on the session bus");
    // Closing must fail in the same way, even though no notification was ever shown.
    auto closed = notifications->close(1);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message(), "no notification server is running on the session bus");
}

TEST_F(DesktopNotificationServer, AServerThatDoesNotAnswerIsGivenUpOnAfterTheCallTimeout) {
    zs::testing::FakeNotificationServer server(address, /*answer=*/false);
    ASSERT_TRUE(server.owns_name());
    // A short timeout keeps the test quick; the same number has to appear in the message. The
    // server does own the name here, so this is a silent server and not an absent one.
    auto notifications = client(std::chrono::milliseconds(200));
    DesktopNotification n;
    n.summary = "Hello";
    auto id = notifications->notify(n);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message(), "the notification server did not answer within 200 ms");
}

TEST_F(DesktopNotificationServer, NoBusIsAReadableError) {
    // Built without client(), because the fixture's address would point to a working bus.
    auto notifications = desktop_notification_server({.bus_address = "unix:path=/nonexistent/zs-bus"});
    DesktopNotification n;
    n.summary = "Hello";
    auto id = notifications->notify(n);
    ASSERT_FALSE(id);
    EXPECT_THAT(id.error().message(), StartsWith("cannot connect to the session bus for notifications: "));
}

} // namespace
