// What docks and task switchers read from the real program's windows: one WM_CLASS, the desktop entry's,
// on GDK's client leader and on every window, and the icon in every size the packages ship.

#include "program.hpp"
#include "x_display.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using zs::gui::Program;
using zs::gui::TestHome;
using zs::gui::XDisplay;

constexpr const char* kTitle = "Zelk Solen | Business Communication Platform";
constexpr const char* kIdentifier = "com.zelksolen.desktop";

struct Icon {
    unsigned long width = 0;
    unsigned long height = 0;
    std::vector<unsigned long> argb;
};

// Splits a _NET_WM_ICON value into its icons; a truncated last icon fails the test.
std::vector<Icon> icons_of(const std::vector<unsigned long>& value) {
    std::vector<Icon> icons;
    std::size_t at = 0;
    while (at + 2 <= value.size()) {
        Icon icon{value[at], value[at + 1], {}};
        const std::size_t pixels = icon.width * icon.height;
        at += 2;
        EXPECT_LE(at + pixels, value.size())
            << "icon " << icon.width << "x" << icon.height << " is cut short";
        if (at + pixels > value.size())
            break;
        icon.argb.assign(value.begin() + static_cast<long>(at),
                         value.begin() + static_cast<long>(at + pixels));
        at += pixels;
        icons.push_back(std::move(icon));
    }
    return icons;
}

// The mean of alpha and of alpha-weighted red, green and blue, from 0 to 255: a scaled copy of an image
// keeps them, a copy with its channels swapped or its pixels lost does not.
std::array<double, 4> means(const Icon& icon) {
    std::array<double, 4> sum{};
    for (unsigned long pixel : icon.argb) {
        const double alpha = static_cast<double>(pixel >> 24 & 0xff);
        sum[0] += alpha;
        for (int channel = 0; channel < 3; ++channel)
            sum[static_cast<std::size_t>(channel) + 1] +=
                static_cast<double>(pixel >> (16 - 8 * channel) & 0xff) * alpha / 255.0;
    }
    for (double& value : sum)
        value /= static_cast<double>(icon.argb.size());
    return sum;
}

class WindowIdentity : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.open()) << "these tests need an X display (xvfb-run)"; }

    XDisplay x;
    TestHome home;
};

TEST_F(WindowIdentity, TheClientLeaderAndEveryWindowCarryTheEntrysClass) {
    Program program(home, "identity");
    auto main = zs::gui::wait_for_window(x, program, kTitle);
    ASSERT_TRUE(main) << program.errors();

    auto leader = x.client_leader(main->id);
    ASSERT_TRUE(leader) << "the main window names no client leader";
    EXPECT_EQ(x.wm_class(*leader), std::make_pair(std::string(kIdentifier), std::string(kIdentifier)))
        << "the client leader";

    // Windows still being set up (the tray's, just after "main") may lack their class for a moment: the
    // check is repeated until it holds, and what differs is reported when it never does.
    std::string differing;
    const bool same = zs::gui::eventually(
        [&] {
            differing.clear();
            for (unsigned long window : x.windows_of(program.pid())) {
                // Popups are no window of the dock's, and a tray icon is the panel's to show.
                if (x.override_redirect(window) || x.has_property(window, "_XEMBED_INFO"))
                    continue;
                auto names = x.wm_class(window);
                if (!names)
                    differing += " " + std::to_string(window) + " has none;";
                else if (names->first != kIdentifier || names->second != kIdentifier)
                    differing += " " + std::to_string(window) + " has \"" + names->first + "\", \"" +
                                 names->second + "\";";
            }
            return differing.empty();
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(same) << "WM_CLASS of the program's windows:" << differing;
}

TEST_F(WindowIdentity, TheMainWindowCarriesTheIconInEverySizeThePackagesShip) {
    Program program(home, "icons");
    auto main = zs::gui::wait_for_window(x, program, kTitle);
    ASSERT_TRUE(main) << program.errors();

    const auto icons = icons_of(x.cardinals(main->id, "_NET_WM_ICON"));
    std::vector<std::pair<unsigned long, unsigned long>> sizes;
    for (const Icon& icon : icons)
        sizes.emplace_back(icon.width, icon.height);
    const std::vector<std::pair<unsigned long, unsigned long>> expected{
        {16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}, {512, 512}};
    ASSERT_EQ(sizes, expected);

    // The largest is the source picture itself, pixel for pixel, as non-premultiplied ARGB.
    GError* error = nullptr;
    GdkPixbuf* source = gdk_pixbuf_new_from_file(ZS_SOURCE_DIR "/config/icons/icon.png", &error);
    ASSERT_TRUE(source) << (error ? error->message : "");
    ASSERT_EQ(gdk_pixbuf_get_width(source), 512);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(source));
    const guchar* row = gdk_pixbuf_read_pixels(source);
    const int stride = gdk_pixbuf_get_rowstride(source);
    std::size_t mismatches = 0;
    for (std::size_t y = 0; y < 512; ++y)
        for (std::size_t x_at = 0; x_at < 512; ++x_at) {
            const guchar* p = row + y * static_cast<std::size_t>(stride) + x_at * 4;
            const unsigned long argb = static_cast<unsigned long>(p[3]) << 24 |
                                       static_cast<unsigned long>(p[0]) << 16 |
                                       static_cast<unsigned long>(p[1]) << 8 | p[2];
            mismatches += icons.back().argb[y * 512 + x_at] != argb;
        }
    g_object_unref(source);
    EXPECT_EQ(mismatches, 0u) << "pixels of the 512 x 512 icon differ from config/icons/icon.png";

    // Every smaller size is the same picture scaled down.
    const auto largest = means(icons.back());
    for (const Icon& icon : icons) {
        const auto scaled = means(icon);
        for (std::size_t i = 0; i < scaled.size(); ++i)
            EXPECT_NEAR(scaled[i], largest[i], 6.0) << icon.width << "x" << icon.height << ", mean " << i;
    }
}

} // namespace
