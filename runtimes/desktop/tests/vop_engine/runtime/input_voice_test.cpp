/*
 * Fixes when an input's props turn voice entry on, by running one table of JSON objects through
 * input_voice_enabled().
 */
#include "vop_engine/runtime/input_voice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_rows.hpp"

namespace {

using runtime_tests::json;

// "voice" has to be true, an object, "server" or "browser"; 1, an array or "on" do not count.
// "disabled" and "editable" take effect only as real booleans, so "disabled":"true" and
// "editable":0 leave voice on. Kinds are matched by case, hence "Text" fails, and a "type" of 5
// refuses the input even though "inputType" says "text".
TEST(InputVoiceEnabled, DecidedByVoiceStateFormatAndKind) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"voice":true})", true},
        {R"({"voice":{}})", true},
        {R"({"voice":"server"})", true},
        {R"({"voice":"browser"})", true},
        {R"({})", false},
        {R"({"voice":false})", false},
        {R"({"voice":null})", false},
        {R"({"voice":1})", false},
        {R"({"voice":[]})", false},
        {R"({"voice":"on"})", false},
        {R"({"voice":true,"disabled":true})", false},
        {R"({"voice":true,"disabled":"true"})", true},
        {R"({"voice":true,"editable":false})", false},
        {R"({"voice":true,"editable":0})", true},
        {R"({"voice":true,"format":"json"})", false},
        {R"({"voice":true,"format":"code"})", true},
        {R"({"voice":true,"type":"email"})", true},
        {R"({"voice":true,"type":"textarea"})", true},
        {R"({"voice":true,"type":"number"})", false},
        {R"({"voice":true,"type":"Text"})", false},
        // The first present key decides, whatever the later ones hold.
        {R"({"voice":true,"type":5,"inputType":"text"})", false},
        {R"({"voice":true,"inputType":"number","kind":"text"})", false},
        {R"({"voice":true,"kind":"tel"})", true},
    };
    for (const auto& [props, expected] : cases) {
        // Names the failing row's props in the test output.
        SCOPED_TRACE(props);
        EXPECT_EQ(voice::input_voice_enabled(json(props).as_object()), expected);
    }
}

}  // namespace
