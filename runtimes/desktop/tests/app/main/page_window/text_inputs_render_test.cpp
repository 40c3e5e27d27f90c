// A page window's native text inputs without an X server: which fields get an editor, what the
// editors keep across frames, pending clears, Enter and its modifiers, and input sends.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "app/main/page_window/page_window_fixture.hpp"
#include "ui/native.hpp"
#include "ui/surface/window.hpp"

namespace page_window_tests {
namespace {

// Drives the native editors directly through Qt and reads the outcome from the store. open_page
// builds a one-page app and its window, after which line, type and press_enter act on an editor
// and value reads the node's state. Editors are brought into line with the tree when the page is
// drawn, so a test that changes a prop or the tree calls frame before looking at them. The page is
// handed to ui_window and not deleted here, so the pointer must not be used once ui_window is
// reset.
class TextInputs : public PageWindowFixture {
protected:
    std::unique_ptr<ui::Window> ui_window;
    NativeVopIrWindow* page = nullptr;

    // A page window inside a real (offscreen) window, loaded and drawn once.
    void open_page(const std::string& tree, std::uint16_t port = 0) {
        write_app({{"home", tree}});
        ui_window = std::make_unique<ui::Window>([](ui::Cx&) { return ui::Element{}; });
        page = new NativeVopIrWindow("vop-ir:inputs", port, "my-kel-computer", "notes",
                                     ui_window.get());
        executor.run_pending();
        frame();
    }
    void TearDown() override {
        // The window goes first, while the executor and app files of the base fixture still exist.
        ui_window.reset();
        PageWindowFixture::TearDown();
    }
    void frame() { page->render(); }
    VopRuntimeStore& store() { return *page->store(); }
    // Holds single-line editors only and gives an empty reference for other fields; text areas are
    // found in field_inputs.
    ui::NativeEditorRef line(const std::string& key) {
        return store().text_fields().line_input(key);
    }
    // insert works at the caret and replaces a selection, so text already in the field stays
    // unless it is selected first.
    void type(const std::string& key, const char* text) { line(key)->line()->insert(text); }
    void press_enter(const std::string& key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The event goes straight to the widget, so no focus is needed, and it is handled before
        // sendEvent returns. Work that the send queued runs afterwards.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, mods);
        QApplication::sendEvent(line(key)->widget(), &enter);
        executor.run_pending();
    }
    // Empty both when the node has no state and when its state has no "value". Text comes back as
    // JSON, quotes included: mine is "\"mine\"".
    std::optional<std::string> value(const std::string& key) {
        auto it = store().node_states().states().find(key);
        if (it == store().node_states().states().end()) return std::nullopt;
        const core::JsonValue* v = it->second.find("value");
        return v ? std::optional(v->to_string()) : std::nullopt;
    }
};

std::string inputs_page(const std::string& children) {
    return R"({"id":"home","type":"view","children":[)" + children + "]}";
}

// A fragment to splice into a node's JSON, not an object of its own. It copies the sent text into
// the state of "log", so the page needs a node with that id.
constexpr const char* kLogSend =
    R"("events":{"send":{"target":"log","set":{"state":{"sent":"$args.value"}}}})";

TEST_F(TextInputs, OneEditorPerFieldUpToSixtyFour) {
    std::string children = R"({"id":"dup","type":"input","props":{"placeholder":"first"}},
        {"id":"dup","type":"textarea"},{"id":"box","type":"input","props":{"type":"checkbox"}})";
    // The checkbox takes no place in the limit: the two "dup" fields and f0 to f61 make 64, so f62
    // is the first field left out.
    for (int i = 0; i < 70; ++i)
        children += R"(,{"id":"f)" + std::to_string(i) + R"(","type":"input"})";
    open_page(inputs_page(children));
    // 64 fields are collected; the second "dup" was one of them and gives no editor.
    EXPECT_EQ(
        store().text_fields().line_inputs().size() + store().text_fields().field_inputs().size(),
        63u);
    ASSERT_TRUE(line("dup"));
    EXPECT_EQ(line("dup")->line()->placeholderText(), "first");  // the first of the two ids
    // The second "dup" is a text area, so an editor made for it would appear here.
    EXPECT_FALSE(store().text_fields().field_inputs().contains("dup"));
    EXPECT_FALSE(line("box"));
    EXPECT_TRUE(line("f61"));
    EXPECT_FALSE(line("f62"));
}

TEST_F(TextInputs, TypingSurvivesValueChangesAndATypeSwitchKeepsTheText) {
    open_page(inputs_page(R"({"id":"t","type":"input","props":{"value":"seed"}},
                             {"id":"empty","type":"input"})"));
    EXPECT_EQ(line("t")->text(), "seed");
    EXPECT_EQ(line("empty")->text(), "");
    line("t")->line()->selectAll();
    type("t", "mine");
    EXPECT_EQ(value("t"), "\"mine\"");
    // A value prop that changes after the person has typed must not overwrite the typed text.
    page->vop_set_node_prop("t", "value", "theirs");
    frame();
    EXPECT_EQ(line("t")->text(), "mine");

    // The page's tree changes the field's kind (as a reloaded tree would).
    auto* node = const_cast<VopJsonNode*>(store().find_node_by_id("t"));
    // By now the tree says "seed" and the prop was set to "theirs", so "mine" in the new text area
    // can only have come from the node's state.
    node->props->insert_or_assign("type", "textarea");
    frame();
    EXPECT_FALSE(line("t"));
    ASSERT_TRUE(store().text_fields().field_inputs().contains("t"));
    EXPECT_EQ(store().text_fields().field_inputs().at("t")->text(),
              "mine");  // seeded from the stored value
}

TEST_F(TextInputs, APendingClearEmptiesOnlyAnUnchangedField) {
    open_page(inputs_page(R"({"id":"a","type":"input"},{"id":"b","type":"input"})"));
    type("a", "sent");
    type("b", "sent and more");
    // Both sent "sent"; b was typed on before the send settled.
    EXPECT_TRUE(store().settle_input_send_clear("a", "sent", true, true, std::nullopt));
    // The text no longer equals what was sent, so the clear is refused; emptying the field would
    // lose " and more".
    EXPECT_FALSE(store().settle_input_send_clear("b", "sent", true, true, std::nullopt));
    frame();
    EXPECT_EQ(line("a")->text(), "");
    EXPECT_EQ(line("b")->text(), "sent and more");
    EXPECT_TRUE(store().text_fields().synced_text().empty());
}

TEST_F(TextInputs, EnterSendsShiftEnterDoesNot) {
    open_page(inputs_page(std::string(R"({"id":"log","type":"text"},
        {"id":"plain","type":"input",)") +
                          kLogSend + R"(},
        {"id":"keep","type":"input","props":{"clearOnSubmit":false},)" +
                          kLogSend + R"(},
        {"id":"odd","type":"input","props":{"clearOnSubmit":"no"},)" +
                          kLogSend + "}"));
    // Empty until a send has reached "log", which tells "nothing sent" apart from an empty text
    // sent.
    auto sent = [&]() -> std::optional<std::string> {
        auto it = store().node_states().states().find("log");
        if (it == store().node_states().states().end() || !it->second.find("sent"))
            return std::nullopt;
        return it->second.find("sent")->as_string();
    };
    type("plain", "one");
    press_enter("plain", Qt::ShiftModifier);
    EXPECT_EQ(sent(), std::nullopt);
    EXPECT_EQ(line("plain")->text(), "one");
    press_enter("plain", Qt::ControlModifier);
    EXPECT_EQ(sent(), "one");
    EXPECT_EQ(line("plain")->text(), "");
    // Clearing stores an empty string and does not remove the value.
    EXPECT_EQ(value("plain"), "\"\"");

    type("keep", "two");
    press_enter("keep");
    EXPECT_EQ(sent(), "two");
    EXPECT_EQ(line("keep")->text(), "two");
    // Only a real false keeps the text. The string "no" is not a boolean, so the field clears as
    // it does by default.
    type("odd", "three");
    press_enter("odd");
    EXPECT_EQ(sent(), "three");
    EXPECT_EQ(line("odd")->text(), "");
}

TEST_F(TextInputs, SendValidation) {
    using Send = page_window::InputSend;
    // "required" ignores surrounding spaces, so three spaces count as empty. "minLength" counts
    // them, so "ab " passes 3. It counts characters and not bytes: the two Chinese characters pass
    // 2 and fail 3, though they take six bytes in UTF-8. A limit given as text, a negative one or
    // a fraction refuses nothing: "a" passes 2.5.
    struct Case {
        std::string props;
        std::string text;
        Send outcome;
    } cases[] = {
        {R"({"required":true})", "   ", Send::NotSent},
        {R"({"required":true})", " x ", Send::SentAsSteps},
        {R"({"minLength":3})", "ab ", Send::SentAsSteps},
        {R"({"minLength":3})", "ab", Send::NotSent},
        {R"({"minLength":2})", "\u4f60\u597d", Send::SentAsSteps},
        {R"({"minLength":3})", "\u4f60\u597d", Send::NotSent},
        {R"({"minLength":"5"})", "", Send::SentAsSteps},
        {R"({"minLength":-5})", "", Send::SentAsSteps},
        {R"({"minLength":2.5})", "a", Send::SentAsSteps},
    };
    for (const auto& c : cases) {
        open_page(inputs_page(R"({"id":"log","type":"text"},{"id":"f","type":"input","props":)" +
                              c.props + "," + kLogSend + "}"));
        EXPECT_EQ(page->text_inputs().send("f", c.text), c.outcome) << c.props << " " << c.text;
        // Closed before the next case, because assigning to ui_window alone would build the new
        // window while the old one still stood.
        ui_window.reset();
    }
    open_page(inputs_page(R"({"id":"none","type":"input"},
        {"id":"other","type":"input","events":{"change":{"target":"none","set":{"state":{"x":1}}}}})"));
    // Three ways to have nothing to send: no events, an event other than send, and no such field.
    EXPECT_EQ(page->text_inputs().send("none", "x"), Send::NotSent);
    EXPECT_EQ(page->text_inputs().send("other", "x"), Send::NotSent);
    EXPECT_EQ(page->text_inputs().send("missing", "x"), Send::NotSent);
}

// A field with no props of its own checks what is sent against the rules set for it at run time.
TEST_F(TextInputs, SendValidationFollowsRulesSetAtRunTime) {
    using Send = page_window::InputSend;
    struct Case {
        const char* key;
        const char* value;
        const char* text;
    } cases[] = {{"required", "true", "   "}, {"minLength", "3", "ab"}};
    for (const auto& c : cases) {
        open_page(inputs_page(R"({"id":"log","type":"text"},{"id":"f","type":"input",)" +
                              std::string(kLogSend) + "}"));
        // The same text passes before the rule is set, so the later refusal is due to the override
        // alone.
        EXPECT_EQ(page->text_inputs().send("f", c.text), Send::SentAsSteps) << c.key;
        // Parsed so that the rule is a real boolean or number; a limit given as text would not
        // count.
        store().node_states().override_prop("f", c.key, *core::JsonValue::parse(c.value));
        EXPECT_EQ(page->text_inputs().send("f", c.text), Send::NotSent) << c.key;
        ui_window.reset();
    }
}

TEST_F(TextInputs, AnExecSendIsRefusedWhileTheFirstIsConnecting) {
    open_page(
        inputs_page(R"({"id":"log","type":"text"},{"id":"ask","type":"input","events":{"send":[
        {"target":"log","set":{"state":{"first":"$args.value"}}},
        {"exec":"/dev/x/.actions/ask","args":{"q":"$args.value"}}]}})"));
    using Send = page_window::InputSend;
    EXPECT_EQ(page->text_inputs().send("ask", "hi"), Send::ExecStarted);
    EXPECT_EQ(store().action_states().exec_states().at("ask:root").kind,
              ActionExecState::Kind::Connecting);
    // The whole binding went along as the click steps: the first step already ran.
    EXPECT_EQ(store().node_states().states().at("log").find("first")->as_string(), "hi");
    // The executor has not run since the first send, so that exec is still connecting and blocks
    // another.
    EXPECT_EQ(page->text_inputs().send("ask", "again"), Send::NotSent);
    executor.run_pending();  // no daemon: the exec fails
    EXPECT_EQ(store().action_states().exec_states().at("ask:root").kind,
              ActionExecState::Kind::Failed);
    // A failed exec no longer blocks the field, so the same text can be sent again.
    EXPECT_EQ(page->text_inputs().send("ask", "again"), Send::ExecStarted);
}

}  // namespace
}  // namespace page_window_tests
