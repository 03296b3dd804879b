// What a page makes through the image and tray services, in an application the builder made over the fake
// runtime: bounds on images, status items that go with their page, and the program's own that no page
// reaches.

#include "platform/services/image/image_decoder.hpp"
#include "platform/services/tray/tray.hpp"
#include "support/built_application.hpp"
#include "support/encoded_images.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using zs::testing::png_header;

// Every test gets its own application, because gtest builds a new fixture each time and SetUp runs
// before the body. A test acts as a page through call(), unpacks what it needs with value(), and
// then looks at fake->status_items() to see what really reached the backend, so an answer of "ok"
// alone is not taken as proof of a change.
class PageResources : public ::testing::Test, public zs::testing::BuiltApplication {
protected:
    void SetUp() override {
        zs::ApplicationSpec spec;
        // The options must be put in place first, since the next two lines write through
        // status_item.
        spec.status_item = zs::TrayOptions{};
        // This "main" is a status item's id and has nothing to do with the web view label "main"
        // that call() defaults to. It is why tray_ids() starts with "main" in the tests below.
        spec.status_item->id = "main";
        spec.status_item->tooltip = "declared";
        auto built = build(std::move(spec));
        // A fatal failure here keeps gtest from running the test body, which would otherwise use
        // an application that was not built.
        ASSERT_TRUE(built) << built.error().message();
    }

    // "ok <json>" or "error <json>" of a call from the page of web view `label`.
    std::string call(const std::string& key, nlohmann::json args, const std::string& label = "main") {
        // Filled in by the dispatched command, either at once or while the tasks run below.
        std::string answer;
        EXPECT_TRUE(dispatch(key, std::move(args), answer, label)) << key;
        // Must come before the return: a command that answers from the pool would otherwise leave
        // the string empty.
        fake->run_tasks(); // the commands that run on the task pool
        return answer;
    }
    // Cuts at the first space and parses the rest, so `ok {"width":1}` gives the object. An
    // "error" answer fails the check without ending the test, and its quoted message is then
    // parsed as a plain JSON string.
    nlohmann::json value(const std::string& answer) {
        EXPECT_TRUE(answer.starts_with("ok ")) << answer;
        return nlohmann::json::parse(answer.substr(answer.find(' ') + 1));
    }
};

// Goes through the refusals first, then makes one good image and follows its id through reading,
// another page, and use as an icon.
TEST_F(PageResources, AnImageOfPixelsIsKeptWithinItsBounds) {
    struct Case {
        const char* name;
        nlohmann::json args;
        std::string answer;
    };
    // Each case singles out one rule. The 100000x100000 image also has too few bytes, so its
    // message shows that the bounds are judged before the byte count. 8193x1 is only 8193 pixels
    // in all, so just the limit on a side can refuse it. 2x1 needs 2 * 1 * 4 = 8 bytes and gets 7.
    // The last case has the right number of bytes, and the one at index 3 is out of range.
    const Case cases[] = {
        {"no pixels",
         {{"rgba", nlohmann::json::array()}, {"width", 0}, {"height", 0}},
         R"t(error "Command plugin:image|new: an image of 0x0 pixels has no pixels")t"},
        {"too large",
         {{"rgba", {0, 0, 0, 0}}, {"width", 100000}, {"height", 100000}},
         R"t(error "Command plugin:image|new: an image of 100000x100000 pixels is too large (at most 8192 pixels a side and 4194304 pixels in all)")t"},
        {"a side too long",
         {{"rgba", {0, 0, 0, 0}}, {"width", 8193}, {"height", 1}},
         R"t(error "Command plugin:image|new: an image of 8193x1 pixels is too large (at most 8192 pixels a side and 4194304 pixels in all)")t"},
        {"a byte short",
         {{"rgba", {1, 2, 3, 4, 5, 6, 7}}, {"width", 2}, {"height", 1}},
         R"t(error "Command plugin:image|new: 7 bytes are not 2x1 RGBA pixels (8 bytes)")t"},
        {"not a byte",
         {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
         R"t(error "Command plugin:image|new: argument 'rgba[3]' must be an integer from 0 to 255")t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call("plugin:image|new", c.args), c.answer) << c.name;

    // One wide and two high, 1 * 2 * 4 = 8 bytes, so that swapping the sides would show in the
    // size, and distinct bytes so that a change of order would show in the pixels.
    const auto rid =
        value(call("plugin:image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 1}, {"height", 2}}));
    // The keys come back in alphabetical order, as nlohmann::json keeps its objects sorted; the
    // expected strings in these tests rely on that.
    EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}), R"t(ok {"height":2,"width":1})t");
    EXPECT_EQ(call("plugin:image|rgba", {{"rid", rid}}), "ok [1,2,3,4,5,6,7,8]");
    // Another window's page, or a status item's id, never names it.
    EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}, "setup"),
              "error \"Command plugin:image|size: no image has the id " + rid.dump() + "\"");
    // The answer of `new` is an object with both the rid, which later calls from the page use, and
    // the id, by which the backend knows the item.
    const auto tray = value(call("plugin:tray|new", {{"icon", rid}}));
    // A rid that exists but belongs to a status item gets the same refusal as one that does not
    // exist: the image commands look at the kind of resource, not just the number.
    EXPECT_EQ(call("plugin:image|size", {{"rid", tray["rid"]}}),
              "error \"Command plugin:image|size: no image has the id " + tray["rid"].dump() + "\"");
    // Fatal, because the next line reads through this pointer.
    ASSERT_NE(fake->status_items().tray(tray["id"]), nullptr);
    // The width of 1 is that of the image made above, so the icon was found by its rid and handed
    // on to the backend.
    EXPECT_EQ(fake->status_items().tray(tray["id"])->image->width(), 1U);
}

