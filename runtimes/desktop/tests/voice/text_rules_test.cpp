/*
 * Pins the text rules that turn recognised speech segments into the value shown in an input. The
 * joiners come first, since the later functions build on the same spacing: a space between Latin
 * words and none where Chinese text meets its neighbour. Language and filler checks classify
 * single pieces of text, while the chat, editor and retry functions place segments after text that
 * is already there. The tests share no state, and most are tables of input and exact output.
 */
#include "voice/text_rules.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Segs = std::vector<std::string>;

TEST(JoinProgressive, RepairsFalseSentenceEndsAndSpacesByScript) {
    const std::vector<std::pair<Segs, std::string>> rows = {
        {{"I want to.", "go home"}, "I want to go home"},
        {{"Hello.", "world"}, "Hello. world"},
        {{"I think.", "and then"}, "I think and then"},
        {{"I think.", "And then"}, "I think. And then"},
        {{"I think.", "andy"}, "I think. andy"},
        {{"Version 2.", "next"}, "Version 2. next"},
        {{"See Dr.", "smith"}, "See Dr. smith"},
        {{"Wait...", "ok"}, "Wait... ok"},
        {{"我们去。", "的时候"}, "我们去的时候"},
        {{"好的。", "下一个"}, "好的。下一个"},
        {{"我觉得。", "你说得对"}, "我觉得你说得对"},
        {{"中文", "abc"}, "中文abc"},
        {{"abc", "中文"}, "abc中文"},
        {{"abc,", "def"}, "abc, def"},
        {{"abc", "(x)"}, "abc(x)"},
        {{"", "  ", " hi "}, "hi"},
        {{".", "next"}, ". next"},
    };
    for (const auto& [segs, expected] : rows) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(voice::join_progressive(segs), expected);
    }
}

// Unlike join_progressive, this join leaves punctuation as it is: "Hello" and ", world" give
// "Hello , world". A blank piece returns the existing text untouched, trailing spaces included.
TEST(JoinTranscript, SpacesUnlessWideScriptOrTrailingSpace) {
    struct Row {
        std::string existing, piece, expected;
    };
    const std::vector<Row> rows = {
        {"Hello", ", world", "Hello , world"},
        {"Hello ", "world", "Hello world"},
        {"你好", "world", "你好world"},
        {"abc", "，好", "abc，好"},
        {"", "  x ", "x"},
        {"keep  ", "   ", "keep  "},
    };
    for (const auto& r : rows)
        EXPECT_EQ(voice::join_transcript(r.existing, r.piece), r.expected) << r.expected;
}

TEST(EndsWithAsciiWord, WholeWordsOnly) {
    EXPECT_TRUE(voice::ends_with_ascii_word("go to", "to"));
    EXPECT_TRUE(voice::ends_with_ascii_word("to", "to"));
    // A Chinese character counts as a word boundary, while the underscore in "x_to" counts as part
    // of the word.
    EXPECT_TRUE(voice::ends_with_ascii_word("中to", "to"));
    EXPECT_FALSE(voice::ends_with_ascii_word("tomato", "to"));
    EXPECT_FALSE(voice::ends_with_ascii_word("x_to", "to"));
}

TEST(InferLangLock, KanaThenHan) {
    EXPECT_EQ(voice::infer_lang_lock("カタカナ"), "ja");
    EXPECT_EQ(voice::infer_lang_lock("你好"), "zh");
    EXPECT_EQ(voice::infer_lang_lock("你"), "");
    EXPECT_EQ(voice::infer_lang_lock("hello"), "");
    // One kana does not outweigh two Han characters, and a single Han character alone locks
    // nothing.
    EXPECT_EQ(voice::infer_lang_lock("カ你好"), "zh");
}

