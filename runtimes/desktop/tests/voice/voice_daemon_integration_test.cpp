// Transcription and the live send decision against the development daemon's AI actions, sent
// the way the voice controller sends them: WAV, Base64, validated arguments, the exec request,
// and the mapping of what came back.

#include <gtest/gtest.h>
#include <httplib.h>

#include <cmath>
#include <numbers>

#include "net/hox/hox_answers.hpp"
#include "net/hox/hox_calls.hpp"
#include "support/dev_daemon.hpp"
#include "voice/live_decide.hpp"
#include "voice/transcribe.hpp"
#include "voice/voice_settings.hpp"
#include "voice/wav.hpp"

namespace {


// One daemon is started for the whole suite and shared through a static pointer. Each test scripts
// the AI answers it needs and then sends real requests to the daemon's port.
class VoiceDaemon : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        daemon = new test_support::DevDaemon({test_support::DevDaemon::kControlApi});
    }
    static void TearDownTestSuite() { delete daemon; }
    // The daemon outlives the single tests, so each one begins with a reset instead of relying on
    // the order in which they run.
    void SetUp() override { control("/_standin/reset", "{}"); }

    // Returns void because the ASSERT macros need it. A failed assertion leaves only this
    // function, so a test that calls script() goes on, whereas a failure during SetUp keeps the
    // test body from running.
    static void control(const std::string& path, const std::string& body) {
        httplib::Client client("127.0.0.1", daemon->port());
        auto res = client.Post(path, {{"x-standin-control", daemon->control_token()}}, body, "application/json");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
    }
    static void script(const std::string& json) { control("/_standin/script", json); }

    // One segment of `seconds` at 48 kHz: a 220 Hz tone at `amplitude`, or silence at 0.
    static std::string wav_base64(double seconds, float amplitude) {
        // For 0.8 seconds this gives 38,400 samples; a fractional count would be cut down.
        std::vector<float> samples(static_cast<std::size_t>(seconds * 48000));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 220 * i / 48000.0));
        // The rate passed here must match the 48000 used for the sample count and the sine, or the
        // tone's length and pitch would change.
        auto wav = voice::encode_wav16k_mono(samples, 48000);
        EXPECT_TRUE(wav);
        // If encoding fails, the empty string that results is refused later as missing audio.
        return runtime::base64_encode(wav ? wav->bytes : std::string());
    }

    voice::TranscribeOutcome transcribe(const std::string& audio) {
        voice::VoiceConfig config;
        // The payload below carries no language, so the configured "de" is what reaches the
        // daemon.
        config.language = "de";
        auto args = voice::transcribe_exec_args(
            voice::transcribe_event_payload(audio, "audio/wav", "", "", std::nullopt), config);
        EXPECT_TRUE(args) << args.error();
        return voice::map_transcribe_outcome(runtime::fetch_hox_exec_action(
            daemon->port(), scope, voice::kTranscribePath, core::JsonValue(std::move(*args))));
    }

    // A failed request and an answer without a recognised choice both come back as nullopt.
    std::optional<std::string> decide() {
        auto answer = runtime::fetch_hox_exec_action(
            daemon->port(), scope, voice::kDecidePath,
            core::JsonValue(
                voice::decide_exec_args("book the room for friday", "for friday", "en", 900)));
        if (!answer) return std::nullopt;
        return voice::decide_choice(*answer);
    }

    RpcScope scope{"notes", std::nullopt, std::nullopt};
    static inline test_support::DevDaemon* daemon = nullptr;
};

TEST_F(VoiceDaemon, TranscribeOutcomes) {
    const std::string speech = wav_base64(0.8, 0.2f);

    script(R"({"ai":{"transcribe":{"text":"  book the room  "}}})");
    auto heard = transcribe(speech);
    EXPECT_TRUE(heard.ok) << heard.error;
    EXPECT_EQ(heard.text, "book the room");
    EXPECT_EQ(heard.raw_transcript, "book the room");
    EXPECT_EQ(heard.model, "standin-stt-1");
    EXPECT_EQ(heard.language, "de") << "the configured language is sent";

    // The daemon answers silence with an error; it counts as success without text.
    voice::TranscribeOutcome no_speech;
    no_speech.ok = true;
    // The first script is still in force, so this also shows that silence takes precedence over
    // the scripted text. Comparing whole outcomes requires the model and language to be empty as
    // well.
    EXPECT_EQ(transcribe(wav_base64(0.8, 0.0f)), no_speech);

    script(R"({"ai":{"transcribe":{"notConfigured":true}}})");
    auto missing = transcribe(speech);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.not_configured);
    EXPECT_EQ(missing.error, voice::kNotConfiguredText);

    // This message matches neither the no-speech nor the not-configured wording, so it must arrive
    // unchanged and with both flags clear.
    script(R"({"ai":{"transcribe":{"error":"model whisper-x failed to load"}}})");
    auto failed = transcribe(speech);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.not_configured);
    EXPECT_FALSE(failed.transport);
    EXPECT_EQ(failed.error, "model whisper-x failed to load");

    script(R"({"ai":{"transcribe":{"drop":true}}})");
    auto dropped = transcribe(speech);
    EXPECT_FALSE(dropped.ok);
    EXPECT_TRUE(dropped.transport) << dropped.error;
    // Only the prefix is checked, since the rest of the message describes the particular
    // connection error.
    EXPECT_TRUE(dropped.error.starts_with("HOX exec request failed:")) << dropped.error;
}

// The same choice is placed in a different part of the answer on each pass, and decide() must find
// it every time.
TEST_F(VoiceDaemon, DecideIsReadFromEveryPlaceTheDaemonAnswersIn) {
    for (const char* form :
         {"answers.choice", "answers.value", "answers.string", "decisions.value", "top"}) {
        script(std::string(R"({"ai":{"decide":{"choice":"wait_more","form":")") + form + R"("}}})");
        EXPECT_EQ(decide(), "wait_more") << form;
    }
    script(R"({"ai":{"decide":{"choice":"Send"}}})");
    EXPECT_EQ(decide(), std::nullopt) << "choices are exact";
    // The daemon's error ends in the same nullopt as the unknown choice above.
    script(R"({"ai":{"decide":{"error":"decider offline"}}})");
    EXPECT_EQ(decide(), std::nullopt);
}

}  // namespace
