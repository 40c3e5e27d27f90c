// What the store keeps of the page's text fields across typing, sends and a page set aside.

#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "runtime/store_outside.hpp"

namespace {

using namespace store_tests;

// A voice field that mirrors into a text area; the voice controller's check accepts the pair.
constexpr std::string_view kPage = R"({"id":"r","children":[
    {"id":"body","type":"textarea"},
    {"id":"mic","type":"voice-input","props":{"targetInputId":"notes"}},
    {"id":"notes","type":"textarea"}]})";

// Makes the voice target check answer yes for as long as an instance lives. The callback sits
// outside any store, so the destructor clears it for the tests that follow. It sets null instead
// of an earlier value, so two instances must not overlap.
struct AcceptVoiceTargets {
    AcceptVoiceTargets() {
        runtime::outside_links().voice_target = [](const VopRuntimeStore&, std::string_view,
                                                   std::string_view) { return true; };
    }
    ~AcceptVoiceTargets() { runtime::outside_links().voice_target = nullptr; }
};

TEST(TextFields, ATypedFieldStaysEditedUntilItsTextIsSentAndCleared) {
    struct Case {
        const char* name;
        const char* typed;
        bool send_succeeded;
        bool edited_after;
        const char* pending_clear;  // nullptr: none
    };
    const std::vector<Case> cases = {
        {"sent and cleared", "hello", true, false, "hello"},
        {"send failed", "hello", false, true, nullptr},
        {"typed on after the send", "hello again", true, true, nullptr},
    };
    AcceptVoiceTargets accept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VopRuntimeStore store = make_store(one_page(kPage));
        store.record_manual_field_edit("body", c.typed);
        ASSERT_TRUE(store.text_fields().edited_fields().contains("body"));
        // The text sent is "hello", and the last argument is what the field holds when the send
        // settles. A clear is queued only when the send succeeded and the field still holds the
        // sent text: "hello again" no longer equals "hello", so the third case keeps the newer
        // typing and stays edited.
        store.settle_input_send_clear("body", "hello", c.send_succeeded, true, c.typed);
        EXPECT_EQ(store.text_fields().edited_fields().contains("body"), c.edited_after);
        const auto clears = store.text_fields().take_input_clears();
        if (c.pending_clear) {
            EXPECT_EQ(clears, (VopRuntimeStore::StrMap<std::string>{{"body", c.pending_clear}}));
        } else {
            EXPECT_TRUE(clears.empty());
        }
        EXPECT_TRUE(store.text_fields().synced_text().empty()) << "a clear is taken once";
    }

    // Speaking into a voice field writes its target too, which then counts as typed into.
    VopRuntimeStore store = make_store(one_page(kPage));
    // mic names notes as its targetInputId, so one edit marks both fields and returns the target's
    // id. The accepting callback must still be installed here, so accept has to live at test
    // scope, not inside the loop.
    ASSERT_EQ(store.record_manual_field_edit("mic", "spoken"), "notes");
    EXPECT_TRUE(store.text_fields().edited_fields().contains("mic"));
    EXPECT_TRUE(store.text_fields().edited_fields().contains("notes"));
    EXPECT_FALSE(store.text_fields().edited_fields().contains("body"));
}

TEST(TextFields, APageSetAsideLetsGoOfItsFieldEditorsButKeepsItsComposers) {
    VopRuntimeStore store = make_store(one_page(kPage));
    store.text_fields().attach_input("title", false, nullptr);
    store.text_fields().attach_input("body", true, nullptr);
    store.chat_dock().attach_composer("page::chat::box::0", nullptr);

    store.text_fields().release_inputs();
    EXPECT_TRUE(store.text_fields().line_inputs().empty());
    EXPECT_TRUE(store.text_fields().field_inputs().empty());
    EXPECT_TRUE(store.chat_dock().composers().contains("page::chat::box::0"))
        << "the composer comes back with its page";

    // The first release emptied both field containers, so a field is attached again to give the
    // wider release something to drop. The composer attached at the start is still held and has to
    // go this time too.
    store.text_fields().attach_input("title", false, nullptr);
    store.release_native_editors();
    EXPECT_TRUE(store.text_fields().line_inputs().empty());
    EXPECT_TRUE(store.chat_dock().composers().empty()) << "the window is going away";
}

}  // namespace