// Follows one item from its making, through lookup and change by its page, to the page's end,
// after which neither the item nor its rid may remain.
TEST_F(PageResources, AStatusItemThePageMadeGoesWithThePage) {
    const auto made = value(call("plugin:tray|new", {{"id", "sync"}, {"tooltip", "Syncing"}}));
    EXPECT_EQ(made["id"], "sync");
    // Unlike `new`, the lookup answers with the bare rid, and it is the same rid rather than a new
    // one for the same item.
    EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "sync"}}), "ok " + made["rid"].dump());
    // For another page the item is simply not there: the lookup answers null and not an error,
    // even though the backend holds "sync".
    EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "sync"}}, "setup"), "ok null");
    ASSERT_EQ(fake->status_items().tray_ids(), (std::vector<std::string>{"main", "sync"}));
    EXPECT_EQ(call("plugin:tray|set_tooltip", {{"rid", made["rid"]}, {"tooltip", "Synced"}}), "ok null");
    EXPECT_EQ(fake->status_items().tray("sync")->tooltip, "Synced");

    // Takes the label of a web view and stands for its documents going away. Only what that page
    // made is dropped, so the declared item stays in the list below.
    fake->web_views().documents_gone("main");
    EXPECT_EQ(fake->status_items().tray_ids(), (std::vector<std::string>{"main"}));
    // The rid must stop working together with the item; otherwise the page's next document could
    // act on something already taken down.
    EXPECT_EQ(call("plugin:tray|set_tooltip", {{"rid", made["rid"]}, {"tooltip", "x"}}),
              "error \"Command plugin:tray|set_tooltip: no tray icon has the rid " + made["rid"].dump() +
                  "\"");
}

