// What a page's images may cost: JPEG scans are counted before any decoder sees them, decoding and the
// pixels' answer leave the main thread, and the bytes a web view's pages hold are bounded.

#include "platform/services/image/image_decoder.hpp"
#include "platform/services/resources/resource_table.hpp"
#include "support/built_application.hpp"
#include "support/encoded_images.hpp"
#include "support/fake_runtime.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using zs::testing::FakeRuntime;
using zs::testing::png_header;

// Decodes to the size the headers declare, every pixel 7; counts its calls.
class DeclaredSizeDecoder final : public zs::ImageDecoder {
public:
    zs::Result<zs::PageImage> decode(zs::EncodedImageFormat format,
                                     std::span<const std::uint8_t> bytes) const override {
        // Counted before the size is read, so a call with unreadable headers counts too, and a
        // count of 0 proves that the decoder was not reached at all.
        ++calls;
        auto size = zs::declared_image_size(format, bytes);
        if (!size)
            return zs::fail(size.error());
        // Four bytes for each pixel, so the buffer has the size the page's budget is charged: 2 x
        // 1 gives 8 bytes, 2048 x 2048 gives 16777216. No pixel data is read, which lets the tests
        // pass a bare header as a large image.
        return zs::make_page_image(std::vector<std::uint8_t>(size->first * size->second * 4, 7), size->first,
                                   size->second);
    }
    mutable int calls = 0;
};

