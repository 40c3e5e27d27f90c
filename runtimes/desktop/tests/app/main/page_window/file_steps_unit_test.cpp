// Which file a "read-file" or "write-file" step names, from the fields of the page as they are
// when the step runs, and the message a person sees when it names none.

#include "app/main/page_window/file_steps.hpp"

#include <gtest/gtest.h>

#include "runtime/store.hpp"
#include "runtime/store_fixture.hpp"

namespace {

using store_tests::json;
using store_tests::make_store;

// Feeds step lists written as JSON to plan_file_steps and checks what each file step comes to:
// either a plan with path, kind, content and follow-up steps, or the message for the person. The
// page's fields and locale come from a store built for each test, and the arguments of the event
// come in as the last parameter. file_step_list turns the text into steps; text it cannot read
// records a failure and gives an empty list, so the count checks in the tests fail as well. The
// last test also checks the name parts that file_result takes from a path.
std::vector<VopEventStep> file_step_list(std::string_view text) {
    auto read = VopEventStep::deserialize_list(json(text));
    EXPECT_TRUE(read.has_value());
    return read.value_or(std::vector<VopEventStep>{});
}

TEST(FileSteps, NameTheFileFromFolderNameAndExtensionOrFromAPath) {
    VopRuntimeStore store = make_store(store_tests::one_page(R"({"id":"r","children":[
        {"id":"subject","type":"input","props":{"value":"  Groceries "}},
        {"id":"body","type":"textarea","props":{"value":"eggs"}}]})"));
    // In a row either path or message is empty, and an empty path is what sends the row to the
    // error checks.
    struct NameCase {
        const char* args;
        const char* path;     // empty when the step names no file
        const char* message;  // what the person is told then
    };
    // The name is trimmed before the extension is added: "  Groceries " gives Groceries.md, and
    // three spaces count as no name at all. An extension already there in other letter case is not
    // added twice (list.MD), nor is the slash of "/Notes/". The name is judged with its extension
    // on, so the refusal of "a/b" quotes 'a/b.md'. Folders that are relative or climb with ".."
    // are refused with the "save" wording, bad whole paths with the "open" wording.
    for (const NameCase& c : std::vector<NameCase>{
             {R"({"folder":"/Notes","name":"$input.subject","extension":".md"})",
              "/Notes/Groceries.md", ""},
             {R"({"folder":"/Notes","name":"list.MD","extension":".md"})", "/Notes/list.MD", ""},
             {R"({"folder":"/Notes/","name":"plain"})", "/Notes/plain", ""},
             {R"({"path":"/Notes/a.md"})", "/Notes/a.md", ""},
             {R"({"folder":"/Notes","name":"   ","extension":".md"})", "",
              "Give the file a name first"},
             {R"({"folder":"/Notes","name":"a/b","extension":".md"})", "",
              "The name 'a/b.md' cannot be a file name"},
             {R"({"folder":"/Notes/../etc","name":"x"})", "",
              "Cannot save here: the folder is not allowed"},
             {R"({"folder":"Notes","name":"x"})", "", "Cannot save here: the folder is not allowed"},
             {R"({"path":"/Notes/../../x"})", "", "Cannot open this file: its path is not allowed"},
             {R"({"path":"/Notes/"})", "", "Cannot open this file: its path is not allowed"},
         }) {
        SCOPED_TRACE(c.args);
        // The second step in the list has no file action, so it must leave no entry: two steps go
        // in and one plan comes out.
        const auto planned = page_window::plan_file_steps(
            store,
            file_step_list(std::string(R"([{"action":"write-file","args":)") + c.args +
                           R"(},{"target":"x","set":{}}])"),
            {});
        ASSERT_EQ(planned.size(), 1u);
        if (*c.path) {
            // Stops the test here when there is no plan, because the next lines read through it.
            ASSERT_TRUE(planned[0].has_value()) << planned[0].error();
            EXPECT_EQ(planned[0]->path, c.path);
            EXPECT_EQ(planned[0]->kind, page_window::FileStep::Kind::Write);
        } else {
            ASSERT_FALSE(planned[0].has_value());
            EXPECT_EQ(planned[0].error(), c.message);
        }
    }
}

