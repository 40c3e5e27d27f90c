#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "runtime/state_keys.hpp"

namespace {

using namespace store_tests;

TEST(PageChrome, ReaderPreferencesTakeTheReadersWords) {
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
        runtime::PageChrome chrome;
        chrome.set_reader_pref(row.name, row.value);
        EXPECT_FLOAT_EQ(chrome.reader_scale(), row.scale) << row.name << "=" << row.value;
        EXPECT_EQ(chrome.reader_serif(), row.serif) << row.name << "=" << row.value;
        EXPECT_EQ(chrome.reader_paper(), row.paper) << row.name << "=" << row.value;
        EXPECT_EQ(chrome.reader_measure(), row.measure) << row.name << "=" << row.value;
    }
    // A later size replaces an earlier one.
    runtime::PageChrome chrome;
    chrome.set_reader_pref("scale", "lg");
    chrome.set_reader_pref("scale", "sm");
    EXPECT_FLOAT_EQ(chrome.reader_scale(), 0.9f);
}

TEST(StoreToast, AToastGoesOnlyOnceOldEnough) {
    FakeWorld world;
    VopRuntimeStore store(bundle_from_text(one_page(R"({"id":"r"})")), std::nullopt, world.env());
    using std::chrono::milliseconds;
    EXPECT_FALSE(store.expire_toast(milliseconds(0))) << "no toast";
    store.show_toast("Saved", "success");
    ASSERT_TRUE(store.page_chrome().toast());
    EXPECT_EQ(store.page_chrome().toast()->shown_at, kStart);
    world.now += milliseconds(3000);
    EXPECT_FALSE(store.expire_toast(milliseconds(3200)));
    // A newer toast restarts the wait.
    store.show_toast("Again", "info");
    world.now += milliseconds(3199);
    EXPECT_FALSE(store.expire_toast(milliseconds(3200)));
    ASSERT_TRUE(store.page_chrome().toast());
    EXPECT_EQ(store.page_chrome().toast()->text, "Again");
    world.now += milliseconds(1);
    EXPECT_TRUE(store.expire_toast(milliseconds(3200)));
    EXPECT_FALSE(store.page_chrome().toast());
    // A toast stamped when its action began keeps that instant.
    store.show_toast(PageToast{"Done", "info", kStart, {}});
    EXPECT_EQ(store.page_chrome().toast()->shown_at, kStart);
    EXPECT_TRUE(store.expire_toast(milliseconds(3200)));
}

// A failure's toast stays, however old, until the person dismisses it (its node state, written
// by its Dismiss control); a new toast comes up undismissed.
TEST(StoreToast, AFailureStaysUntilItIsDismissed) {
    FakeWorld world;
    VopRuntimeStore store(bundle_from_text(one_page(R"({"id":"r"})")), std::nullopt, world.env());
    using std::chrono::milliseconds;
    for (const char* intent : {"error", "danger"}) {
        SCOPED_TRACE(intent);
        store.show_toast("Could not save a.md", intent, "disk full");
        world.now += std::chrono::hours(1);
        EXPECT_FALSE(store.expire_toast(milliseconds(3200)));
        ASSERT_TRUE(store.page_chrome().toast());
        store.node_states().apply_state_write(kToastNodeId, std::string(runtime::state_key::kDismissed), true);
        EXPECT_TRUE(store.toast_dismissed());
        EXPECT_TRUE(store.expire_toast(milliseconds(3200)));
        EXPECT_FALSE(store.page_chrome().toast());
    }
    store.show_toast("Again", "error");
    EXPECT_FALSE(store.toast_dismissed());
}

// Whether the Details are open lives in the toast node's state, which the Details control writes
// through a step like any node's state.
TEST(StoreToast, OpenDetailsKeepTheToastUpUntilANewOneCloses) {
    FakeWorld world;
    VopRuntimeStore store(bundle_from_text(one_page(R"({"id":"r"})")), std::nullopt, world.env());
    using std::chrono::milliseconds;
    store.show_toast("Could not save", "error", "disk full");
    EXPECT_FALSE(store.toast_details_open());
    store.node_states().apply_state_write(kToastNodeId,
                                          std::string(runtime::state_key::kDetailsOpen), true);
    ASSERT_TRUE(store.toast_details_open());
    world.now += milliseconds(60000);
    EXPECT_FALSE(store.expire_toast(milliseconds(3200)));
    EXPECT_EQ(store.page_chrome().toast()->detail, "disk full");
    // The next toast opens with its Details closed, so its own wait applies.
    store.show_toast("Saved", "success");
    EXPECT_FALSE(store.toast_details_open());
    world.now += milliseconds(3200);
    EXPECT_TRUE(store.expire_toast(milliseconds(3200)));
    EXPECT_FALSE(store.page_chrome().toast());
}

TEST(PageChrome, AmbientPhaseStaysWithinOneTurn) {
    runtime::PageChrome chrome;
    EXPECT_FLOAT_EQ(chrome.ambient_phase(), 0);
    chrome.advance_ambient_phase(6.0f);
    EXPECT_FLOAT_EQ(chrome.ambient_phase(), 6.0f);
    chrome.advance_ambient_phase(0.5f);
    EXPECT_NEAR(chrome.ambient_phase(), 6.5f - 6.2831855f, 1e-5);
}

}  // namespace