// The bytes with an APP1 segment (a thumbnail's place) inserted after the start-of-image marker.
std::vector<std::uint8_t> with_app_segment(std::vector<std::uint8_t> jpeg,
                                           std::vector<std::uint8_t> payload) {
    // The length field is big-endian and counts its own two bytes but not the marker: 300 payload
    // bytes are written as 302, 0x01 0x2e. It has 16 bits, so the payload may hold at most 65533
    // bytes.
    std::vector<std::uint8_t> segment{0xff, 0xe1, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
                                      static_cast<std::uint8_t>(payload.size() + 2)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// Runs each image through decode_page_image and checks both the message and the number of decoder
// calls: a refusal has to come with 0 calls. The thumbnail case holds 128 scans, 64 of its own and
// 64 in the APP1 payload, and passes because scans inside a segment are not counted.
TEST(JpegScans, AJpegOfMoreScansThanTheBoundIsRefusedBeforeDecoding) {
    const std::string refusal = "the JPEG image has more than 64 scans";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string refusal; // empty: handed to the decoder
    };
    // The DC scan counts: 63 AC scans make 64 in all.
    const Case cases[] = {
        {"a 2048x2048 image of a thousand scans", zs::testing::progressive_jpeg(2048, 2048, 1000), refusal},
        {"64 scans", zs::testing::progressive_jpeg(64, 64, 63), ""},
        {"65 scans", zs::testing::progressive_jpeg(64, 64, 64), refusal},
        {"64 scans and a thumbnail of 64 more in a segment",
         with_app_segment(zs::testing::progressive_jpeg(64, 64, 63), zs::testing::progressive_jpeg(8, 8, 63)),
         ""},
        {"a baseline image of one scan", zs::testing::progressive_jpeg(16, 16, 0), ""},
    };
    for (const Case& c : cases) {
        DeclaredSizeDecoder decoder;
        auto image = zs::decode_page_image(decoder, c.bytes);
        EXPECT_EQ(image ? std::string() : image.error().message(), c.refusal) << c.name;
        EXPECT_EQ(decoder.calls, c.refusal.empty() ? 1 : 0) << c.name;
    }
}

// Starts from 63 AC scans and the DC scan, exactly the 64 allowed, so a single marker counted
// wrongly turns the first result into a refusal and a single one missed lets the second through.
TEST(JpegScans, ScanDataThatLooksLikeMarkersIsNotCounted) {
    // Entropy-coded data holds stuffed 0xff 0x00 pairs and restart markers; a scan marker among stray bytes
    // is still one the decoder reads.
    auto jpeg = zs::testing::progressive_jpeg(2048, 2048, 63);
    // Checks the input itself: without a stuffed pair in the generated scan data the test would
    // pass and prove nothing about such pairs.
    ASSERT_NE(std::ranges::search(jpeg, std::vector<std::uint8_t>{0xff, 0x00}).size(), 0U);
    // The last two bytes are the end-of-image marker. They are cut off so that more scan data can
    // follow, and 0xff 0xd9 is put back at the end.
    std::vector<std::uint8_t> restarts(jpeg.begin(), jpeg.end() - 2);
    // Restart markers run from 0xd0 to 0xd7 and start over, hence i % 8, each followed by one byte
    // of data. A hundred of them would pass the bound of 64 even if nothing else were counted.
    for (int i = 0; i < 100; ++i)
        restarts.insert(restarts.end(), {0xff, static_cast<std::uint8_t>(0xd0 + i % 8), 0x12});
    restarts.insert(restarts.end(), {0xff, 0xd9});
    std::vector<std::uint8_t> stray(jpeg.begin(), jpeg.end() - 2);
    // Two stray bytes, then 0xff fill bytes before the scan marker 0xff 0xda, then a scan header
    // whose length field says 8. A counter that expects the marker right after the data, or trips
    // over the repeated 0xff, would miss this 65th scan.
    stray.insert(stray.end(), {0x12, 0x34, 0xff, 0xff, 0xff, 0xda, 0, 8, 1, 1, 0, 1, 63, 0, 0xff, 0xd9});
    DeclaredSizeDecoder decoder;
    EXPECT_TRUE(zs::decode_page_image(decoder, restarts));
    auto refused = zs::decode_page_image(decoder, stray);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the JPEG image has more than 64 scans");
}

// Follows one share of 256 MiB through its ways of being held and given back: entries, a
// reservation, a closed entry and a page that goes. bytes_held is read after each release, as a
// release that left bytes counted would shrink the share for good.
TEST(ResourceBudget, BytesAreCountedUntilTheirEntryOrPageGoes) {
    auto fake = FakeRuntime::create();
    auto table = zs::ResourceTable::create(fake->web_views());
    const std::uint64_t quarter = zs::max_resource_bytes_per_web_view / 4;
    std::vector<std::uint64_t> ids;
    // Four quarters of 64 MiB make exactly 256 MiB, so the last one also shows that a full share
    // is allowed and that the very next byte is refused.
    for (int i = 0; i < 4; ++i)
        ids.push_back(table->add("main", std::make_shared<int>(i), quarter).value());
    const std::string refusal =
        "the pages of a web view may hold at most 256 MiB of resources at once, and 1 "
        "bytes more do not fit";
    auto over = table->add("main", std::make_shared<int>(5), 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), refusal);
    // Another web view's pages have a share of their own.
    EXPECT_TRUE(table->add("setup", std::make_shared<int>(6), quarter));

    ASSERT_TRUE(table->close("main", ids[0]));
    EXPECT_EQ(table->bytes_held("main"), 3 * quarter);
    auto room = table->reserve("main", quarter);
    ASSERT_TRUE(room);
    // Room reserved counts as held: nothing else fits meanwhile.
    EXPECT_FALSE(table->reserve("main", 1));
    // Assigning an empty reservation ends the hold of the old one, which gives its 64 MiB back
    // without an entry having been made.
    room = zs::ResourceTable::Reservation();
    EXPECT_EQ(table->bytes_held("main"), 3 * quarter);

    fake->web_views().documents_gone("main");
    EXPECT_EQ(table->bytes_held("main"), 0U);
    EXPECT_EQ(table->bytes_held("setup"), quarter);
    EXPECT_TRUE(table->add("main", std::make_shared<int>(7), 4 * quarter));
}

// The case of work that outlasts its page: room is reserved, the page goes, and the result arrives
// afterwards. It must not turn up among the resources of the page loaded next in the same web
// view.
TEST(ResourceBudget, RoomReservedBeforeThePageWentMakesNoEntryForTheNextPage) {
    auto fake = FakeRuntime::create();
    auto table = zs::ResourceTable::create(fake->web_views());
    auto room = table->reserve("main", 100);
    ASSERT_TRUE(room);
    fake->web_views().documents_gone("main");
    // The reservation is still alive in room, so its 100 bytes stay counted although the page has
    // gone.
    EXPECT_EQ(table->bytes_held("main"), 100U);
    // The reservation is moved in, so its room is given back on failure as well, which the last
    // check reads as 0 bytes.
    auto late = table->add(std::move(*room), std::make_shared<int>(1), 100);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "the page that asked for the resource has gone");
    EXPECT_EQ(table->size(), 0U);
    EXPECT_EQ(table->bytes_held("main"), 0U);
}

