// Where a restored window lands, and the window-state file read as something anyone could have written.

#include "platform/fs/fs.hpp"
#include "plugins/window_state/window_placement.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using zs::MonitorInfo;
using zs::plugins::window_state::clamp_to_monitors;
using zs::plugins::window_state::Geometry;

// 1920 x 1080 with a 32-pixel panel on top; a second, 1280 x 1024, to its right without one.
const MonitorInfo left_monitor{.name = "left",
                               .position = {0, 0},
                               .size = {1920, 1080},
                               .work_area_position = {0, 32},
                               .work_area_size = {1920, 1048},
                               .scale_factor = 1};
// Begins at x 1920, exactly where the left monitor ends, so the two cover x from 0 to 3200 without
// a gap. Its work area equals its full size, so a window may sit at y 0 here, while on the left
// one the topmost y is 32.
const MonitorInfo right_monitor{.name = "right",
                                .position = {1920, 0},
                                .size = {1280, 1024},
                                .work_area_position = {1920, 0},
                                .work_area_size = {1280, 1024},
                                .scale_factor = 1};

// The default 800 x 600 is what most expected positions are worked out from, so changing it means
// recomputing them.
Geometry at(std::int32_t x, std::int32_t y, std::uint32_t width = 800, std::uint32_t height = 600) {
    return {.position = {x, y}, .size = {width, height}};
}

// `saved` is the geometry handed to the clamp along with `monitors`, and `placed` is the exact
// result expected. Where the two are equal, the case asserts that the window is left alone.
struct ClampCase {
    const char* name;
    std::vector<MonitorInfo> monitors;
    Geometry saved;
    Geometry placed;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as ClampCase. Without it a failing case would be shown as a dump of its bytes.
void PrintTo(const ClampCase& c, std::ostream* out) {
    *out << c.name;
}

class ClampToMonitors : public ::testing::TestWithParam<ClampCase> {};

// Compares the four numbers separately, so a failure tells which coordinate or side is wrong, not
// just that the geometries differ.
TEST_P(ClampToMonitors, KeepsTheWindowWithinReach) {
    const Geometry placed = clamp_to_monitors(GetParam().saved, GetParam().monitors);
    EXPECT_EQ(placed.position.x, GetParam().placed.position.x);
    EXPECT_EQ(placed.position.y, GetParam().placed.position.y);
    EXPECT_EQ(placed.size.width, GetParam().placed.size.width);
    EXPECT_EQ(placed.size.height, GetParam().placed.size.height);
}

// These vectors copy the monitors during static initialization, which runs from top to bottom
// within a file, so they have to stay below the monitors' definitions.
const std::vector<MonitorInfo> one{left_monitor};
const std::vector<MonitorInfo> two{left_monitor, right_monitor};

// On the left monitor an 800 x 600 window that is moved back can start no further right than 1920
// - 800 = 1120 and no lower than 32 + 1048 - 600 = 480. Being partly off is allowed while enough
// of the width shows: at x -700 there are 100 pixels left and it stays, at -760 only 40 and it
// goes to 0. On the right monitor the limits are 3200 - 800 = 2400 and 1024 - 600 = 424. Shrinking
// alone does not move a window: 2000 + 1280 passes 3200 by 80, yet x stays 2000. Without monitors
// nothing changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClampToMonitors,
    ::testing::Values(
        ClampCase{"OnScreen", one, at(100, 200), at(100, 200)},
        ClampCase{"OffToTheLeft", one, at(-5000, 200), at(0, 200)},
        ClampCase{"OffToTheRight", one, at(9000, 200), at(1120, 200)},
        ClampCase{"OffTheTop", one, at(100, -3000), at(100, 32)},
        ClampCase{"OffTheBottom", one, at(100, 5000), at(100, 480)},
        ClampCase{"TitleBarUnderThePanel", one, at(100, 0), at(100, 32)},
        ClampCase{"TitleBarBelowTheBottomEdge", one, at(100, 1060), at(100, 480)},
        ClampCase{"PartlyOffWithEnoughTitleBarShown", one, at(-700, 200), at(-700, 200)},
        ClampCase{"PartlyOffWithTooLittleTitleBarShown", one, at(-760, 200), at(0, 200)},
        ClampCase{"LargerThanTheWorkArea", one, at(0, 32, 4000, 3000), at(0, 32, 1920, 1048)},
        ClampCase{"LargerThanTheWorkAreaAndOff", one, at(-9000, -9000, 4000, 3000), at(0, 32, 1920, 1048)},
        ClampCase{"OnTheSecondMonitor", two, at(2000, 100), at(2000, 100)},
        ClampCase{"AcrossBothMonitors", two, at(1500, 100), at(1500, 100)},
        ClampCase{"OffTheSecondMonitorsRight", two, at(5000, 100), at(2400, 100)},
        ClampCase{"SizedByTheMonitorThatShowsIt", two, at(2000, 0, 2000, 1100), at(2000, 0, 1280, 1024)},
        ClampCase{"BelowTheSecondMonitorGoesToIt", two, at(2500, 1500), at(2400, 424)},
        ClampCase{"ItsMonitorIsGone", one, at(2500, 100), at(1120, 100)},
        ClampCase{"NoMonitorAtAll", {}, at(-5000, -5000, 9000, 9000), at(-5000, -5000, 9000, 9000)}),
    [](const ::testing::TestParamInfo<ClampCase>& c) { return std::string(c.param.name); });

