/*
 * Checks how loosely typed JSON props become voice settings. Separate functions decide whether an
 * ordinary input or a chat offers voice, VoiceConfig::normalize settles engine, mode, language and
 * text options, and the two VadParams presets supply the timing of speech detection. Throughout, a
 * value of the wrong type is either ignored in favour of a default or treated as unusable, and the
 * tables record which. The last test covers the failure list kept in the UI state.
 */
#include "voice/voice_settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "voice/voice_test_util.hpp"

namespace {

using voice::VadParams;
using voice::VoiceConfig;
using voice::VoiceMode;
using voice_tests::json;

// An ordinary input must ask for voice with true, an object, "server" or "browser"; absence means
// no. Only a real boolean changes disabled or editable, so "true" and 0 have no effect. Type names
// are case-sensitive, and the type is looked up in the order type, inputType, kind.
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
        SCOPED_TRACE(props);
        EXPECT_EQ(voice::input_voice_enabled(json(props).as_object()), expected);
    }
}

// One normalize call and its expected result. The voice value is kept apart from the props because
// the function takes it as a separate pointer.
struct NormalizeRow {
    const char* voice;  // nullptr: absent
    const char* props;
    bool enabled;
    const char* engine;
    VoiceMode mode;
    const char* language;
    bool vault;
};

// An explicit false or "off" discards the other props and yields fixed values with the vault off.
// An absent or null voice is also disabled, yet its mode and vault are still read. Without a
// usable mode, voiceLive decides: false gives Push, and otherwise the mode is Both. The language
// falls back from the voice object to the props and then to "auto", which also replaces tags with
// a space, a dot or 33 characters.
TEST(VoiceConfigNormalize, ClassifiesVoiceAndReadsModeLanguageVault) {
    const std::vector<NormalizeRow> rows = {
        {"false", R"({"mode":"push","vault":true})", false, "off", VoiceMode::Both, "auto", false},
        {R"("off")", R"({"language":"de"})", false, "off", VoiceMode::Both, "auto", false},
        {nullptr, R"({"voiceLive":false})", false, "off", VoiceMode::Push, "auto", true},
        {nullptr, R"({"voiceLive":true})", false, "off", VoiceMode::Both, "auto", true},
        {"null", R"({"mode":"live"})", false, "off", VoiceMode::Live, "auto", true},
        {R"("browser")", "{}", true, "browser", VoiceMode::Both, "auto", true},
        {R"("server")", R"({"vault":0})", true, "server", VoiceMode::Both, "auto", true},
        {"true", R"({"voiceVault":false})", true, "server", VoiceMode::Both, "auto", false},
        // The object's own engine is not read here.
        {R"({"engine":"browser","mode":"push"})", R"({"mode":"live"})", true, "server",
         VoiceMode::Push, "auto", true},
        // A voice object's unusable mode falls to voiceLive, not to the props' mode.
        {R"({"mode":"x"})", R"({"mode":"live","voiceLive":false})", true, "server", VoiceMode::Push,
         "auto", true},
        {"true", R"({"language":"  en-US \n"})", true, "server", VoiceMode::Both, "en-US", true},
        {"true", R"({"voiceLang":"zh_CN"})", true, "server", VoiceMode::Both, "zh_CN", true},
        {R"({"language":7})", R"({"language":"fr"})", true, "server", VoiceMode::Both, "fr", true},
        {"true", R"({"language":"zh CN"})", true, "server", VoiceMode::Both, "auto", true},
        {"true", R"({"language":"en.US"})", true, "server", VoiceMode::Both, "auto", true},
        {"true", R"({"language":"abcdefghijabcdefghijabcdefghijabc"})", true, "server",
         VoiceMode::Both, "auto", true},
        {"true", R"({"language":"   "})", true, "server", VoiceMode::Both, "auto", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.voice ? row.voice : "<absent>") + " " + row.props);
        auto props = json(row.props);
        // Absent and null are different inputs: absent passes a null pointer, while null passes a
        // pointer to a JSON null. The value is a named local so that the pointer stays valid
        // during the call.
        core::JsonValue voice_value = row.voice ? json(row.voice) : core::JsonValue();
        auto c = VoiceConfig::normalize(row.voice ? &voice_value : nullptr, props.as_object());
        EXPECT_EQ(c.enabled, row.enabled);
        EXPECT_EQ(c.engine, row.engine);
        EXPECT_EQ(c.mode, row.mode);
        EXPECT_EQ(c.language, row.language);
        EXPECT_EQ(c.vault, row.vault);
    }
}