class PageImages : public ::testing::Test, public zs::testing::BuiltApplication {
protected:
    void SetUp() override {
        auto built = build({}, [this](FakeRuntime& runtime) {
            return runtime.services()->provide<zs::ImageDecoder>(decoder);
        });
        ASSERT_TRUE(built) << built.error().message();
    }

    // Dispatches a call from the page of web view "main"; its answer lands in `answer`.
    void dispatch(const std::string& key, nlohmann::json args, std::string& answer) {
        // The qualified name is needed because this method hides the one it calls. answer is
        // written when the command resolves, which may be after this returns, so it has to outlive
        // the tasks.
        ASSERT_TRUE(BuiltApplication::dispatch(key, std::move(args), answer)) << key;
    }
    // "ok <json>" or "error <json>", once the tasks the call spawned have run.
    std::string call(const std::string& key, nlohmann::json args) {
        std::string answer;
        dispatch(key, std::move(args), answer);
        fake->run_tasks();
        fake->run_posted();
        return answer;
    }

    // Belongs to the fixture and not to the built application, so it and its count live on when a
    // test calls SetUp again.
    std::shared_ptr<DeclaredSizeDecoder> decoder = std::make_shared<DeclaredSizeDecoder>();
};

TEST_F(PageImages, DecodingAndThePixelsAnswerWaitForTheTaskPool) {
    std::string made;
    dispatch("plugin:image|from_bytes", {{"bytes", png_header(2, 1)}}, made);
    EXPECT_EQ(made, "unanswered");
    EXPECT_EQ(decoder->calls, 0);
    EXPECT_EQ(fake->loop().pending_tasks(), 1U);
    fake->run_tasks();
    ASSERT_TRUE(made.starts_with("ok ")) << made;
    const std::string rid = made.substr(3);

    std::string pixels;
    dispatch("plugin:image|rgba", {{"rid", std::stoull(rid)}}, pixels);
    EXPECT_EQ(pixels, "unanswered");
    fake->run_tasks();
    EXPECT_EQ(pixels, "ok [7,7,7,7,7,7,7,7]");
}

TEST_F(PageImages, ThePixelsAnswerIsTheJsonArrayOfEveryByte) {
    nlohmann::json every_byte = nlohmann::json::array();
    for (int byte = 0; byte < 256; ++byte)
        every_byte.push_back(byte);
    // 16 x 4 pixels of 4 bytes take exactly the 256 values, so numbers of one, two and three
    // digits all pass through the writing of the answer. The comparison is on the text itself, so
    // a blank after a comma would fail it.
    const std::string made = call("plugin:image|new", {{"rgba", every_byte}, {"width", 16}, {"height", 4}});
    ASSERT_TRUE(made.starts_with("ok ")) << made;
    EXPECT_EQ(call("plugin:image|rgba", {{"rid", std::stoull(made.substr(3))}}), "ok " + every_byte.dump());
}

TEST_F(PageImages, APageMakesImagesUntilItsBudgetIsFullAndClosingOneLetsAnotherIn) {
    // 2048 x 2048 pixels hold 16 MiB: sixteen fill the budget.
    const auto largest = png_header(2048, 2048);
    std::vector<std::uint64_t> rids;
    for (int i = 0; i < 16; ++i) {
        const std::string made = call("plugin:image|from_bytes", {{"bytes", largest}});
        ASSERT_TRUE(made.starts_with("ok ")) << i << ": " << made;
        rids.push_back(std::stoull(made.substr(3)));
    }
    const std::string refused =
        R"(error "Command plugin:image|from_bytes: the pages of a web view may hold )"
        R"(at most 256 MiB of resources at once, and 16777216 bytes more do not fit")";
    EXPECT_EQ(call("plugin:image|from_bytes", {{"bytes", largest}}), refused);
    // Refused before decoding: the page cannot keep the decoder busy past its budget either.
    EXPECT_EQ(decoder->calls, 16);
    // Sixteen times 16777216 bytes is the budget to the last byte, so even one pixel is refused,
    // and by another command: both draw on the same share.
    EXPECT_EQ(call("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}),
              R"(error "Command plugin:image|new: the pages of a web view may hold at most 256 MiB of )"
              R"(resources at once, and 4 bytes more do not fit")");

    EXPECT_EQ(call("plugin:resources|close", {{"rid", rids.back()}}), "ok null");
    EXPECT_TRUE(call("plugin:image|from_bytes", {{"bytes", largest}}).starts_with("ok "));
    EXPECT_EQ(call("plugin:image|from_bytes", {{"bytes", largest}}), refused);

    fake->web_views().documents_gone("main");
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(call("plugin:image|from_bytes", {{"bytes", largest}}).starts_with("ok ")) << i;
}

