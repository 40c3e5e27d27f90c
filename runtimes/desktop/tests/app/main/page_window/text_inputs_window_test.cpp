// A page window on the X server with an input and a text area: keys typed with xdotool reach the
// store, Enter sends the input, a text area only breaks its line, and Shift+Enter sends nothing;
// steps that write a field's state show in its editor, and typing keeps its caret.

#include <QApplication>
#include <QLineEdit>

#include "app/main/page_window/page_window_fixture.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "ui/native.hpp"
#include "ui/surface/window.hpp"
#include "render/app_modules/app_modules.hpp"

namespace page_window_tests {
namespace {

constexpr const char* kInputsPage = R"({"id":"home","type":"view","props":{"direction":"column"},
    "children":[
      {"id":"name","type":"input","props":{"placeholder":"Name"},
       "events":{"send":{"target":"log","set":{"state":{"sent":"$args.value"}}}}},
      {"id":"notes","type":"textarea","props":{"rows":4}},
      {"id":"log","type":"text","props":{"content":"log"}},
      {"id":"clear","type":"action","props":{"label":"Clear"},
       "events":{"click":[{"target":"name","set":{"state":{"value":""}}},
                          {"target":"notes","set":{"state":{"value":""}}}]}},
      {"id":"fill","type":"action","props":{"label":"Fill"},
       "events":{"click":{"target":"notes","set":{"state":{"value":"filled\nby a step"}}}}}]})";

class TextInputsWindow : public PageWindowFixture {
protected:
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;

    void SetUp() override {
        PageWindowFixture::SetUp();
        app_modules::register_all_renderers();
        write_app({{"home", kInputsPage}});
        std::tie(window, page) =
            open_real_window("vop-ir:inputs", 0, WindowBounds{1100, 460, 800, 600});
        ASSERT_NE(window, nullptr);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(wait([&] { return editor("name", false) && editor("notes", true); }));
        window->activateWindow();
        ASSERT_TRUE(wait([&] { return QApplication::activeWindow() == window; }));
    }
    void TearDown() override {
        if (window) delete window;
        PageWindowFixture::TearDown();
    }

    bool wait(const std::function<bool()>& done) { return pump_until(executor, done); }
    // The shown editor of a field, once it is placed.
    QWidget* editor(const std::string& key, bool area) {
        const VopRuntimeStore* store = page->store();
        if (!store) return nullptr;
        const ui::NativeEditorRef editor =
            area ? store->text_fields().field_input(key) : store->text_fields().line_input(key);
        if (!editor) return nullptr;
        QWidget* widget = editor->widget();
        return widget && widget->isVisible() && widget->width() > 0 ? widget : nullptr;
    }
    std::string state(const char* node, const char* key) {
        const auto& states = page->store()->node_states().states();
        auto it = states.find(node);
        if (it == states.end()) return "<none>";
        const core::JsonValue* value = it->second.find(key);
        return value && value->is_string() ? value->as_string() : "<none>";
    }
    // Clicks into the widget, then sends each xdotool command ("type" takes the rest of its
    // command line as text, so every step is a command of its own).
    void type_into(QWidget* widget, std::initializer_list<QStringList> steps) {
        click_to_focus(executor, window, widget);
        for (const QStringList& step : steps) xdotool(executor, step);
    }
};

TEST_F(TextInputsWindow, TypedTextReachesTheStoreAndEnterSends) {
    type_into(editor("name", false), {{"type", "--delay", "10", "hello world"}});
    ASSERT_TRUE(wait([&] { return state("name", "value") == "hello world"; }))
        << state("name", "value");
    EXPECT_EQ(state("log", "sent"), "<none>");

    type_into(editor("name", false), {{"key", "Return"}});
    ASSERT_TRUE(wait([&] { return state("log", "sent") == "hello world"; }));
    // Sent as steps: the field empties, in the widget and in the store.
    EXPECT_EQ(state("name", "value"), "");
    EXPECT_EQ(page->store()->text_fields().line_inputs().at("name")->text(), "");

    // Shift+Enter sends nothing; Control+Enter sends like Enter. Keys arrive in order, so once
    // the "!" typed after Shift+Enter shows, Shift+Enter has been handled.
    type_into(editor("name", false),
              {{"type", "--delay", "10", "again"}, {"key", "shift+Return"}, {"type", "!"}});
    ASSERT_TRUE(wait([&] { return state("name", "value") == "again!"; }))
        << state("name", "value") << " / "
        << page->store()->text_fields().line_inputs().at("name")->text() << " / "
        << state("log", "sent");
    EXPECT_EQ(state("log", "sent"), "hello world");
    type_into(editor("name", false), {{"key", "ctrl+Return"}});
    ASSERT_TRUE(wait([&] { return state("log", "sent") == "again!"; }))
        << state("log", "sent") << " / "
        << page->store()->text_fields().line_inputs().at("name")->text();

    // A text area keeps its lines and never sends.
    type_into(
        editor("notes", true),
        {{"type", "--delay", "10", "one"}, {"key", "Return"}, {"type", "--delay", "10", "two"}});
    ASSERT_TRUE(wait([&] { return state("notes", "value") == "one\ntwo"; }))
        << state("notes", "value");
    EXPECT_EQ(state("log", "sent"), "again!");
}

TEST_F(TextInputsWindow, StepsThatWriteAFieldShowInItsEditor) {
    type_into(editor("name", false), {{"type", "--delay", "10", "subject"}});
    type_into(editor("notes", true), {{"type", "--delay", "10", "body"}});
    ASSERT_TRUE(wait([&] { return state("notes", "value") == "body"; }));

    click_element(executor, *window, "vop-action-fill");
    ASSERT_TRUE(wait([&] {
        return page->store()->text_fields().field_inputs().at("notes")->text() ==
               "filled\nby a step";
    })) << page->store()->text_fields().field_inputs().at("notes")->text();
    EXPECT_EQ(page->store()->text_fields().line_inputs().at("name")->text(), "subject");

    click_element(executor, *window, "vop-action-clear");
    ASSERT_TRUE(wait([&] {
        return page->store()->text_fields().line_inputs().at("name")->text().empty() &&
               page->store()->text_fields().field_inputs().at("notes")->text().empty();
    })) << page->store()->text_fields().line_inputs().at("name")->text();
    EXPECT_EQ(state("name", "value"), "");

    // Each key re-renders the page; the caret stays where the person put it.
    type_into(editor("name", false), {{"type", "--delay", "10", "abc"},
                                      {"key", "Left", "Left"},
                                      {"type", "--delay", "10", "XY"}});
    ASSERT_TRUE(wait([&] { return state("name", "value") == "aXYbc"; })) << state("name", "value");
    EXPECT_EQ(page->store()->text_fields().line_inputs().at("name")->text(), "aXYbc");
    auto* line = qobject_cast<QLineEdit*>(editor("name", false));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->cursorPosition(), 3);
}

}  // namespace
}  // namespace page_window_tests
