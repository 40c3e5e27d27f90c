/*
 * Checks the decision whether an utterance is sent, held back or ignored. decide_heuristic judges
 * the text by local rules and gives a reason; decide_exec_args builds the JSON arguments for an
 * outside decision, and decide_choice reads the answer to it. The tables fix the order in which
 * rules and answer fields are tried.
 */
#include "voice/live_decide.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_paths.hpp"
#include "voice/voice_test_util.hpp"

namespace {

using voice_tests::json;

TEST(DecideHeuristic, Rules) {
    struct Row {
        const char* accumulated;
        const char* latest;
        const char* choice;
        const char* reason;
    };
    // Length is judged without punctuation, so 好… counts as one character and is ignored, while
    // 好的… has two and reaches the trailing punctuation rule. English trailing words must match
    // whole, which is why Tomato is sent although it ends in "to"; Chinese has no spaces, so 因为 is
    // matched at the end of the text. A hesitant latest segment holds back "ok" but not the longer
    // "okay".
    const std::vector<Row> rows = {
        {"嗯", "", "ignore", "too_short_or_punctuation"},
        {"?!", "", "ignore", "too_short_or_punctuation"},
        {"好…", "", "ignore", "too_short_or_punctuation"},
        {"um uh", "", "ignore", "filler_only"},
        {"Hello,", "", "wait_more", "trailing_continuation_punctuation"},
        {"我想说，", "", "wait_more", "trailing_continuation_punctuation"},
        {"wait...", "", "wait_more", "trailing_continuation_punctuation"},
        {"好的…", "", "wait_more", "trailing_continuation_punctuation"},
        {"I want to", "", "wait_more", "trailing_conjunction_or_particle"},
        {"this and", "", "wait_more", "trailing_conjunction_or_particle"},
        {"我们去吃饭因为", "", "wait_more", "trailing_conjunction_or_particle"},
        {"I want to.", "go", "send", "complete_utterance"},
        {"Tomato", "", "send", "complete_utterance"},
        {"data", "", "send", "complete_utterance"},
        {"ok", "uh", "wait_more", "short_hesitation"},
        {"okay", "uh", "send", "complete_utterance"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.accumulated);
        auto d = voice::decide_heuristic(r.accumulated, r.latest);
        EXPECT_EQ(d.choice, r.choice);
        EXPECT_EQ(d.reason, r.reason);
    }
}

TEST(DecideExecArgs, MatchesGoldenAndCuts) {
    std::ifstream in(test_support::fixture("voice/decide_args.json"));
    std::stringstream golden;
    // Compared as text, so key order and any trailing newline in the fixture matter.
    golden << in.rdbuf();
    auto args = voice::decide_exec_args("let us meet at noon", "at noon", " zh-CN ", 1800);
    EXPECT_EQ(core::JsonValue(args).to_string(), golden.str());

    // Covers the limits: 9000 characters are cut to 8000, an empty latest segment leaves out its
    // key, and a language tag with a blank inside falls back to auto.
    auto cut = voice::decide_exec_args(std::string(9000, 'x'), "", "zh CN", 0);
    const auto& state = cut.find("state")->as_object();
    EXPECT_EQ(state.find("accumulatedText")->as_string().size(), 8000u);
    EXPECT_FALSE(state.contains("latestSegment"));
    EXPECT_EQ(state.find("language")->as_string(), "auto");
}

TEST(DecideChoice, ReadsThePlacesInOrder) {
    // The places are tried in the order answers, decisions, top level. An empty object lets the
    // search go on, but a choice of the wrong type, such as 1, ends it without a result. Choices
    // are case-sensitive, so "Send" is refused.
    const std::vector<std::pair<const char*, std::optional<std::string>>> rows = {
        {R"({"answers":{"utteranceAction":{"choice":"wait_more"}}})", "wait_more"},
        {R"({"answers":{"utteranceAction":"ignore"}})", "ignore"},
        {R"({"decisions":{"utteranceAction":{"value":"ignore"}}})", "ignore"},
        {R"({"utteranceAction":"send"})", "send"},
        {R"({"answers":{"utteranceAction":{"choice":1}},"decisions":{"utteranceAction":{"value":"ignore"}}})",
         std::nullopt},
        {R"({"answers":{"utteranceAction":{}},"decisions":{"utteranceAction":{"value":"ignore"}}})",
         "ignore"},
        {R"({"utteranceAction":"Send"})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& [answer, choice] : rows)
        EXPECT_EQ(voice::decide_choice(json(answer)), choice) << answer;
}

}  // namespace
