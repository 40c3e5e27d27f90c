// Voice dictation in a page window against the development daemon: a fake microphone, the real
// transcribe action, the store, the clip directory and the daemon's request log.

#include <cmath>

#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "support/scoped_env.hpp"
#include "voice/voice_settings.hpp"
#include "voice/voice_target.hpp"
#include "voice_app/capture/fake_mic.hpp"
#include "voice_app/controller/voice_controller.hpp"

namespace page_window_tests {
namespace {

using namespace std::chrono_literals;
using voice::VoiceAction;
using voice::VoiceTarget;
using Code = voice::VoiceAction::Code;


// The page holds one input with voice on. Its "send" exec passes both the field's value and the
// dictation's raw transcript to the save action, so a test can read each of them back from the
// request log.
constexpr const char* kPage = R"({"id":"home","type":"view","children":[
  {"id":"title","type":"input","props":{"voice":true},"events":{
     "change":{"set":{"changed":true}},
     "send":{"exec":"/apps/notes/.actions/save","args":{"text":"$args.value","raw":"$args.rawTranscript"}}}}]})";

// Runs a page window's voice code against the suite's daemon, with the fake microphone in place of
// a real one. A test usually scripts the daemon's transcribe answer, opens a window, drives it
// with voice actions and pumped samples, then checks the voice record, the node state, the clips
// on disk and the logged requests. Work moves only when the test runs the executor, so the phases
// between steps can be read.
class VoiceDaemon : public DaemonSuite {
protected:
    static void SetUpTestSuite() { start_daemon({}, Access::Open, true); }
    // One second of a 440 Hz tone, then one second of zeros. At 48000 samples a second,
    // pump(48000) plays just the tone.
    voice_capture::FakeMic mic{{48000, 2, voice_capture::SampleKind::F32, false},
                               {{voice_capture::FakePart::Kind::Sine, 1.0, 440, 0.5f},
                                {voice_capture::FakePart::Kind::Zero, 1.0, 0, 0}}};
    // Must stay declared before clips_env, whose initialiser reads this directory's path.
    test_support::TempDir clips;
    test_support::ScopedEnv clips_env{"KEL_DESKTOP_VOICE_CLIPS_DIR", clips.path().string()};

    void SetUp() override {
        DaemonSuite::SetUp();
        // The backend is given a plain pointer to this fixture's member, so TearDown has to take
        // it out again before the fixture is destroyed.
        voice_capture::MicBackend::install(&mic);
        reset_control();
        write_app({{"home", kPage}});
    }
    void TearDown() override {
        // The base teardown comes first, while the fake microphone is still installed.
        DaemonSuite::TearDown();
        voice_capture::MicBackend::install(nullptr);
    }
    // The argument is pasted in as raw JSON, so it must be one complete value:
    // {"error":"Silence!!"} is sent as {"ai":{"transcribe":{"error":"Silence!!"}}}.
    static void script(const std::string& transcribe) {
        control("/_standin/script", R"({"ai":{"transcribe":)" + transcribe + "}}");
    }
    // The arguments of every exec of this path in the daemon's request log, in order (read
    // until it holds `at_least` of them, bounded).
    static std::vector<core::JsonObject> logged_args(std::string_view path, std::size_t at_least) {
        std::vector<core::JsonObject> out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        do {
            // Each pass reads the whole log again, so the entries of the pass before must be
            // dropped or they would be counted twice.
            out.clear();
            httplib::Client client("127.0.0.1", port());
            auto res = client.Get("/_standin/requests", {{"x-standin-control", control_token}});
            // In a do-while, continue goes to the condition, so a failed read is tried again but
            // still ends at the deadline. The result may then be shorter than asked for, and
            // callers check its size.
            if (!res || res->status != 200) continue;
            const core::JsonValue log = json(res->body);
            const auto* entries = log.find("requests");
            if (!entries || !entries->is_array()) continue;
            for (const auto& entry : entries->as_array()) {
                const auto* text = entry.find("body");
                if (!text || !text->is_string()) continue;
                // The log keeps each request body as text, which needs a parse of its own. Bodies
                // that are not JSON objects are passed over.
                auto body = core::JsonValue::parse(text->as_string());
                if (!body || !body->is_object()) continue;
                const auto* p = body->find("path");
                const auto* args = body->find("args");
                if (p && p->is_string() && p->as_string() == path && args && args->is_object())
                    out.push_back(args->as_object());
            }
        } while (out.size() < at_least && std::chrono::steady_clock::now() < deadline);
        return out;
    }
    // Records are keyed by target: the input "title" is found under "node:title".
    static ::VoiceUi& ui(NativeVopIrWindow& window, const std::string& key) {
        return voice_controller::voice_record(*window.store(), key);
    }
    std::vector<std::filesystem::path> wavs() {
        std::vector<std::filesystem::path> out;
        // Clips in subdirectories count too. The order is whatever the directory walk gives, so
        // compare sizes, not positions.
        for (const auto& e : std::filesystem::recursive_directory_iterator(clips.path()))
            if (e.path().extension() == ".wav") out.push_back(e.path());
        return out;
    }
    // Dictates one second of tone into the field and stops; the transcription is held back.
    void dictate(NativeVopIrWindow& window) {
        window.voice().voice_action(VoiceTarget::input("title"), VoiceAction{Code::Mic, {}});
        executor.run_pending();
        mic.pump(48000);
        executor.advance(64ms);
        // Set before Confirm, so the transcription it starts stays pending. The caller gets the
        // answer with executor.release() and then run_pending().
        executor.hold = true;
        window.voice().voice_action(VoiceTarget::input("title"), VoiceAction{Code::Confirm, {}});
        executor.run_pending();
    }
};