// Polish accepts booleans, "fast" and "local", and anything else leaves it unset. Instant send
// needs a real true, so the string "true" does not enable it.
TEST(VoiceConfigNormalize, PolishInstantSendAndVocabHint) {
    const core::JsonValue on = true;
    struct Row {
        const char* props;
        // Empty means not configured, which is distinct from an explicit false.
        std::optional<core::JsonValue> polish;
        bool instant_send;
    };
    const std::vector<Row> rows = {
        {R"({"polish":"fast"})", core::JsonValue("fast"), false},
        {R"({"voicePolish":false})", core::JsonValue(false), false},
        {R"({"polish":"local","voicePolish":true})", core::JsonValue("local"), false},
        {R"({"polish":"slow"})", std::nullopt, false},
        {R"({"polish":1})", std::nullopt, false},
        {R"({"instantSend":true})", std::nullopt, true},
        {R"({"voiceInstantSend":"true"})", std::nullopt, false},
        // The first key found decides, even when it is unusable.
        {R"({"instantSend":1,"voiceInstantSend":true})", std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.props);
        auto c = VoiceConfig::normalize(&on, json(row.props).as_object());
        EXPECT_EQ(c.polish, row.polish);
        EXPECT_EQ(c.instant_send, row.instant_send);
    }

    // Runs of whitespace and control characters, U+0085 among them, shrink to one space, and the
    // ends are trimmed. The escapes sit in a raw string, so the JSON parser decodes them, not the
    // C++ compiler.
    auto hint = VoiceConfig::normalize(
        &on, json(R"({"vocabHint":"  alpha\n\t  beta\u0085 "})").as_object());
    EXPECT_EQ(hint.vocab_hint, "alpha beta");
    std::string long_hint;
    for (int i = 0; i < 600; ++i) long_hint += "\xc3\xa9";  // é: two bytes, one character
    core::JsonObject props{{"voiceVocabHint", long_hint}};
    auto cut = VoiceConfig::normalize(&on, props);
    // The 600 characters take 1200 bytes. substr counts bytes, so the expected 1000 bytes are 500
    // whole characters, with none cut in half.
    EXPECT_EQ(cut.vocab_hint, long_hint.substr(0, 1000));
}

// Chat voice is on unless something turns it off, the reverse of an ordinary input: null props and
// even a voice of 1 leave it enabled. The "browser" engine turns it off, whether given directly or
// inside the object, and enabled must be a real false to count.
TEST(ChatVoiceEnabled, TurnedOffByVoiceOrFeatures) {
    EXPECT_TRUE(voice::chat_voice_enabled(nullptr));
    const std::vector<std::pair<std::string, bool>> rows = {
        {"{}", true},
        {R"({"voice":true})", true},
        {R"({"voice":false})", false},
        {R"({"voice":"off"})", false},
        {R"({"voice":"browser"})", false},
        {R"({"voice":{"engine":"browser"}})", false},
        {R"({"voice":{"enabled":false}})", false},
        {R"({"voice":{"enabled":"false"}})", true},
        {R"({"features":{"voice":"off"}})", false},
        {R"({"features":{"voice":"server"}})", true},
        {R"({"voice":1})", true},
    };
    for (const auto& [props, expected] : rows) {
        SCOPED_TRACE(props);
        auto p = json(props);
        EXPECT_EQ(voice::chat_voice_enabled(&p.as_object()), expected);
    }
}

// A lone voiceMaxDurationMs means one bounded recording: rollover is off and the value becomes the
// total limit. Once a chunk or segment length is given too, the duration no longer sets the total,
// and rollover stays on with a limit of 0. Turning rollover off without any limit gives 180000 ms,
// which is three minutes.
TEST(VadParamsChat, RolloverAndTotalLimit) {
    struct Row {
        const char* props;
        bool rollover;
        std::uint32_t max_total_ms;
    };
    const std::vector<Row> rows = {
        {"{}", true, 0},
        {R"({"voiceMaxDurationMs":60000})", false, 60000},
        {R"({"voiceMaxDurationMs":60000,"voiceChunkMaxMs":8000})", true, 0},
        {R"({"voiceMaxDurationMs":60000,"voiceSegmentMaxMs":8000})", true, 0},
        {R"({"voiceRollover":false})", false, 180000},
        {R"({"voiceRollover":true,"voiceMaxTotalMs":90000})", true, 90000},
        // A duration that truncates to 0 counts as absent.
        {R"({"voiceMaxDurationMs":0.5})", true, 0},
        {R"({"voiceMaxDurationMs":"60000"})", true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.props);
        auto p = VadParams::chat_preset(json(row.props).as_object());
        EXPECT_EQ(p.rollover, row.rollover);
        EXPECT_EQ(p.max_total_ms, row.max_total_ms);
    }
}

