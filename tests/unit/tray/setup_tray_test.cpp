/*
 * Runs app::tray::setup_tray against a fake runtime and checks both what it asked of the platform
 * and what it leaves behind. One test follows a full success down to menu order and icon bytes;
 * two tables then vary the default window icon and the step that fails. The fake supplies the
 * evidence: its operations in call order, the options of a built status item and the number of
 * menu listeners. Icons and failures have to be set on the fake before setup_tray runs.
 */
#include "tray_fixture.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace tray_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Because 7 is odd, the bytes pass through all 256 values before they repeat: i = 0 gives 3, i =
// 36 gives 255, i = 37 gives 262, which the cast cuts to 6. Swapped channels or an offset of one
// pixel would thus show up in a comparison.
std::vector<std::uint8_t> pattern_pixels(std::size_t bytes) {
    std::vector<std::uint8_t> pixels(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return pixels;
}

TEST_F(TrayFixture, BuildsTheMenuAndTheStatusItemInOrder) {
    const auto pixels = pattern_pixels(32 * 32 * 4);
    runtime->set_default_window_icon(zs::ImageView{pixels, 32, 32});

    ASSERT_TRUE(app::tray::setup_tray(app));

    auto ids = runtime->tray_ids();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(ids[0], "main");
    // The three text items are created first and the separators after them, so this order differs
    // from the order inside the menu checked below. The `done` counts of the failure table rest on
    // it.
    EXPECT_THAT(runtime->operations(),
                ElementsAre("create-item show", "create-item clear_cache", "create-item quit",
                            "create-separator", "create-separator", "create-menu", "build-tray " + ids[0]));

    const zs::TrayOptions* tray = runtime->tray(ids[0]);
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->id) << "the platform picks the id";
    EXPECT_EQ(tray->tooltip, "Zelk Solen");
    EXPECT_FALSE(tray->show_menu_on_left_click);
    EXPECT_FALSE(tray->icon_as_template);
    ASSERT_TRUE(tray->image);
    EXPECT_EQ(tray->image->width(), 32u);
    EXPECT_EQ(tray->image->height(), 32u);
    EXPECT_TRUE(std::ranges::equal(tray->image->rgba(), pixels));
    EXPECT_NE(tray->image->rgba().data(), pixels.data()) << "the status item keeps its own copy";
    EXPECT_TRUE(tray->on_menu_event);
    EXPECT_TRUE(tray->on_icon_event);
    EXPECT_EQ(runtime->menu_listener_count(), 1u);

    ASSERT_TRUE(tray->menu);
    const auto& items = tray->menu->items();
    ASSERT_EQ(items.size(), 5u);
    using Kind = zs::MenuItem::Kind;
    // A null id marks a separator: its id is not fixed, so the loop skips it and the check after
    // the loop only wants the two to differ. The second pair of outer braces is needed because
    // std::array wraps a built-in array.
    const std::array<std::pair<Kind, const char*>, 5> expected{{{Kind::Text, "show"},
                                                                {Kind::Separator, nullptr},
                                                                {Kind::Text, "clear_cache"},
                                                                {Kind::Separator, nullptr},
                                                                {Kind::Text, "quit"}}};
    const std::array<const char*, 5> texts{"Show Zelk Solen", "", "Clear Cache", "", "Quit"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].kind(), expected[i].first);
        if (expected[i].second) {
            EXPECT_EQ(items[i].id(), expected[i].second);
        }
        EXPECT_EQ(items[i].text(), texts[i]);
        EXPECT_TRUE(items[i].enabled());
        EXPECT_FALSE(items[i].accelerator());
    }
    EXPECT_NE(items[1].id(), items[3].id());
    EXPECT_THAT(logged(), IsEmpty());
}

