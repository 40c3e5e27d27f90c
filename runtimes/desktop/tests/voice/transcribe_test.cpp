/*
 * Covers the path of a recorded clip around the transcription request, without a network. An event
 * payload and the voice configuration become validated arguments, and the answer or error message
 * is then mapped to one TranscribeOutcome. The remaining tests check the context prompt and
 * language hint taken from a chat, and the metadata stored with a dictation. JSON results are
 * compared as strings, so key order matters as well as content.
 */
#include "voice/transcribe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voice/voice_settings.hpp"
#include "voice/voice_test_util.hpp"

namespace {

using voice::TranscribeOutcome;
using voice_tests::json;

// Voice is switched on with a plain true, so the props alone decide the settings a test sees.
voice::VoiceConfig config(const char* props) {
    const core::JsonValue on = true;
    return voice::VoiceConfig::normalize(&on, json(props).as_object());
}

// The limit applies to the length of the Base64 text: 8 * 1024 * 1024 = 8,388,608 characters pass
// and one more is refused.
TEST(TranscribeExecArgs, AudioLimits) {
    const auto cfg = config("{}");
    EXPECT_TRUE(
        voice::transcribe_exec_args(core::JsonObject{{"audio", std::string(8'388'608, 'A')}}, cfg));
    EXPECT_EQ(
        voice::transcribe_exec_args(core::JsonObject{{"audio", std::string(8'388'609, 'A')}}, cfg)
            .error(),
        "Recording is too long; keep each segment under three minutes");
    // Empty, non-string and absent audio share one error.
    for (const auto& bad :
         {core::JsonObject{{"audio", ""}}, core::JsonObject{{"audio", 5}}, core::JsonObject{}})
        EXPECT_EQ(voice::transcribe_exec_args(bad, cfg).error(), "'audio' (base64) is required");
}

// A usable request language wins over the configured one; "AUTO" or a malformed tag falls back to
// it, and the key is left out when neither names a language. Control characters are removed from
// the MIME type, and a type left blank is omitted. The vocabulary hint goes before the prompt,
// whose line breaks become spaces, and repeated terms are not merged.
TEST(TranscribeExecArgs, MimeLanguageAndPrompt) {
    struct Row {
        const char* payload;
        const char* props;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {R"({"audio":"QQ==","mimeType":" \u0001 ","language":"AUTO"})", R"({"language":"fr"})",
         R"({"audio":"QQ==","language":"fr"})"},
        {R"({"audio":"QQ==","mimeType":"audio/\nwav","language":"zh_CN"})", R"({"language":"fr"})",
         R"({"audio":"QQ==","mimeType":"audio/wav","language":"zh_CN"})"},
        {R"({"audio":"QQ==","language":"zh CN"})", R"({"language":"Auto"})", R"({"audio":"QQ=="})"},
        {R"({"audio":"QQ==","language":"中文"})", R"({"language":"de"})",
         R"({"audio":"QQ==","language":"de"})"},
        {R"({"audio":"QQ==","prompt":"line1\nline2","polish":true})",
         R"({"vocabHint":"alpha, beta"})",
         R"({"audio":"QQ==","prompt":"alpha, beta, line1 line2"})"},
        {R"({"audio":"QQ==","prompt":"alpha"})", R"({"vocabHint":"alpha"})",
         R"({"audio":"QQ==","prompt":"alpha, alpha"})"},
        {R"({"audio":"QQ==","prompt":" "})", "{}", R"({"audio":"QQ=="})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.payload);
        auto args = voice::transcribe_exec_args(json(row.payload).as_object(), config(row.props));
        ASSERT_TRUE(args);
        EXPECT_EQ(core::JsonValue(*args).to_string(), row.expected);
    }
    // An empty MIME type becomes audio/wav here, while the other empty argument leaves no key
    // behind.
    auto payload = voice::transcribe_event_payload("QQ==", "", "", "p", core::JsonValue("fast"));
    EXPECT_EQ(core::JsonValue(payload).to_string(),
              R"({"audio":"QQ==","mimeType":"audio/wav","prompt":"p","polish":"fast"})");
}

// Builds the expected failure. Outcomes are compared as a whole, so a flag set by mistake fails
// the row even when the message is right.
TranscribeOutcome failed(std::string error, bool not_configured = false, bool transport = false) {
    TranscribeOutcome o;
    o.error = std::move(error);
    o.not_configured = not_configured;
    o.transport = transport;
    return o;
}

TEST(MapTranscribeOutcome, Answers) {
    auto o = voice::map_transcribe_outcome(
        json(R"({"text":"  hello  ","language":"en","provenance":{"model":" "},"model":"m1"})"));
    EXPECT_EQ(o, (TranscribeOutcome{true, "hello", "hello", "en", "m1", "", "", false, false}));
    // The model in provenance is preferred, trimmed, over the top-level one; a blank one, as in
    // the first answer, falls back to "m1". An answer without text is still a success.
    auto p = voice::map_transcribe_outcome(json(R"({"provenance":{"model":" p1 "},"model":"m1"})"));
    EXPECT_EQ(p, (TranscribeOutcome{true, "", "", "", "p1", "", "", false, false}));
}

// A no-speech phrase counts only when it makes up the whole message, apart from closing
// punctuation. "Silence!!" is therefore success without text, but "Silence detected" is a failure.
// The error code is matched as a whole number too, so 11101 does not pass for 1110.
TEST(MapTranscribeOutcome, Errors) {
    const TranscribeOutcome no_speech{true, "", "", "", "", "", "", false, false};
    const std::string not_configured(voice::kNotConfiguredText);
    const std::vector<std::pair<std::string, TranscribeOutcome>> rows = {
        {"No speech detected.", no_speech},
        {"no speechless audio", failed("no speechless audio")},
        {"Silence!!", no_speech},
        {"未识别到语音。", no_speech},
        {"Silence detected", failed("Silence detected")},
        {"kAFAssistantErrorDomain Code=1110", no_speech},
        {"kAFAssistantErrorDomain Code=11101", failed("kAFAssistantErrorDomain Code=11101")},
        {"HOX exec request failed: connection refused",
         failed("HOX exec request failed: connection refused", false, true)},
        {"HOX daemon port is offline (0)", failed("HOX daemon port is offline (0)")},
        {"action /dev/ai/.actions/transcribe not found", failed(not_configured, true)},
        {"model m1 not found", failed("model m1 not found")},
        {"", failed("Transcription failed")},
        // A failure that mentions a no-speech phrase stays a failure, so its audio is kept.
        {"HOX exec request failed: no speech",
         failed("HOX exec request failed: no speech", false, true)},
        {"empty audio buffer: decoder failed", failed("empty audio buffer: decoder failed")},
        {"no speech model configured", failed("no speech model configured")},
        {"no speech provider", failed("no speech provider")},
        {"Audio too short", no_speech},
    };
    for (const auto& [message, expected] : rows) {
        SCOPED_TRACE(message);
        // Wrapping the message in std::unexpected takes the same route as a failed exec request.
        EXPECT_EQ(voice::map_transcribe_outcome(std::unexpected(message)), expected);
    }
}

TEST(ChatContextPrompt, TermsFromChannelAndNewestMessages) {
    EXPECT_EQ(
        voice::chat_context_prompt("general", {"older README.md", "see notes/api-x and README.md"}),
        "#general, see, notes/api-x, and, README.md, older");
    const std::string word40(40, 'w');
    // An overlong word is split rather than dropped: its 41 characters come out as 29 and 12.
    EXPECT_EQ(voice::chat_context_prompt("", {word40 + "X"}),
              std::string(29, 'w') + ", " + std::string(11, 'w') + "X");
    std::vector<std::string> many;
    for (int i = 0; i < 8; ++i) many.push_back("m" + std::to_string(i) + "aa");
    // Of eight messages only the newest six contribute, so m1aa and m0aa are missing.
    EXPECT_EQ(voice::chat_context_prompt("", many), "m7aa, m6aa, m5aa, m4aa, m3aa, m2aa");
    std::string words;
    for (int i = 0; i < 30; ++i) words += "term" + std::to_string(100 + i) + " ";
    auto capped = voice::chat_context_prompt("", {words});
    // The text after the last separator is the last term kept. Counting from term100, term117 is
    // the eighteenth of the thirty.
    EXPECT_EQ(capped.substr(capped.rfind(", ") + 2), "term117");
}

// The hint is the part before the hyphen in lowercase, and it must be exactly two ASCII letters.
// "中文" has two characters but still gives nothing.
TEST(ChatLangHint, TwoLetters) {
    const std::vector<std::pair<const char*, const char*>> rows = {
        {R"({"voiceLang":"zh-CN"})", "zh"}, {R"({"voiceLang":"EN"})", "en"},
        {R"({"voiceLang":"Ja-JP"})", "ja"}, {R"({"voiceLang":"x"})", ""},
        {R"({"voiceLang":"中文"})", ""},    {R"({"voiceLang":"auto"})", ""},
        {R"({"voiceLang":5})", ""},         {R"({"voiceLang":"e1"})", ""},
    };
    for (const auto& [props, hint] : rows)
        EXPECT_EQ(voice::chat_lang_hint(json(props).as_object()), hint) << props;
}

// A segment count of 0 is reported as 1, and empty language or model names are left out. The
// polished flag does not come from comparing texts: it is false for "raw" and "text" with polish
// turned off, and true for two equal texts.
TEST(DictationMetadata, PolishedAndSegmentCount) {
    auto off = voice::dictation_metadata(config(R"({"polish":false})"), "", "", "", "raw", "text",
                                         1200, 0, false);
    EXPECT_EQ(
        core::JsonValue(off).to_string(),
        R"({"modality":"voice-dictation","language":"auto","provider":"server-stt","polished":false,)"
        R"("durationMs":1200,"segmentCount":1,"liveListen":false})");
    auto on = voice::dictation_metadata(config(R"({"language":"en"})"), "en", "m1", "pm", "a", "a",
                                        5, 3, true);
    EXPECT_EQ(
        core::JsonValue(on).to_string(),
        R"({"modality":"voice-dictation","language":"en","detectedLanguage":"en","provider":"server-stt",)"
        R"("model":"m1","polishModel":"pm","polished":true,"durationMs":5,"segmentCount":3,"liveListen":true})");
}

}  // namespace