// A script a page runs: each step names what it made in a slot, and is followed by the bytes its web view
// then holds, in 2048 x 2048 images (16 MiB each).
struct BudgetStep {
    // Image makes an image, IconItems makes count menu items that show it, Close closes every rid
    // in the slot, SetItemIcon changes the slot's first item, and PageGoes ends the page's
    // documents.
    enum class Op { Image, IconItems, Close, SetItemIcon, PageGoes } op;
    std::string slot;
    std::string image = {}; // the image an item shows; none for SetItemIcon takes its icon off
    int count = 1;
    std::uint64_t images_held = 0;
};

TEST_F(PageImages, PixelsHeldByMenuItemsCountOnceUntilTheirLastHolderGoes) {
    using Op = BudgetStep::Op;
    struct Case {
        const char* name;
        std::vector<BudgetStep> steps;
    };
    // The third case in numbers: images a and b make 2; closing a leaves 2, as the item still
    // shows it; showing b drops a's last holder, 1; taking the icon off leaves 1, as the page
    // still has b's rid; closing b gives 0. In the first case a thousand items add nothing,
    // because they share the pixels of two images.
    const Case cases[] = {
        {"a thousand items share two images, which the page then closes",
         {{Op::Image, "a", "", 1, 1},
          {Op::Image, "b", "", 1, 2},
          {Op::IconItems, "on a", "a", 500, 2},
          {Op::IconItems, "on b", "b", 500, 2},
          {Op::Close, "a", "", 1, 2},
          {Op::Close, "b", "", 1, 2}}},
        {"a closed image stays counted until its item goes",
         {{Op::Image, "a", "", 1, 1},
          {Op::IconItems, "item", "a", 1, 1},
          {Op::Close, "a", "", 1, 1},
          {Op::Close, "item", "", 1, 0}}},
        {"a closed image stays counted until its item shows another or none",
         {{Op::Image, "a", "", 1, 1},
          {Op::Image, "b", "", 1, 2},
          {Op::IconItems, "item", "a", 1, 2},
          {Op::Close, "a", "", 1, 2},
          {Op::SetItemIcon, "item", "b", 1, 1},
          {Op::SetItemIcon, "item", "", 1, 1},
          {Op::Close, "b", "", 1, 0}}},
        {"everything the page held goes with it",
         {{Op::Image, "a", "", 1, 1},
          {Op::IconItems, "item", "a", 3, 1},
          {Op::Close, "a", "", 1, 1},
          {Op::PageGoes, "", "", 1, 0},
          {Op::Image, "a", "", 1, 1}}},
    };
    const auto image_bytes = png_header(2048, 2048);
    const std::uint64_t image_size = std::uint64_t{2048} * 2048 * 4;
    for (const Case& c : cases) {
        TearDown(); // each case runs on a page of its own
        SetUp();
        // Looked up again in each case, since SetUp has built a new application with a table of
        // its own.
        auto table = fake->services()->find<zs::ResourceTable>();
        ASSERT_TRUE(table);
        std::map<std::string, std::vector<std::uint64_t>> slots;
        int at = 0;
        for (const BudgetStep& step : c.steps) {
            SCOPED_TRACE(::testing::Message() << c.name << ", step " << at++);
            // Reads the rid from either shape of answer: image|from_bytes gives a bare number,
            // menu|new an object with a rid.
            auto made = [&](const std::string& answer) {
                EXPECT_TRUE(answer.starts_with("ok ")) << answer;
                auto json = nlohmann::json::parse(answer.substr(3));
                return json.is_object() ? json["rid"].get<std::uint64_t>() : json.get<std::uint64_t>();
            };
            switch (step.op) {
            case Op::Image:
                slots[step.slot] = {made(call("plugin:image|from_bytes", {{"bytes", image_bytes}}))};
                break;
            case Op::IconItems:
                for (int i = 0; i < step.count; ++i)
                    slots[step.slot].push_back(
                        made(call("plugin:menu|new",
                                  {{"kind", "Icon"}, {"text", "Sync"}, {"icon", slots[step.image][0]}})));
                break;
            case Op::Close:
                for (std::uint64_t rid : slots[step.slot])
                    EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}), "ok null");
                break;
            case Op::SetItemIcon: {
                nlohmann::json icon =
                    step.image.empty() ? nlohmann::json() : nlohmann::json(slots[step.image][0]);
                EXPECT_EQ(call("plugin:menu|set_icon", {{"rid", slots[step.slot][0]}, {"icon", icon}}),
                          "ok null");
                break;
            }
            case Op::PageGoes:
                fake->web_views().documents_gone("main");
                break;
            }
            EXPECT_EQ(table->bytes_held("main"), step.images_held * image_size);
        }
    }
}