using zs::plugins::window_state::parse_state_text;
using zs::plugins::window_state::read_state_file;
using zs::plugins::window_state::SavedWindow;
using zs::plugins::window_state::SavedWindows;
using zs::plugins::window_state::state_text;

// Covers the ends of the number ranges, an entry with only some fields, an entry with none, and a
// label that needs escaping or is not ASCII.
TEST(WindowStateFile, WhatIsWrittenIsReadBack) {
    SavedWindows windows;
    SavedWindow main;
    // The largest 32-bit signed value for y, and below it the largest unsigned one for the width:
    // both must come through as integers, without rounding or wrapping to a negative number.
    main.position = zs::PhysicalPosition{-40, 2147483647};
    main.size = zs::PhysicalSize{4294967295u, 1};
    main.maximized = true;
    main.visible = false;
    main.decorated = true;
    main.fullscreen = false;
    windows["main"] = main;
    // Only the size is set. The fields left unset must be absent from the text, not written as
    // null or zero, or reading back would not give an equal SavedWindow.
    SavedWindow sized;
    sized.size = zs::PhysicalSize{640, 480};
    windows["size only \"quoted\" é"] = sized;
    windows["nothing"] = SavedWindow{};

    const std::string text = state_text(windows);
    // The exact text fixes the order too: labels and keys are sorted, so "nothing" comes before
    // "size only" although it was added last.
    EXPECT_EQ(text, R"({"main":{"decorated":true,"fullscreen":false,"height":1,"maximized":true,)"
                    R"("visible":false,"width":4294967295,"x":-40,"y":2147483647},"nothing":{},)"
                    R"("size only \"quoted\" é":{"height":480,"width":640}})");
    auto read = parse_state_text(text);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, windows);
}

// A missing file is a success with an empty result, as on a first run. A file that exists but
// holds no bytes is a refusal instead, see the "Empty" case below.
TEST(WindowStateFile, NoFileIsNothingSaved) {
    zs::testing::TempDir dir;
    auto read = read_state_file(dir / ".window-state.json");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(read->empty());
}

// `text` is a plain function pointer, so the lambdas given for it cannot capture anything.
// `reason` is only the tail of the message; the test puts the common beginning and the path in
// front of it.
struct DamagedCase {
    const char* name;
    std::string (*text)(); // made in the test: some are megabytes
    std::string reason;
};

void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << c.name;
}

class DamagedStateFile : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedStateFile, IsARefusalThatNamesTheFileAndTheFault) {
    zs::testing::TempDir dir;
    const auto path = dir / ".window-state.json";
    ASSERT_TRUE(zs::fs::write_file(path, GetParam().text()));
    auto read = read_state_file(path);
    // Has to be fatal: the next check takes the error out of the result, which is only there when
    // reading failed.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(),
              "cannot read the window state file " + path.string() + ": " + GetParam().reason);
}