TEST(VadParamsChat, DefaultsAndOverrides) {
    auto d = VadParams::chat_preset(core::JsonObject{});
    EXPECT_EQ(d.zcr_max, 0.48f);
    // The chat preset leaves the minimum speech length unset, which differs from the 0 that a prop
    // can set below.
    EXPECT_EQ(d.min_speech_ms, std::nullopt);
    EXPECT_EQ(d.frame_ms, 64u);
    EXPECT_FLOAT_EQ(d.threshold, 0.018f);
    EXPECT_EQ(d.chunk_max_ms, 6000u);
    EXPECT_EQ(d.dictation_pause_ms, 1000u);
    EXPECT_EQ(d.silence_cut_ms, 1800u);
    EXPECT_EQ(d.silent_recycle_ms, 15000u);
    EXPECT_EQ(d.stop_grace_ms, 650u);
    EXPECT_TRUE(d.chat);

    // Zero is accepted for the stop grace and the minimum speech length, but a zero silence cut or
    // a negative threshold falls back to the default. Fractions are cut off, so 7000.9 gives 7000.
    // A value too large for 32 bits, such as 1e12, is held at 4294967295, and the string "9" is
    // ignored.
    auto p = VadParams::chat_preset(json(R"({"voiceStopGraceMs":0,"voiceSilenceCutMs":0,
        "voiceVadThreshold":-1,"voiceMinSpeechMs":0,"voiceSegmentMaxMs":7000.9,
        "voiceDictationPauseMs":1e12,"voiceSilentRecycleMs":"9"})")
                                        .as_object());
    EXPECT_EQ(p.stop_grace_ms, 0u);
    EXPECT_EQ(p.silence_cut_ms, 1800u);
    EXPECT_FLOAT_EQ(p.threshold, 0.018f);
    EXPECT_EQ(p.min_speech_ms, 0u);
    EXPECT_EQ(p.chunk_max_ms, 7000u);
    EXPECT_EQ(p.dictation_pause_ms, 4294967295u);
    EXPECT_EQ(p.silent_recycle_ms, 15000u);
}

// Of the four props given here only voiceSilenceCutMs takes effect. The segment length of 100
// leaves the chunk at 6000 ms, the threshold stays at 0.012, and the total stays at 0 with
// rollover on.
TEST(VadParamsPrimitive, FixedApartFromChunkAndSilence) {
    auto p = VadParams::primitive_preset(json(R"({"voiceSegmentMaxMs":100,"voiceSilenceCutMs":900,
        "voiceVadThreshold":0.5,"voiceMaxTotalMs":10})")
                                             .as_object());
    EXPECT_EQ(p.zcr_max, std::nullopt);
    EXPECT_EQ(p.min_speech_ms, 250u);
    EXPECT_EQ(p.frame_ms, 100u);
    EXPECT_FLOAT_EQ(p.threshold, 0.012f);
    EXPECT_EQ(p.chunk_max_ms, 6000u);
    EXPECT_EQ(p.silence_cut_ms, 900u);
    EXPECT_EQ(p.max_total_ms, 0u);
    EXPECT_FALSE(p.chat);
    EXPECT_TRUE(p.rollover);
}

// A repeated failure of clip "a" replaces the error in place. The entry keeps its first position
// ahead of "b", and a clip that fails again does not add a second one.
TEST(VoiceUiState, FailuresKeepOneEntryPerClip) {
    voice::VoiceUi ui;
    EXPECT_EQ(ui.phase, voice::kPhaseIdle);
    ui.retain_failure("a", "first");
    ui.retain_failure("b", "other");
    ui.retain_failure("a", "second");
    // This has to stop the test on failure, because the lines below index into the list.
    ASSERT_EQ(ui.failures.size(), 2u);
    EXPECT_EQ(ui.failures[0].clip_id, "a");
    EXPECT_EQ(ui.failures[0].error, "second");
}

}  // namespace