// Each change shows in what the backend was told, and leaves the rest as it was.
TEST_F(PageResources, EachSettingThePageChangesReachesTheStatusItem) {
    const auto made = value(call("plugin:tray|new", {{"id", "sync"}, {"tooltip", "Syncing"}}));
    // Sums up the item in one line, so that each step is checked on all four settings and not just
    // on the one it changed. The item is looked up anew on every call, so no pointer is kept
    // across a change.
    auto shown = [this] {
        const zs::TrayOptions* tray = fake->status_items().tray("sync");
        // Without this a vanished item would crash the test instead of failing it with a readable
        // difference.
        if (!tray)
            return std::string("gone");
        return "tooltip " + tray->tooltip.value_or("none") + ", title " + tray->title.value_or("none") +
               (tray->visible ? ", visible" : ", hidden") +
               (tray->show_menu_on_left_click ? ", menu on left" : "");
    };
    struct Step {
        const char* command;
        nlohmann::json args;
        std::string shows;
    };
    // The steps build on each other and cannot be reordered: each expected line carries over what
    // the earlier ones set. The new item starts out visible with its menu on the left click. Null
    // means different things for the two texts: it clears the tooltip to none, while the title
    // becomes "Zelk Solen" again.
    const std::vector<Step> steps{
        {"set_title", {{"title", "Sync"}}, "tooltip Syncing, title Sync, visible, menu on left"},
        {"set_visible", {{"visible", false}}, "tooltip Syncing, title Sync, hidden, menu on left"},
        {"set_show_menu_on_left_click", {{"on_left", false}}, "tooltip Syncing, title Sync, hidden"},
        {"set_tooltip", {{"tooltip", nullptr}}, "tooltip none, title Sync, hidden"},
        {"set_title", {{"title", nullptr}}, "tooltip none, title Zelk Solen, hidden"},
        {"set_visible", {{"visible", true}}, "tooltip none, title Zelk Solen, visible"},
    };
    for (const Step& step : steps) {
        // A copy, since the steps are const and the rid is known only once the item has been made.
        nlohmann::json args = step.args;
        args["rid"] = made["rid"];
        EXPECT_EQ(call("plugin:tray|" + std::string(step.command), args), "ok null") << step.command;
        EXPECT_EQ(shown(), step.shows) << step.command << " " << step.args.dump();
    }
}

// Tries both ways of ending an item, by rid through the resources and by id through the tray, then
// checks that the old rid stays dead even when the id is used again.
TEST_F(PageResources, ClosingOrRemovingAStatusItemTakesItOffAndLeavesNothingToChange) {
    // With no arguments at all the item is still made, so the id is optional and the rid is enough
    // to close it.
    const auto closed = value(call("plugin:tray|new", nlohmann::json::object()));
    EXPECT_EQ(call("plugin:resources|close", {{"rid", closed["rid"]}}), "ok null");
    const auto removed = value(call("plugin:tray|new", {{"id", "again"}}));
    EXPECT_EQ(call("plugin:tray|remove_by_id", {{"id", "again"}}), "ok null");
    EXPECT_EQ(fake->status_items().tray_ids(), (std::vector<std::string>{"main"}));
    // Both commands are sent the arguments of both, so one object serves the loop, and the refusal
    // is about the rid rather than a missing argument.
    for (const char* key : {"plugin:tray|set_visible", "plugin:tray|set_icon_as_template"})
        EXPECT_EQ(call(key, {{"rid", removed["rid"]}, {"visible", true}, {"as_template", true}}),
                  "error \"Command " + std::string(key) + ": no tray icon has the rid " +
                      removed["rid"].dump() + "\"");
    // The id is free for the page again, and the earlier entry's end does not take the new item.
    const auto remade = value(call("plugin:tray|new", {{"id", "again"}}));
    // The new item has the same id as the removed one but not its rid. If the rid were used again,
    // this call would succeed and take the new item off.
    EXPECT_EQ(call("plugin:resources|close", {{"rid", removed["rid"]}}),
              "error \"Command plugin:resources|close: no resource has the id " + removed["rid"].dump() +
                  "\"");
    EXPECT_EQ(fake->status_items().tray_ids(), (std::vector<std::string>{"main", "again"}));
    EXPECT_EQ(remade["id"], "again");
}

// One message covers the declared item's id and the whole "zs-" range, so the tests can compare
// against a single text.
const std::string kReservedId =
    R"(error "Command plugin:tray|new: argument 'id' must not be 'main' or begin with 'zs-': those are the program's")";