// The number cases sit just outside the range where they can: 2147483648 is one more than the
// largest y. "NulInside" passes its length of 5 explicitly, since otherwise the string would end
// at the NUL and be a valid "{}". In "NestedTooDeep" the array is a third level, and the depth is
// reported rather than the wrong type of 'x'. "DeepNesting" repeats that with 100000 levels, where
// a parser that recursed for each level could run out of stack.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStateFile,
    ::testing::Values(
        DamagedCase{"Empty", []() -> std::string { return ""; }, "it is not JSON"},
        DamagedCase{"CutShort", []() -> std::string { return R"({"main":{"x":1)"; }, "it is not JSON"},
        DamagedCase{"NulInside", []() -> std::string { return std::string("{}\0{}", 5); }, "it is not JSON"},
        DamagedCase{"AnArray", []() -> std::string { return "[]"; }, "it is not a JSON object"},
        DamagedCase{"EntryNotAnObject", []() -> std::string { return R"({"main":7})"; },
                    "a window's entry is not an object"},
        DamagedCase{"PositionNotANumber", []() -> std::string { return R"({"main":{"x":"1","y":2}})"; },
                    "a window's 'x' is not an integer from -2147483648 to 2147483647"},
        DamagedCase{"PositionOutOfRange",
                    []() -> std::string { return R"({"main":{"x":1,"y":2147483648}})"; },
                    "a window's 'y' is not an integer from -2147483648 to 2147483647"},
        DamagedCase{"NegativeSize", []() -> std::string { return R"({"main":{"width":-1,"height":2}})"; },
                    "a window's 'width' is not an integer from 0 to 4294967295"},
        DamagedCase{"FractionalSize", []() -> std::string { return R"({"main":{"width":1.5,"height":2}})"; },
                    "a window's 'width' is not an integer from 0 to 4294967295"},
        DamagedCase{"HalfAPosition", []() -> std::string { return R"({"main":{"x":1}})"; },
                    "a window has 'x' without 'y'"},
        DamagedCase{"HalfASize", []() -> std::string { return R"({"main":{"height":1}})"; },
                    "a window has 'height' without 'width'"},
        DamagedCase{"FlagNotABoolean", []() -> std::string { return R"({"main":{"maximized":1}})"; },
                    "a window's 'maximized' is not a boolean"},
        DamagedCase{"NestedTooDeep", []() -> std::string { return R"({"main":{"x":[1]}})"; },
                    "it nests deeper than a window's entry"},
        DamagedCase{"DeepNesting",
                    []() -> std::string { return std::string(100000, '[') + std::string(100000, ']'); },
                    "it nests deeper than a window's entry"},
        DamagedCase{"LargerThanTheCap",
                    []() -> std::string {
                        // The JSON around the padding adds 20 bytes, so the text is over the cap
                        // by that much. It is well-formed, so the size is what must be reported,
                        // not a syntax error.
                        return R"({"main":{},"pad":")" +
                               std::string(zs::plugins::window_state::max_file_bytes, 'x') + "\"}";
                    },
                    "larger than 4194304 bytes"}),
    [](const ::testing::TestParamInfo<DamagedCase>& c) { return std::string(c.param.name); });

// Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
// reader that simply opened the path would hang this test rather than fail it.
TEST(WindowStateFile, AFifoOrDirectoryIsRefusedWithoutWaiting) {
    zs::testing::TempDir dir;
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto read = read_state_file(fifo);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(),
              "cannot read the window state file " + fifo.string() + ": a FIFO, not a regular file");
    auto directory = read_state_file(dir.path());
    ASSERT_FALSE(directory);
    // Only the beginning is compared for a directory; the reason that follows is left open.
    EXPECT_TRUE(directory.error().message().starts_with("cannot read the window state file " +
                                                        dir.path().string() + ": "));
}

} // namespace