TEST_F(PageImages, AStatusItemsIconPastTheBudgetIsRefusedAndNothingChanges) {
    // The desktop shows a copy of the pixels: it counts on its own, and goes with its status item.
    auto table = fake->services()->find<zs::ResourceTable>();
    ASSERT_TRUE(table);
    auto rid = [](const std::string& answer) { return std::stoull(answer.substr(3)); };
    const std::uint64_t full = rid(call("plugin:image|from_bytes", {{"bytes", png_header(2048, 2048)}}));
    const std::uint64_t shorter = rid(call("plugin:image|from_bytes", {{"bytes", png_header(2048, 2047)}}));
    // 14 full images and the shorter one, plus the copy the status item makes of a full one, come
    // to 16 x 16777216 - 8192 bytes. The shorter image lacks one row of 2048 pixels, hence the
    // 2048 * 4 left free.
    for (int i = 0; i < 13; ++i)
        ASSERT_TRUE(call("plugin:image|from_bytes", {{"bytes", png_header(2048, 2048)}}).starts_with("ok "))
            << i;
    const auto made = nlohmann::json::parse(call("plugin:tray|new", {{"icon", full}}).substr(3));
    const std::uint64_t budget = zs::max_resource_bytes_per_web_view;
    ASSERT_EQ(table->bytes_held("main"), budget - 2048 * 4);

    // The new copy has to fit while the old one still counts: 8192 bytes are free and 16769024 are
    // asked for. It would fit if the old copy's 16777216 were given back first, so the refusal
    // shows the order, which is what leaves the old icon standing.
    EXPECT_EQ(call("plugin:tray|set_icon", {{"rid", made["rid"]}, {"icon", shorter}}),
              R"(error "Command plugin:tray|set_icon: the pages of a web view may hold at most 256 MiB of )"
              R"(resources at once, and 16769024 bytes more do not fit")");
    EXPECT_EQ(table->bytes_held("main"), budget - 2048 * 4);
    ASSERT_TRUE(fake->tray(made["id"]));
    EXPECT_EQ(fake->tray(made["id"])->image->height(), 2048U);

    EXPECT_EQ(call("plugin:tray|set_icon", {{"rid", made["rid"]}, {"icon", nullptr}}), "ok null");
    EXPECT_EQ(table->bytes_held("main"), budget - std::uint64_t{2048} * 2048 * 4 - 2048 * 4);
    EXPECT_EQ(call("plugin:tray|set_icon", {{"rid", made["rid"]}, {"icon", shorter}}), "ok null");
    // Closing the status item gives back its 16769024 bytes, and the total returns to that of the
    // page's fifteen images.
    EXPECT_EQ(call("plugin:resources|close", {{"rid", made["rid"]}}), "ok null");
    EXPECT_EQ(table->bytes_held("main"), budget - std::uint64_t{2048} * 2048 * 4 - 2048 * 4);
}

} // namespace