struct IconCase {
    const char* name;
    std::size_t bytes;
    std::uint32_t width, height;
    bool present; // the application has a default window icon at all
    bool image;   // the status item gets it
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the type. Without it a failure would print the raw bytes of the struct.
void PrintTo(const IconCase& c, std::ostream* out) {
    *out << c.name;
}

class IconTable : public TrayFixture, public ::testing::WithParamInterface<IconCase> {};

TEST_P(IconTable, AnUnusableIconLeavesTheStatusItemWithoutImageAndIsNoError) {
    const IconCase& c = GetParam();
    const auto pixels = pattern_pixels(c.bytes);
    // Absent and Empty carry the same zeros and differ only in whether this call is made.
    if (c.present)
        runtime->set_default_window_icon(zs::ImageView{pixels, c.width, c.height});

    ASSERT_TRUE(app::tray::setup_tray(app));

    ASSERT_EQ(runtime->tray_ids().size(), 1u);
    const zs::TrayOptions* tray = runtime->tray(runtime->tray_ids()[0]);
    EXPECT_EQ(tray->image.has_value(), c.image);
    EXPECT_EQ(tray->tooltip, "Zelk Solen");
    EXPECT_TRUE(tray->menu);
}

// A usable icon has exactly width * height * 4 bytes: 32 * 32 * 4 = 4096. 4095 is no multiple of
// 4; 4096 bytes are 1024 pixels, but 31 * 32 is 992; 4100 bytes are 1025 pixels, one too many.
// Empty satisfies the formula with 0 and still must give no image.
INSTANTIATE_TEST_SUITE_P(
    Icons, IconTable,
    ::testing::Values(IconCase{"Usable", 4096, 32, 32, true, true}, IconCase{"Absent", 0, 0, 0, false, false},
                      IconCase{"NotWholePixels", 4095, 32, 32, true, false},
                      IconCase{"PixelCountNotWidthTimesHeight", 4096, 31, 32, true, false},
                      IconCase{"TooManyBytes", 4100, 32, 32, true, false},
                      IconCase{"Empty", 0, 0, 0, true, false}),
    [](const auto& p) { return std::string(p.param.name); });

struct StepFailure {
    const char* name;
    const char* operation; // the fake's operation that fails
    int passes;            // matching operations that succeed before it
    std::size_t done;      // operations that succeeded before it
};

void PrintTo(const StepFailure& c, std::ostream* out) {
    *out << c.name;
}

class StepFailureTable : public TrayFixture, public ::testing::WithParamInterface<StepFailure> {};

TEST_P(StepFailureTable, ReturnsTheStepsErrorUnchangedAndBuildsNothing) {
    const zs::Error error = zs::Error::from_errno(EAGAIN);
    // Armed before setup_tray, since the fake has to fail in the middle of that call.
    runtime->fail_next(GetParam().operation, error, GetParam().passes);

    auto built = app::tray::setup_tray(app);

    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), error);
    EXPECT_EQ(runtime->operations().size(), GetParam().done) << "no step after the failed one runs";
    EXPECT_THAT(runtime->tray_ids(), IsEmpty());
    EXPECT_EQ(runtime->menu_listener_count(), 0u);
    // With a handler in place this event would make the application exit, so an unset exit status
    // shows that none is listening.
    runtime->send_menu_event("quit");
    EXPECT_FALSE(runtime->exit_status()) << "no handler may be registered";
    EXPECT_THAT(logged(), IsEmpty());
}

// `done` leaves out the failing operation itself. The separators share one operation name, so
// `passes` picks between them: 0 fails the first after the 3 items, 1 lets that one through and
// fails the second after 3 + 1 = 4. "build-tray" stands without the id that the recorded operation
// carries, because the id is not known beforehand.
INSTANTIATE_TEST_SUITE_P(EachFallibleStep, StepFailureTable,
                         ::testing::Values(StepFailure{"Show", "create-item show", 0, 0},
                                           StepFailure{"ClearCache", "create-item clear_cache", 0, 1},
                                           StepFailure{"Quit", "create-item quit", 0, 2},
                                           StepFailure{"FirstSeparator", "create-separator", 0, 3},
                                           StepFailure{"SecondSeparator", "create-separator", 1, 4},
                                           StepFailure{"Menu", "create-menu", 0, 5},
                                           StepFailure{"Build", "build-tray", 0, 6}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace tray_test
