/*
 * Checks who owns what in the smart pointers over GLib, by counting frees for the single-owner
 * handle and reading reference counts for the shared GObject pointers. Tracked is a small
 * allocation with free_tracked as the handle's deleter, so a leak or a double free shows as a
 * wrong number. For GObjects, refs() gives the count while the object lives, and a weak pointer
 * taken beforehand tells whether it has gone, since reading the count of a freed object would be
 * invalid.
 */
#include "platform/glib/gobject_ptr.hpp"

#include <gtest/gtest.h>
#include <utility>

namespace {

using zs::gtk::GBytesPtr;
using zs::gtk::GCharPtr;
using zs::gtk::GErrorPtr;
using zs::gtk::GHandle;
using zs::gtk::GObjectPtr;
using zs::gtk::GVariantPtr;
using zs::gtk::GWeakPtr;

// An allocation that counts how often it was freed.
struct Tracked {
    int* frees;
};
void free_tracked(Tracked* tracked) {
    // Counts before deleting: the pointer to the counter lives inside the object.
    ++*tracked->frees;
    delete tracked;
}
using TrackedHandle = GHandle<Tracked, free_tracked>;

TEST(GHandle, FreesWhatItOwnsExactlyOnce) {
    int frees = 0;
    {
        TrackedHandle handle(new Tracked{&frees});
        EXPECT_TRUE(handle);
        TrackedHandle moved(std::move(handle));
        EXPECT_FALSE(handle);
        EXPECT_EQ(frees, 0);
        TrackedHandle assigned;
        // After this step ownership has passed through three handles, and the two emptied ones
        // must free nothing at the closing brace; only then is the total 1.
        assigned = std::move(moved);
        EXPECT_EQ(frees, 0);
    }
    EXPECT_EQ(frees, 1);
}

TEST(GHandle, ResetFreesTheOldAndReleaseGivesUpOwnership) {
    int frees = 0;
    TrackedHandle handle(new Tracked{&frees});
    handle.reset(new Tracked{&frees});
    EXPECT_EQ(frees, 1);
    Tracked* given_up = handle.release();
    EXPECT_FALSE(handle);
    // Resetting an empty handle frees nothing, so the count stays at 1 until the released pointer
    // is freed by hand.
    handle.reset();
    EXPECT_EQ(frees, 1);
    free_tracked(given_up);
    EXPECT_EQ(frees, 2);
}

TEST(GHandle, MoveAssignmentFreesWhatItHeldBefore) {
    int frees = 0;
    TrackedHandle first(new Tracked{&frees});
    TrackedHandle second(new Tracked{&frees});
    first = std::move(second);
    EXPECT_EQ(frees, 1);
    first.reset();
    EXPECT_EQ(frees, 2);
}

TEST(GHandle, OutFreesWhatItHeldAndLendsAnEmptySlot) {
    int frees = 0;
    TrackedHandle handle(new Tracked{&frees});
    // out() frees at once, before anything is written, so the count is already 1 here; a value
    // then stored through the slot belongs to the handle and is freed by the later reset.
    Tracked** slot = handle.out();
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(*slot, nullptr);
    *slot = new Tracked{&frees};
    EXPECT_TRUE(handle);
    handle.reset();
    EXPECT_EQ(frees, 2);
}

TEST(GHandle, OutTakesWhatAGLibCallWrites) {
    GErrorPtr error;
    g_set_error_literal(error.out(), g_quark_from_static_string("zs-test"), 1, "first");
    // A second call through the same handle: the first error is freed, not leaked (the sanitizer build
    // sees a leak) and not overwritten while still set (GLib warns).
    g_set_error_literal(error.out(), g_quark_from_static_string("zs-test"), 2, "second");
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->message, "second");

    GCharPtr text(g_strdup("owned"));
    EXPECT_STREQ(text.get(), "owned");
}

// The reference count of a GObject, as GObject keeps it.
unsigned refs(gpointer object) {
    return static_cast<unsigned>(g_atomic_int_get(&G_OBJECT(object)->ref_count));
}