// Whether an id is the program's, and whether such an item stands, is not the page's to learn from `new`.
TEST_F(PageResources, IdsOfTheProgramsItemsAreRefusedAlikeWhetherTheyStandOrNot) {
    zs::TrayOptions program_tray;
    // Made straight from the application's handle, as program code would, so it belongs to no
    // page. With no id in the options it is given one of its own.
    auto own = zs::build_status_item(app->handle(), std::move(program_tray));
    ASSERT_TRUE(own);
    // The checks below only mean something if the given id really falls in the reserved range.
    ASSERT_TRUE(own->starts_with("zs-")) << *own;
    struct Case {
        std::string id;
        const char* what;
    };
    // One id in use, one that is free and the declared one: the same refusal for all three leaves
    // a page nothing to tell them apart by.
    for (const Case& c : {Case{*own, "the program's standing item"}, Case{"zs-999999", "a free platform id"},
                          Case{"main", "the declared item"}}) {
        // Adds the case's description to a failure, which would otherwise show only the id.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call("plugin:tray|new", {{"id", c.id}}), kReservedId);
    }
    // The refused calls must have left no half-made item behind.
    EXPECT_EQ(fake->status_items().tray_ids(), (std::vector<std::string>{"main", *own}));
    // Ids merely like the platform's are the page's to choose.
    for (const char* id : {"zs", "zs_1", "ZS-1", "sync-zs-1"})
        EXPECT_EQ(value(call("plugin:tray|new", {{"id", id}}))["id"], id);
}

// Sets the two kinds of item that the page did not make side by side: the declared one can be
// looked up, changed and removed from the page, the program's own cannot even be found.
TEST_F(PageResources, ThePageChangesTheDeclaredItemButNeverTheProgramsOwn) {
    zs::TrayOptions program_tray;
    program_tray.tooltip = "Zelk Solen";
    auto own = zs::build_status_item(app->handle(), std::move(program_tray));
    ASSERT_TRUE(own);
    // The item stands, yet the page gets the same null as for an id nobody uses, so it never
    // obtains a rid to act with.
    EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", *own}}), "ok null");
    EXPECT_EQ(call("plugin:tray|remove_by_id", {{"id", *own}}),
              "error \"Command plugin:tray|remove_by_id: no tray icon has the id `" + *own + "`\"");
    EXPECT_EQ(call("plugin:tray|new", {{"id", *own}}), kReservedId);
    EXPECT_EQ(fake->status_items().tray(*own)->tooltip, "Zelk Solen");

    const auto main = value(call("plugin:tray|get_by_id", {{"id", "main"}}));
    EXPECT_EQ(call("plugin:tray|set_tooltip", {{"rid", main}, {"tooltip", "changed"}}), "ok null");
    EXPECT_EQ(fake->status_items().tray("main")->tooltip, "changed");
    // The page going leaves the declared item standing; the page may remove it outright.
    fake->web_views().documents_gone("main");
    // Both survive, for different reasons to check: the page had a rid for "main" but had not made
    // it, and it never reached the other.
    EXPECT_EQ(fake->status_items().tray_ids(), (std::vector<std::string>{"main", *own}));
    EXPECT_EQ(call("plugin:tray|remove_by_id", {{"id", "main"}}), "ok null");
    EXPECT_EQ(fake->status_items().tray_ids(), (std::vector<std::string>{*own}));
}

// Each call is given a valid rid, so that the refusals come from the second argument.
TEST_F(PageResources, MenusAndTemporaryDirectoriesAreJudged) {
    const auto made = value(call("plugin:tray|new", nlohmann::json::object()));
    const auto rid = made["rid"];
    EXPECT_EQ(call("plugin:tray|set_menu", {{"rid", rid}, {"menu", 3}}),
              "error \"Command plugin:tray|set_menu: no menu has the rid 3\"");
    EXPECT_EQ(call("plugin:tray|set_menu", {{"rid", rid}, {"menu", nullptr}}), "ok null");
    // 1 << 20 is 1048576 bytes, far over the limit of 4096.
    EXPECT_EQ(call("plugin:tray|set_tooltip", {{"rid", rid}, {"tooltip", std::string(1 << 20, 'x')}}),
              R"t(error "Command plugin:tray|set_tooltip: argument 'tooltip' must be at most 4096 bytes")t");
    const std::string outside =
        R"t(error "Command plugin:tray|set_temp_dir_path: the temporary directory must be an existing directory inside the application cache directory")t";
    // A directory that normally exists on the platform, so it is its place outside the
    // application's cache directory that counts against it.
    EXPECT_EQ(call("plugin:tray|set_temp_dir_path", {{"rid", rid}, {"path", "/tmp"}}), outside);
}

