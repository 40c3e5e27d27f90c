/*
 * Checks the store's small pieces of interface state: the reader's text preferences, the toast and
 * the ambient animation phase. Preferences and phase change through plain calls, while a toast's
 * age is measured on a fake clock that the test moves by hand. Expiry has to be asked for with a
 * minimum age, and it reports whether a toast was removed.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace {

using namespace store_tests;

TEST(StoreChrome, ReaderPreferencesTakeTheReadersWords) {
    // Each row names one control and one value, then lists all four settings, so a control that
    // also changed another setting would fail.
    struct Row {
        const char* name;
        const char* value;
        float scale;
        bool serif;
        const char* paper;
        const char* measure;
    };
    // clang-format off
    const Row rows[] = {
        {"scale", "sm", 0.9f, false, "auto", "comfort"},
        {"scale", "lg", 1.15f, false, "auto", "comfort"},
        {"scale", "md", 1.0f, false, "auto", "comfort"},
        {"scale", "LG", 1.0f, false, "auto", "comfort"},  // anything else is the normal size
        {"font", "serif", 1.0f, true, "auto", "comfort"},
        {"font", "Serif", 1.0f, false, "auto", "comfort"},
        {"paper", "sepia", 1.0f, false, "sepia", "comfort"},
        {"measure", "wide", 1.0f, false, "auto", "wide"},
        {"colour", "red", 1.0f, false, "auto", "comfort"},  // no such control: nothing changes
    };
    // clang-format on
    for (const Row& row : rows) {
        // A fresh store for each row keeps one row's setting from hiding a failure in the next.
        auto store = make_store(one_page(R"({"id":"r"})"));
        store.set_reader_pref(row.name, row.value);
        EXPECT_FLOAT_EQ(store.reader_scale(), row.scale) << row.name << "=" << row.value;
        EXPECT_EQ(store.reader_serif(), row.serif) << row.name << "=" << row.value;
        EXPECT_EQ(store.reader_paper(), row.paper) << row.name << "=" << row.value;
        EXPECT_EQ(store.reader_measure(), row.measure) << row.name << "=" << row.value;
    }
    // A later size replaces an earlier one.
    auto store = make_store(one_page(R"({"id":"r"})"));
    store.set_reader_pref("scale", "lg");
    store.set_reader_pref("scale", "sm");
    EXPECT_FLOAT_EQ(store.reader_scale(), 0.9f);
}

TEST(StoreChrome, AToastGoesOnlyOnceOldEnough) {
    // The store reads its time through this object, so the world is declared first and outlives
    // the store.
    FakeWorld world;
    VopRuntimeStore store(bundle_from_text(one_page(R"({"id":"r"})")), std::nullopt, world.env());
    using std::chrono::milliseconds;
    EXPECT_FALSE(store.expire_toast(milliseconds(0))) << "no toast";
    store.show_toast("Saved", "success");
    ASSERT_TRUE(store.toast());
    EXPECT_EQ(store.toast()->shown_at, kStart);
    world.now += milliseconds(3000);
    EXPECT_FALSE(store.expire_toast(milliseconds(3200)));
    // A newer toast restarts the wait.
    store.show_toast("Again", "error");
    // The second toast appeared at 3000 ms, so its age counts from there. At 3199 ms it stays, and
    // one more millisecond reaches the limit, which is inclusive.
    world.now += milliseconds(3199);
    EXPECT_FALSE(store.expire_toast(milliseconds(3200)));
    ASSERT_TRUE(store.toast());
    EXPECT_EQ(store.toast()->text, "Again");
    world.now += milliseconds(1);
    EXPECT_TRUE(store.expire_toast(milliseconds(3200)));
    EXPECT_FALSE(store.toast());
    // A toast stamped when its action began keeps that instant.
    store.show_toast(PageToast{"Done", "info", kStart, {}});
    // The clock is now 6200 ms past the start, so a toast with this stamp is already old enough
    // when shown.
    EXPECT_EQ(store.toast()->shown_at, kStart);
    EXPECT_TRUE(store.expire_toast(milliseconds(3200)));
}

TEST(StoreChrome, AmbientPhaseStaysWithinOneTurn) {
    auto store = make_store(one_page(R"({"id":"r"})"));
    EXPECT_FLOAT_EQ(store.ambient_phase(), 0);
    store.advance_ambient_phase(6.0f);
    EXPECT_FLOAT_EQ(store.ambient_phase(), 6.0f);
    store.advance_ambient_phase(0.5f);
    // 6.5 passes one full turn of 2π, leaving about 0.217. The tolerance absorbs float rounding in
    // the subtraction.
    EXPECT_NEAR(store.ambient_phase(), 6.5f - 6.2831855f, 1e-5);
}

}  // namespace