TEST_F(VoiceDaemon, DictationWritesTheFieldAndItsSendCarriesTheExecStateKey) {
    script(R"({"text":"hello world","language":"en","model":"stt-test"})");
    auto& window = open(port());
    VopRuntimeStore& store = *window.store();
    // Text already in the field shows that dictation adds to it: "Note:" and "hello world" become
    // "Note: hello world".
    store.node_states().apply_state_write("title", "value", "Note:");
    mic.permission_answer = voice_capture::MicPermission::Undetermined;
    // With no answer set, the permission request stays open until answer_request, which lets the
    // first phase be seen.
    mic.request_answer = std::nullopt;

    std::vector<std::uint8_t> phases;
    window.voice().voice_action(VoiceTarget::input("title"), VoiceAction{Code::Mic, {}});
    executor.run_pending();
    phases.push_back(ui(window, "node:title").phase);
    ASSERT_TRUE(mic.answer_request(true));
    executor.run_pending();
    phases.push_back(ui(window, "node:title").phase);
    mic.pump(48000);
    executor.advance(64ms);
    executor.hold = true;
    window.voice().voice_action(VoiceTarget::input("title"), VoiceAction{Code::Confirm, {}});
    executor.run_pending();
    phases.push_back(ui(window, "node:title").phase);
    EXPECT_EQ(ui(window, "node:title").status->text, "Transcribing...");
    executor.release();
    executor.run_pending();
    phases.push_back(ui(window, "node:title").phase);
    // 1 is read while permission is still asked for, 2 once it is granted, 4 while the
    // transcription is held, and 0 after its answer is in.
    EXPECT_EQ(phases, (std::vector<std::uint8_t>{1, 2, 4, 0}));

    const auto& state = store.node_states().states().at("title");
    EXPECT_EQ(state.find("value")->as_string(), "Note: hello world");
    const auto* dictation = state.find("voiceDictation");
    ASSERT_TRUE(dictation && dictation->is_object());
    EXPECT_EQ(dictation->find("modality")->as_string(), "voice-dictation");
    EXPECT_EQ(dictation->find("detectedLanguage")->as_string(), "en");
    EXPECT_EQ(dictation->find("model")->as_string(), "stt-test");
    EXPECT_EQ(dictation->find("segmentCount")->as_f64(), 1);

    // The transcribe request carried a real segment, its audio shortened in the log.
    auto transcribes = logged_args("/dev/ai/.actions/transcribe", 1);
    ASSERT_EQ(transcribes.size(), 1u);
    EXPECT_TRUE(transcribes[0].find("audio")->as_string().starts_with("<"));
    EXPECT_EQ(transcribes[0].find("mimeType")->as_string(), "audio/wav");
    // The request names no language, so the "en" in the dictation's state came from the scripted
    // answer.
    EXPECT_FALSE(transcribes[0].contains("language"));

    // Submitting sends the field through its "send" exec with the host's control keys.
    window.voice().voice_action(VoiceTarget::input("title"), VoiceAction{Code::SubmitNow, {}});
    // Checked before run_pending: the exec's state is there as soon as the submit action returns.
    ASSERT_TRUE(store.action_states().exec_states().contains("title:root"));
    executor.run_pending();
    auto saves = logged_args("/apps/notes/.actions/save", 1);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].find("text")->as_string(), "Note: hello world");
    // The raw text is the whole field, with the "Note:" that was not dictated, and not just "hello
    // world".
    EXPECT_EQ(saves[0].find("raw")->as_string(), "Note: hello world");
    for (const auto& [key, value] : saves[0]) EXPECT_FALSE(key.starts_with("__")) << key;
}