// Headers that declare a size beyond the bounds are refused before any decoder runs.
class RecordingDecoder final : public zs::ImageDecoder {
public:
    // Succeeds with a fixed 1x1 image whatever the bytes are. The test's inputs are little more
    // than headers, which a real decoder could not read, so any refusal must come from the checks
    // before it.
    zs::Result<zs::PageImage> decode(zs::EncodedImageFormat, std::span<const std::uint8_t>) const override {
        ++calls;
        return zs::PageImage{.rgba = {0, 0, 0, 0}, .width = 1, .height = 1};
    }
    // Mutable because decode() is const and still has to count.
    mutable int calls = 0;
};

TEST(PageImageHeaders, ASizeOutOfBoundsIsRefusedBeforeDecoding) {
    // Both icons below start with these same 22 bytes and differ only in what is appended, so
    // telling them apart takes reading past this part.
    std::vector<std::uint8_t> ico{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0};
    std::vector<std::uint8_t> huge_bitmap = ico;
    for (int byte : {40, 0, 0, 0, 0x10, 0x27, 0, 0, 0x20, 0x4e, 0, 0}) // 10000 x 20000/2
        huge_bitmap.push_back(static_cast<std::uint8_t>(byte));
    std::vector<std::uint8_t> small_bitmap = ico;
    for (int byte : {40, 0, 0, 0, 16, 0, 0, 0, 32, 0, 0, 0})
        small_bitmap.push_back(static_cast<std::uint8_t>(byte));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string refusal; // empty: handed to the decoder
    };
    // The messages carry no "Command ..." prefix, as the function is called directly and not
    // through a page's command.
    const Case cases[] = {
        {"a PNG of 2x1", png_header(2, 1), ""},
        {"a PNG of 100000x100000", png_header(100000, 100000),
         "an image of 100000x100000 pixels is too large (at most 8192 pixels a side and 4194304 pixels in "
         "all)"},
        {"a PNG of 0x5", png_header(0, 5), "an image of 0x5 pixels has no pixels"},
        {"a PNG cut short",
         {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0},
         "the PNG image has no header"},
        {"a JPEG of 9000x10",
         {0xff, 0xd8, 0xff, 0xc0, 0, 11, 8, 0, 10, 0x23, 0x28, 3, 0, 0, 0},
         "an image of 9000x10 pixels is too large (at most 8192 pixels a side and 4194304 pixels in all)"},
        {"a JPEG without a frame", {0xff, 0xd8, 0xff, 0xd9}, "the JPEG image has no frame header"},
        {"an icon of 16x16", small_bitmap, ""},
        {"an icon whose bitmap says 10000x10000", huge_bitmap,
         "an image of 10000x10000 pixels is too large (at most 8192 pixels a side and 4194304 pixels in "
         "all)"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "the bytes are not a PNG, JPEG or ICO image"},
    };
    // A new decoder for each case, so its count starts at 0.
    for (const Case& c : cases) {
        RecordingDecoder decoder;
        auto image = zs::decode_page_image(decoder, c.bytes);
        // A decoded image gives an empty string, which matches the empty refusal of the cases that
        // are let through.
        EXPECT_EQ(image ? std::string() : image.error().message(), c.refusal) << c.name;
        // The count separates a refusal made beforehand from one made after the decoder had
        // already been given the bytes.
        EXPECT_EQ(decoder.calls, c.refusal.empty() ? 1 : 0) << c.name;
    }
}

} // namespace