TEST(FillerAndNoise, Tables) {
    for (std::string t : {"uh", "UMM", "erm", "err", "hmm", "ahh", "oh", "eh", "嗯嗯", "哈哈哈",
                          "那个", "就是这个"})
        EXPECT_TRUE(voice::is_filler_token(t)) << t;
    // Matching is on whole tokens: "那" fails although "那个" passes, and the empty string is not
    // filler.
    for (std::string t : {"uhm", "um-hmm", "mm", "", "e", "那"})
        EXPECT_FALSE(voice::is_filler_token(t)) << t;

    for (std::string t : {"um, uh...", "嗯，那个", "“嗯”"})
        EXPECT_TRUE(voice::is_pure_filler(t)) << t;
    // Text made only of punctuation holds no filler word, so it is not pure filler; one real word
    // such as "okay" also rules it out.
    for (std::string t : {"", "...", "um okay"}) EXPECT_FALSE(voice::is_pure_filler(t)) << t;

    for (std::string t : {"a", "嗯", "_-", "嗯嗯", "  ", "uh, um"})
        EXPECT_TRUE(voice::is_noise_fragment(t)) << t;
    for (std::string t : {"OK", "~~", "hi there"}) EXPECT_FALSE(voice::is_noise_fragment(t)) << t;
}

// A nullopt result means that no segment had any text, which tells the caller apart from a value
// equal to the base.
TEST(ChatSessionValue, BaseTrimmedAtEndThenJoined) {
    EXPECT_EQ(voice::chat_session_value("note   ", {"hello"}), "note hello");
    EXPECT_EQ(voice::chat_session_value("", {"a.", "and b"}), "a and b");
    EXPECT_EQ(voice::chat_session_value("note", {" ", ""}), std::nullopt);
}

TEST(FormatTakeForEditor, ChatAndEditor) {
    EXPECT_EQ(voice::format_take_for_editor(true, "base", {" ", "one"}), "base one");
    // With the chat flag set, blank segments give back the base itself rather than nullopt.
    EXPECT_EQ(voice::format_take_for_editor(true, "base", {" "}), "base");
    EXPECT_EQ(voice::format_take_for_editor(false, "你好", {"one", " two "}), "你好one two");
    EXPECT_EQ(voice::format_take_for_editor(false, "base", {}), "base");
}

// When the editor value still starts with the prefix and the old text, that part is rebuilt from
// the merged segments and the typed tail is kept. Otherwise, or without a prefix, only the retried
// text is appended, so the user's edits survive. Merged segments that are all blank change
// nothing.
TEST(ReconstructRetryEditorValue, ReplacesKeepsTailOrAppends) {
    const std::optional<std::string> prefix = "Note:";
    const Segs old_texts{"", "first"};
    const Segs merged{"zero", "first"};
    const Segs retry{"zero"};
    // Old value "Note: first"; new value "Note: zero first".
    EXPECT_EQ(voice::reconstruct_retry_editor_value(false, "Note: first", prefix, old_texts, merged,
                                                    retry),
              "Note: zero first");
    EXPECT_EQ(voice::reconstruct_retry_editor_value(false, "Note: first and more", prefix,
                                                    old_texts, merged, retry),
              "Note: zero first and more");
    EXPECT_EQ(
        voice::reconstruct_retry_editor_value(false, "rewritten", prefix, old_texts, merged, retry),
        "rewritten zero");
    EXPECT_EQ(voice::reconstruct_retry_editor_value(false, "typed", std::nullopt, old_texts, merged,
                                                    retry),
              "typed zero");
    EXPECT_EQ(
        voice::reconstruct_retry_editor_value(false, "same", prefix, old_texts, {" ", ""}, retry),
        "same");
}

// Locales starting with "en" in either case select English. Everything else, the empty string
// included, falls to Chinese.
TEST(CopyTr, EnglishOnlyForEnLocales) {
    const auto table = std::to_array<core::UiTextPair>({{"English", "中文"}});
    for (std::string l : {"en", "EN-us", "english"})
        EXPECT_EQ(voice::copy::tr(table, "English", l), "English") << l;
    for (std::string l : {"", "e", "fr", "zh-CN"})
        EXPECT_EQ(voice::copy::tr(table, "English", l), "中文") << l;
    // The voice's own section reads the same way.
    EXPECT_EQ(voice::copy::tr("Network error", "en-GB"), "Network error");
    EXPECT_EQ(voice::copy::tr("Network error", "fr"), "网络错误");
}

}  // namespace