// An error that mentions empty audio still counts as a failure: the message is shown, and the clip
// stays with that message in the vault.
TEST_F(VoiceDaemon, FailuresThatNameNoSpeechKeepTheirAudio) {
    script(R"({"error":"empty audio buffer: decoder failed"})");
    auto& window = open(port());
    dictate(window);
    executor.release();
    executor.run_pending();
    EXPECT_EQ(ui(window, "node:title").status->text, "empty audio buffer: decoder failed");
    EXPECT_TRUE(ui(window, "node:title").status->error);
    EXPECT_EQ(wavs().size(), 1u);
    // The vault list is read only after this sync.
    window.voice().voice_sync_vaults();
    ASSERT_EQ(ui(window, "node:title").vault.size(), 1u);
    EXPECT_EQ(ui(window, "node:title").vault[0].error, "empty audio buffer: decoder failed");

    // "Silence!!" is the service hearing nothing: no failure, and the audio goes.
    script(R"({"error":"Silence!!"})");
    // Removes the first clip. The count of 1 after the second dictation is therefore the new clip
    // alone, already on disk before its transcription is answered.
    window.voice().voice_action(VoiceTarget::input("title"), VoiceAction{Code::ClearClips, {}});
    dictate(window);
    EXPECT_EQ(wavs().size(), 1u);
    executor.release();
    executor.run_pending();
    EXPECT_TRUE(wavs().empty());
    EXPECT_FALSE(ui(window, "node:title").status);
    EXPECT_EQ(ui(window, "node:title").phase, voice::kPhaseIdle);
}

TEST_F(VoiceDaemon, AWindowWithoutADaemonRefusesAndSendsNothing) {
    // Port 0 opens the window with no daemon behind it.
    auto& window = open(0, "my-kel-computer", "vop-ir:embedded");
    testing::internal::CaptureStderr();
    window.voice().voice_action(VoiceTarget::input("title"), VoiceAction{Code::Mic, {}});
    executor.run_pending();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kel-desktop: voice capture refused on embedded/peer view (vop-ir:embedded)\n");
    EXPECT_FALSE(mic.running());
    EXPECT_EQ(ui(window, "node:title").status->text, "Unable to access microphone");
    // A second of sound and some more time give a capture that had wrongly started the chance to
    // send something, so the zero count below means more.
    mic.pump(48000);
    executor.advance(640ms);
    EXPECT_EQ(rpc_requests("exec", "/dev/ai/.actions/transcribe"), 0);
}

TEST_F(VoiceDaemon, NavigationCancelsTheRunAndKeepsItsClip) {
    auto& window = open(port());
    dictate(window);
    // After Confirm the run waits here for its transcription, which dictate() left held.
    ASSERT_EQ(window.voice().stopped_runs.size(), 1u);
    const auto epoch = window.voice().voice_epoch;
    window.voice().voice_cancel_all();
    // The held work is let go only after the cancel, so whatever it brings back comes too late.
    executor.release();
    executor.run_pending();
    EXPECT_TRUE(window.voice().stopped_runs.empty());
    EXPECT_EQ(window.voice().voice_epoch, epoch + 1);
    EXPECT_EQ(ui(window, "node:title").phase, voice::kPhaseIdle);
    const core::JsonObject* title = window.store()->node_states().own_state("title");
    // The title may have no state of its own or a state without a value; both mean that nothing
    // was written.
    EXPECT_EQ(title ? title->find("value") : nullptr, nullptr) << "the late answer finds no run";
    // Unlike a "Silence!!" answer, a cancel leaves the recorded audio on disk.
    EXPECT_EQ(wavs().size(), 1u);
}

}  // namespace
}  // namespace page_window_tests