TEST(GObjectPtr, AdoptTakesTheCallersReferenceAndRetainAddsOne) {
    GObject* raw = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    GWeakPtr<GObject> watch(raw);
    {
        // g_object_new returns with a count of 1, and adopt keeps it at 1; a retain here would
        // leave a reference nobody drops.
        auto owner = GObjectPtr<GObject>::adopt(raw);
        EXPECT_EQ(refs(raw), 1u);
        auto other = GObjectPtr<GObject>::retain(raw);
        EXPECT_EQ(refs(raw), 2u);
        GObjectPtr<GObject> copy = other;
        EXPECT_EQ(refs(raw), 3u);
        GObjectPtr<GObject> moved = std::move(copy);
        EXPECT_EQ(refs(raw), 3u);
        EXPECT_FALSE(copy);
        other.reset();
        EXPECT_EQ(refs(raw), 2u);
        moved = owner; // the same object: one reference each still
        EXPECT_EQ(refs(raw), 2u);
    }
    EXPECT_FALSE(watch.lock()); // the last reference went with the last pointer
}

TEST(GObjectPtr, ReleaseHandsTheReferenceOn) {
    auto owner = GObjectPtr<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    GObject* raw = owner.release();
    EXPECT_FALSE(owner);
    EXPECT_EQ(refs(raw), 1u);
    // Adopting takes back the reference release() gave up, so the object is freed at the end of
    // the test.
    auto again = GObjectPtr<GObject>::adopt(raw);
}

TEST(GObjectPtr, SinkTakesAFloatingReferenceAsItsOwn) {
    gpointer floating = g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr);
    ASSERT_TRUE(g_object_is_floating(floating));
    GWeakPtr<GObject> watch(G_OBJECT(floating));
    {
        // The floating reference is turned into an owned one, so the count stays 1 instead of
        // rising to 2.
        auto owner = GObjectPtr<GObject>::sink(G_OBJECT(floating));
        EXPECT_FALSE(g_object_is_floating(floating));
        EXPECT_EQ(refs(floating), 1u);
        // An object that is not floating gets a reference of its own.
        auto second = GObjectPtr<GObject>::sink(owner.get());
        EXPECT_EQ(refs(floating), 2u);
    }
    EXPECT_FALSE(watch.lock());
}

TEST(GVariantPtr, SinkOwnsAFloatingValueThatAContainerThenSharesIn) {
    auto child = GVariantPtr::sink(g_variant_new_int32(7));
    ASSERT_TRUE(child);
    EXPECT_FALSE(g_variant_is_floating(child.get()));
    // The container takes a reference of its own to a value that is no longer floating.
    auto tuple = GVariantPtr::sink(g_variant_new("(@i)", child.get()));
    // Drops the test's reference; the value can still be read since the tuple holds another.
    child.reset();
    gint32 value = 0;
    g_variant_get(tuple.get(), "(i)", &value);
    EXPECT_EQ(value, 7);
}

TEST(GBytesPtr, CopiesShareOneBuffer) {
    auto bytes = GBytesPtr::adopt(g_bytes_new("abc", 3));
    GBytesPtr copy = bytes;
    bytes.reset();
    gsize size = 0;
    const void* data = g_bytes_get_data(copy.get(), &size);
    // The size is passed on because the three bytes carry no terminating null.
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "abc");
}

TEST(GWeakPtr, FindsTheObjectWhileItLivesAndNullOnceItHasGone) {
    auto owner = GObjectPtr<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    GWeakPtr<GObject> weak(owner.get());
    GWeakPtr<GObject> copy = weak;
    EXPECT_EQ(refs(owner.get()), 1u); // watching takes no reference
    EXPECT_EQ(weak.lock().get(), owner.get());
    EXPECT_EQ(copy.lock().get(), owner.get());
    owner.reset();
    EXPECT_FALSE(weak.lock());
    EXPECT_FALSE(copy.lock());
}

} // namespace