// A Chinese page tells why in Chinese, keeping the name the person typed.
TEST(FileSteps, SayWhyNoFileIsNamedInThePagesLanguage) {
    VopRuntimeStore store = make_store(store_tests::one_page(R"({"id":"r"})"));
    // The locale has to be set before planning, since the planned error already holds the finished
    // sentence.
    store.page_session().set_locale("zh-CN");
    // In the last row args is a string instead of an object. The step still gets an entry, with a
    // general message, so that the person hears of the failure.
    for (const auto& [args, message] : std::vector<std::pair<const char*, const char*>>{
             {R"({"folder":"/Notes","name":"   ","extension":".md"})", "请先给文件起个名字"},
             {R"({"folder":"/Notes","name":"a/b","extension":".md"})", "“a/b.md”不能用作文件名"},
             {R"({"folder":"Notes","name":"x"})", "无法保存到这里：这个文件夹不允许写入"},
             {R"({"path":"/Notes/"})", "无法打开这个文件：它的路径不允许访问"},
             {R"("no object")", "无法访问这个文件"},
         }) {
        SCOPED_TRACE(args);
        const auto planned = page_window::plan_file_steps(
            store, file_step_list(std::string(R"([{"action":"write-file","args":)") + args + "}]"),
            {});
        ASSERT_EQ(planned.size(), 1u);
        ASSERT_FALSE(planned[0].has_value());
        EXPECT_EQ(planned[0].error(), message);
    }
}

// The event's arguments hold only a path and no "go", so the condition of the second step fails.
// It leaves neither an entry nor an error, and planned[1] is therefore the third step.
TEST(FileSteps, CarryTheTextAndTheirStepsAndSkipStepsWhoseConditionFails) {
    VopRuntimeStore store = make_store(store_tests::one_page(R"({"id":"r","children":[
        {"id":"body","type":"textarea","props":{"value":"eggs\nmilk"}}]})"));
    const auto planned = page_window::plan_file_steps(store, file_step_list(R"([
        {"action":"write-file","args":{"path":"/N/a.md","content":"$input.body"},
         "afterSuccess":{"navigate":"home"}},
        {"action":"read-file","when":"$args.go == true","args":{"path":"/N/b.md"}},
        {"action":"read-file","args":{"path":"$args.path"},
         "applyResult":[{"target":"body","set":{"state":{"value":"$result.content"}}}]}])"),
                                                      store_tests::object(R"({"path":"/N/c.md"})"));
    ASSERT_EQ(planned.size(), 2u);
    ASSERT_TRUE(planned[0] && planned[1]);
    // The field's line break reaches the content unchanged.
    EXPECT_EQ(planned[0]->content, "eggs\nmilk");
    // afterSuccess is written as a single object here and still arrives as a list of one step.
    ASSERT_EQ(planned[0]->after_success.size(), 1u);
    EXPECT_EQ(planned[0]->after_success[0].navigate, "home");
    EXPECT_EQ(planned[1]->kind, page_window::FileStep::Kind::Read);
    EXPECT_EQ(planned[1]->path, "/N/c.md");
    EXPECT_EQ(planned[1]->result_steps.size(), 1u);

    // The stem is the name without its extension. The leading dot of ".env" does not start an
    // extension, so that stem is the whole name and not empty.
    const core::JsonObject result = page_window::file_result("/N/Groceries.md", "eggs");
    EXPECT_EQ(result.find("stem")->as_string(), "Groceries");
    EXPECT_EQ(result.find("name")->as_string(), "Groceries.md");
    EXPECT_EQ(page_window::file_result("/N/.env", "").find("stem")->as_string(), ".env");
}

}  // namespace
