/*
 * Checks how the store describes a page's text fields, gathers input values and takes in typed
 * text. Edits and clears are written to a node's state as "value", and the field list reads that
 * state ahead of the node's props, so most tests set state and then collect again. Stores are
 * built afresh per test, but the voice-target check lives in process-wide links and has to be
 * removed after use.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "store_fixture.hpp"
#include "runtime/store_outside.hpp"

namespace {

using namespace store_tests;

VopRuntimeStore inputs_store() {
    return VopRuntimeStore(bundle_fixture("inputs"));
}

TEST(InputSpecs, ListsEditableTextFieldsInWalkOrder) {
    auto store = inputs_store();
    // The open flag sits on the list node itself, while the text of its new-folder field sits in
    // state under the derived id "__list_mkdir::files".
    store_tests::replace_state(store, "files", object(R"({"__mkdir_open":true})"));
    store_tests::replace_state(store, "__list_mkdir::files", object(R"({"value":"new"})"));
    // The whole vector is compared, so an extra field, a missing one or a changed order all fail.
    // The list's two fields stand where the list is walked, between "mic-multi" and "email". Only
    // "pw" sets the last value, masked; the others leave it at its default.
    const std::vector<ActiveTextInputSpec> expected = {
        {"body", "wrapper body", "", 4, false},
        {"title", "Title", "42", 4, false},
        {"tall", "", "", 24, true},
        {"odd-rows", "", "", 4, false},
        {"frac-rows", "", "", 4, true},
        {"pw", "", "", 4, false, true},
        {"ro-editable", "", "", 4, false},
        {"flag", "", "", 4, false},
        {"mic", "", "", 3, false},
        {"mic-multi", "", "", 24, true},
        {"__list_search::files", "Filter\u2026", "", 1, false},
        {"__list_mkdir::files", "Folder name", "new", 1, false},
        {"email", "", "a@b.c", 4, false},
        {"mail", "", "shadowed", 4, false},
    };
    EXPECT_EQ(store.collect_active_input_specs(), expected);
}

// The explorer's own fields are worded in the page's language; a page's own placeholder is kept.
TEST(InputSpecs, TheExplorersFieldsSpeakThePagesLanguage) {
    auto store = inputs_store();
    store.page_session().set_locale("zh");
    store_tests::replace_state(store, "files", object(R"({"__mkdir_open":true})"));
    // The marker text keeps a missing field apart from a field whose placeholder is empty.
    auto placeholder = [&](std::string_view id) {
        auto specs = store.collect_active_input_specs();
        auto it = std::ranges::find(specs, id, &ActiveTextInputSpec::id);
        return it == specs.end() ? std::string("(no field)") : it->placeholder;
    };
    EXPECT_EQ(placeholder("__list_search::files"), "筛选…");
    EXPECT_EQ(placeholder("__list_mkdir::files"), "文件夹名称");
    EXPECT_EQ(placeholder("title"), "Title");
}

TEST(InputSpecs, APasswordFieldIsTypedIntoMaskedUntilItsShowToggleIsOn) {
    auto store = inputs_store();
    // EXPECT_NE records a failure but carries on, and the ASSERT form cannot be used in a lambda
    // that returns a value, so the return tests for the end iterator again before reading it.
    auto masked = [&] {
        auto specs = store.collect_active_input_specs();
        auto it = std::ranges::find(specs, "pw", &ActiveTextInputSpec::id);
        EXPECT_NE(it, specs.end());
        return it != specs.end() && it->masked;
    };
    EXPECT_TRUE(masked());
    store_tests::replace_state(store, "pw", object(R"({"__password_revealed":true})"));
    EXPECT_FALSE(masked());
    store_tests::replace_state(store, "pw", object(R"({"__password_revealed":false})"));
    EXPECT_TRUE(masked());
}

TEST(InputSpecs, NodeStateValueDecidesEvenWhenNull) {
    auto store = inputs_store();
    // A null in state still counts as a value: "title" reads as empty, not as the "42" it shows
    // when it has no state.
    store_tests::replace_state(store, "title", object(R"({"value":null})"));
    store_tests::replace_state(store, "tall", object(R"({"value":"typed"})"));
    store_tests::replace_state(store, "dialog", object(R"({"open":true})"));
    auto specs = store.collect_active_input_specs();
    // Returns a copy in an optional, so a field that is not listed can be told from one that is
    // listed but empty.
    auto find = [&](std::string_view id) {
        auto it = std::ranges::find(specs, id, &ActiveTextInputSpec::id);
        return it == specs.end() ? std::optional<ActiveTextInputSpec>() : *it;
    };
    EXPECT_EQ(find("title")->value, "");
    EXPECT_EQ(find("tall")->value, "typed");
    EXPECT_TRUE(find("in-dialog").has_value()) << "an open overlay's field";
    EXPECT_EQ(specs.back().id, "in-dialog") << "overlays come last";
}

// A flag the page sets at run time decides which fields take typing and how, as it decides what
// the field draws.
TEST(InputSpecs, FlagsSetAtRunTimeDecideTheFields) {
    auto store = make_store(one_page(R"({"id":"r","children":[
        {"id":"a","type":"input"},{"id":"b","type":"input","props":{"readOnly":true}},
        {"id":"v","type":"voice-input","props":{"placeholder":"Say"}}]})"));
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& spec : store.collect_active_input_specs()) out.push_back(spec.id);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "v"}));
    // The override wins in both directions: "a" drops out although its bundle has no flag, and "b"
    // comes in although its own props say read-only. The order stays that of the tree.
    store.node_states().override_prop("a", "readOnly", json("true"));
    store.node_states().override_prop("b", "readOnly", json("false"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"b", "v"}));
    store.node_states().override_prop("v", "disabled", json("true"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"b"}));
}

// Seventy plain inputs, f0 to f69, are offered and the list ends after 64, so the last one kept is
// f63.
TEST(InputSpecs, StopsNearSixtyFourRecords) {
    std::string children;
    for (int i = 0; i < 70; ++i) {
        if (i) children += ",";
        children += R"({"id":"f)" + std::to_string(i) + R"(","type":"input"})";
    }
    auto store = make_store(one_page(R"({"id":"r","children":[)" + children + "]}"));
    auto specs = store.collect_active_input_specs();
    ASSERT_EQ(specs.size(), 64u);
    EXPECT_EQ(specs.back().id, "f63");
}

// Unlike the field list, this map holds "ro", "locked" and "in-dialog", whose overlay has not been
// opened here. Values keep their JSON type, such as the number 42 and the flag true. Only one
// value survives per key: "title" reads "second copy" although the field list shows "42" for that
// id. Comparing the serialised text pins the key order too.
TEST(InputValues, MapsEveryInputByIdAndNameWithoutVisibilityRules) {
    auto store = inputs_store();
    store_tests::replace_state(store, "body", object(R"({"value":"edited"})"));
    auto values = store.collect_input_values_map();
    EXPECT_EQ(
        core::JsonValue(values).to_string(),
        R"({"title":"second copy","heading":42,"body":"edited","tall":"","odd-rows":"",)"
        R"("frac-rows":"","pw":"","check":"","ro":"","ro-editable":"","locked":"","flag":true,)"
        R"("mic":"","mic-multi":"","mic-quiet":"","email":"a@b.c","mail":"shadowed",)"
        R"("in-dialog":""})");
}

TEST(InputValues, FormScopeClimbsToTheFirstAncestorWithInputs) {
    auto store = inputs_store();
    EXPECT_EQ(core::JsonValue(store.form_scope_input_values("button")).to_string(),
              R"({"mail":"a@b.c","email":"a@b.c"})");
    EXPECT_EQ(core::JsonValue(store.form_scope_input_values("email")).to_string(),
              R"({"mail":"a@b.c","email":"a@b.c"})");
    EXPECT_TRUE(store.form_scope_input_values("root").empty());
    EXPECT_TRUE(store.form_scope_input_values("nobody").empty());
}

TEST(InputSend, ClearsOnlyWhenTheTextIsStillWhatWasSent) {
    // A clear needs a successful send, the clear flag and unchanged text. When no current text is
    // passed, the store compares with a value of its own, which is why "draft" clears and "other"
    // does not.
    struct Case {
        std::string sent;
        bool succeeded;
        bool clear;
        std::optional<std::string> current;
        bool cleared;
    };
    const std::vector<Case> cases = {
        {"hello", true, true, "hello", true},      {"hello", true, true, "hello!", false},
        {"hello", false, true, "hello", false},    {"hello", true, false, "hello", false},
        {"draft", true, true, std::nullopt, true}, {"other", true, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        // Each row needs a fresh store, since a clear leaves state on "body" that would spoil the
        // check that a refused clear writes none.
        auto store = inputs_store();
        bool cleared = store.settle_input_send_clear(
            "body", c.sent, c.succeeded, c.clear,
            c.current ? std::optional<std::string_view>(*c.current) : std::nullopt);
        EXPECT_EQ(cleared, c.cleared);
        EXPECT_EQ(store.node_states().states().contains("body"), c.cleared);
        if (c.cleared) {
            // The clear stores an explicit empty string instead of removing the value, because a
            // value in state overrides what the node's props would show.
            EXPECT_EQ(core::JsonValue(store.node_states().states().at("body")).to_string(),
                      R"({"value":""})");
            // The synced text records what was sent, not the new empty value.
            EXPECT_EQ(store.text_fields().synced_text().at("body"), c.sent);
        }
    }
    auto store = inputs_store();
    // The field list shows this value as the text "42", yet the comparison here must not match a
    // number with a string.
    EXPECT_FALSE(store.settle_input_send_clear("title", "42", true, true, std::nullopt))
        << "a number is not the text that was sent";
}

TEST(InputEdit, StoresTheTextAndMarksDictationEdited) {
    auto store = inputs_store();
    store_tests::replace_state(store, "pw", object(R"({"voiceDictation":{"id":1}})"));
    // The result names the field the text was mirrored into, so nullopt means that only the edited
    // field changed. The edit is merged into existing state: the dictation keeps its id and gains
    // the edited mark.
    EXPECT_EQ(store.record_manual_field_edit("pw", "s3cret"), std::nullopt);
    EXPECT_EQ(core::JsonValue(store.node_states().states().at("pw")).to_string(),
              R"({"voiceDictation":{"id":1,"editedByUser":true},"value":"s3cret"})");
    EXPECT_EQ(store.record_manual_field_edit("ghost", "x"), std::nullopt);
    EXPECT_EQ(core::JsonValue(store.node_states().states().at("ghost")).to_string(),
              R"({"value":"x"})");
}

TEST(InputEdit, PlainInputWithATargetDoesNotMirror) {
    auto store = make_store(one_page(R"({"id":"r","children":[
        {"id":"a","type":"input","props":{"targetInputId":"b"}},{"id":"b","type":"input"}]})"));
    EXPECT_EQ(store.record_manual_field_edit("a", "hi"), std::nullopt);
    EXPECT_FALSE(store.node_states().states().contains("b"));
}

}  // namespace

namespace {

using namespace store_tests;

// Installs a voice-target check for one test and takes it away again.
struct VoiceTargetLink {
    explicit VoiceTargetLink(decltype(runtime::OutsideLinks::voice_target) check) {
        runtime::outside_links().voice_target = check;
    }
    // Resets to null instead of restoring an earlier check, so two of these must not overlap. If
    // the check stayed installed, the refusal test below, which relies on there being none, would
    // see the text mirrored.
    ~VoiceTargetLink() { runtime::outside_links().voice_target = nullptr; }
};

constexpr std::string_view kVoicePage = R"({"id":"r","children":[
    {"id":"mic","type":"voice-input","props":{"targetInputId":"notes"}},
    {"id":"notes","type":"textarea"},
    {"id":"mic-hidden","type":"voice-input","props":{"targetInputId":"hidden"}},
    {"id":"hidden","type":"input","visible":false}]})";

TEST(InputEdit, VoiceInputMirrorsIntoAnAcceptedVisibleTarget) {
    // The check accepts any two different ids, so the hidden target further down is refused for
    // its visibility and not by the check. The link has to stay alive for the whole test.
    VoiceTargetLink link([](const VopRuntimeStore&, std::string_view source,
                            std::string_view target) { return source != target; });
    auto store = make_store(one_page(kVoicePage));
    EXPECT_EQ(store.record_manual_field_edit("mic", "spoken"), "notes");
    EXPECT_EQ(core::JsonValue(store.node_states().states().at("notes")).to_string(),
              R"({"value":"spoken"})");
    EXPECT_EQ(store.record_manual_field_edit("mic-hidden", "x"), std::nullopt) << "not mounted";
    EXPECT_FALSE(store.node_states().states().contains("hidden"));
}

TEST(InputEdit, VoiceInputDoesNotMirrorWhenTheControllerRefuses) {
    // No check is installed here, and that counts as a refusal. The microphone field still keeps
    // its own text.
    auto store = make_store(one_page(kVoicePage));
    EXPECT_EQ(store.record_manual_field_edit("mic", "spoken"), std::nullopt);
    EXPECT_FALSE(store.node_states().states().contains("notes"));
    EXPECT_EQ(core::JsonValue(store.node_states().states().at("mic")).to_string(),
              R"({"value":"spoken"})");
}

}  // namespace

namespace {

using namespace store_tests;

// Each placeholder is expanded with the nearest state: "q" sees the "dogs" of its box, while the
// list, which lies outside the box, sees the root's "cats". The second spec is the list's search
// field.
TEST(InputSpecs, PlaceholdersExpandInTheNodeScope) {
    auto store = make_store(one_page(R"({"id":"r","state":{"topic":"cats"},"children":[
        {"id":"box","state":{"topic":"dogs"},"children":[
            {"id":"q","type":"input","props":{"placeholder":"About ${$state.topic}"}}]},
        {"id":"files","type":"hox-list","src":"/f","props":{"searchable":"auto","searchPlaceholder":"Find ${$state.topic}"}}]})"));
    auto specs = store.collect_active_input_specs();
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0].placeholder, "About dogs");
    EXPECT_EQ(specs[1].placeholder, "Find cats");
}

}  // namespace
