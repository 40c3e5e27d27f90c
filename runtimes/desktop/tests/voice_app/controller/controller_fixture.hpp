/*
 * Drives a real VoiceController by hand, with no thread, network or audio device behind it. Work
 * the controller posts waits in the manual executor, requests wait in ScriptedExec, and calls to
 * the page host are recorded by FakeWindow. The helpers act(), start() and answer() each make one
 * move and then run the pending work, so a test can check the result on the next line. Voice
 * records live in the page's store, while runs live in the controller and clips on disk; load()
 * replaces the first of these and leaves the other two.
 */
#pragma once

// The voice controller over a fake page window: a store built from a small page, a scripted
// exec call whose answers the test gives in any order, a fake microphone, a manual executor and a
// private clip directory.

#include <gtest/gtest.h>

#include <QObject>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "ui/executor.hpp"
#include "ui/native.hpp"
#include "voice/segmenter.hpp"
#include "voice/voice_settings.hpp"
#include "voice_app/capture/fake_mic.hpp"
#include "voice_app/controller/voice_controller.hpp"
#include "runtime/store.hpp"
#include "runtime/store_fixture.hpp"

namespace voice_tests {

using voice::VoiceAction;
using voice::VoiceTarget;
using voice_controller::ExecRequest;
using voice_controller::ExecResult;
using voice_controller::VoiceController;
using Code = voice::VoiceAction::Code;

// Records what the controller asks of the page host and carries none of it out: no exec runs, no
// event changes the store and no composer is cleared. Tests that need such an effect set it
// themselves.
class FakeWindow final : public QObject, public voice_controller::VoiceWindow {
public:
    // The fields stand in the parameter order of voice_exec_action, which fills this struct by
    // position. Two of the vectors have the same type, so swapping them would still compile.
    struct Exec {
        std::string path;
        core::JsonValue args;
        std::vector<VopEventStep> apply;
        std::vector<std::string> reload;
        std::vector<VopEventStep> before;
        core::JsonObject context;
    };
    // Owned here and replaced by load(). References to records or editors of the old store are
    // dead after that.
    std::unique_ptr<VopRuntimeStore> store;
    // Stays null unless a test sets it, so by default the controller sees no stashed page.
    std::unique_ptr<VopRuntimeStore> stashed;
    std::uint16_t port = 4100;
    std::string key = "vop-ir:test";
    bool peer = false;
    int redraws = 0;
    std::vector<Exec> execs;
    std::vector<std::pair<std::vector<VopEventStep>, core::JsonObject>> dispatched;
    // Surface key, channel and dock flag, in that order; tests read them with std::get.
    std::vector<std::tuple<std::string, std::string, bool>> chat_sends;

    VopRuntimeStore* voice_store() override { return store.get(); }
    VopRuntimeStore* voice_stashed_store() override { return stashed.get(); }
    std::uint16_t voice_daemon_port() const override { return port; }
    std::string voice_window_key() const override { return key; }
    bool voice_window_peer() const override { return peer; }
    // The window is its own context object, which is why it derives from QObject.
    QObject* voice_context() override { return this; }
    void voice_redraw() override { ++redraws; }
    void voice_exec_action(std::string path, core::JsonValue args, std::vector<VopEventStep> apply,
                           std::vector<std::string> reload, std::vector<VopEventStep> before,
                           core::JsonObject context) override {
        execs.push_back({std::move(path), std::move(args), std::move(apply), std::move(reload),
                         std::move(before), std::move(context)});
    }
    void voice_dispatch_events(std::vector<VopEventStep> steps, core::JsonObject args) override {
        dispatched.emplace_back(std::move(steps), std::move(args));
    }
    void voice_submit_chat_composer(std::string surface, std::string channel, bool dock) override {
        chat_sends.emplace_back(std::move(surface), std::move(channel), dock);
    }
};

// Exec calls held until the test answers them, in any order.
struct ScriptedExec {
    // Keeps the request for inspection together with the callback that delivers its result.
    struct Call {
        ExecRequest request;
        std::function<void(ExecResult)> done;
    };
    // In the order the controller asked. Nothing is taken out when a call is answered, so an index
    // stays valid until a test clears the list.
    std::vector<Call> calls;

    voice_controller::ExecCall fn() {
        // The closure holds a pointer to this object, so the object must stay in place for as long
        // as the controller can make requests.
        return [this](ExecRequest request, std::function<void(ExecResult)> done) {
            calls.push_back({std::move(request), std::move(done)});
        };
    }
    // Builds a successful transcription result. The model name given here is the one that the
    // retry tests expect to find in the dictation metadata.
    static core::JsonValue text_answer(std::string text, std::string language = "en") {
        core::JsonObject data;
        data.insert_or_assign("text", std::move(text));
        data.insert_or_assign("language", std::move(language));
        data.insert_or_assign("model", "standin-stt-1");
        return core::JsonValue(std::move(data));
    }
    // The reference points into the stored call and a further request can reallocate the vector,
    // so read it before the next request. An index out of range throws.
    const core::JsonObject& args(std::size_t i) const {
        return calls.at(i).request.args.as_object();
    }
};

// The page of most tests: a voice-input with a target input, a second voice field, a plain input
// without voice, a chat surface and a field inside a tab.
inline constexpr std::string_view kPage = R"({"id":"root","type":"view","children":[
  {"id":"note","type":"voice-input","events":{
     "change":{"set":{"changed":true}},
     "submit":[{"set":{"sending":true}},{"exec":"/apps/notes/.actions/save","args":{"text":"$args.value"}}]}},
  {"id":"title","type":"input","props":{"voice":{"language":"auto"}},
     "events":{"send":{"set":{"sent":true}}}},
  {"id":"plain","type":"input"},
  {"id":"box","type":"chat","props":{"channel":"general"}},
  {"id":"tabs","type":"view","props":{"mode":"tabs"},"children":[
     {"id":"one","type":"view","props":{"label":"One"},"children":[
        {"id":"tabbed","type":"input","props":{"voice":true}}]},
     {"id":"two","type":"view","props":{"label":"Two"}}]}
]})";

// A segment of `seconds` of a sine at `amplitude`, at 16 kHz.
inline voice::Segment tone_segment(double seconds, float amplitude,
                                   voice::CutReason reason = voice::CutReason::ChunkMax) {
    voice::Segment seg;
    // 0.2 seconds give 3200 samples and a duration of 200 ms. The conversion cuts off any fraction
    // of a sample.
    const std::size_t n = std::size_t(seconds * 16000);
    for (std::size_t i = 0; i < n; ++i)
        seg.samples.push_back(amplitude *
                              float(std::sin(2 * 3.14159265 * 440 * double(i) / 16000)));
    seg.rate = 16000;
    seg.duration_ms = std::uint64_t(seconds * 1000);
    seg.reason = reason;
    return seg;
}

// Members are built in the order written, and later ones use earlier ones: the clip variable needs
// the temporary directory, and the controller needs the window and the exec script. The controller
// is held by pointer so that it can be created after the page and destroyed first.
class ControllerTest : public ::testing::Test {
protected:
    ui::ManualExecutor executor;
    // Plays a tone first and zeros after it, so the frames a test pumps at the start of a run
    // count as voiced.
    voice_capture::FakeMic mic{{16000, 1, voice_capture::SampleKind::F32, false},
                               {{voice_capture::FakePart::Kind::Sine, 3.0, 440, 0.5f},
                                {voice_capture::FakePart::Kind::Zero, 3.0, 0, 0}}};
    test_support::TempDir clips;
    // Points the clip cache at this test's own directory, which keeps clips of one test out of the
    // next and away from those of the user.
    test_support::ScopedEnv clips_env{"KEL_DESKTOP_VOICE_CLIPS_DIR", clips.path().string()};
    FakeWindow window;
    ScriptedExec exec;
    std::unique_ptr<VoiceController> ctl;

    // The executor, the microphone and the page are in place before the controller is made, so it
    // finds all of them from its first call on.
    void SetUp() override {
        ui::Executor::install(&executor);
        voice_capture::MicBackend::install(&mic);
        load(kPage);
        ctl = std::make_unique<VoiceController>(window, exec.fn());
        // A constant time makes clip times predictable. A test that depends on their order
        // replaces this function.
        ctl->wall_ms = [] { return std::uint64_t(1700000000000); };
    }
    void TearDown() override {
        // The controller goes first, then whatever it had queued runs while the window and the
        // exec script still exist. Only after that are the global microphone and executor taken
        // away.
        ctl.reset();
        executor.run_pending();
        voice_capture::MicBackend::install(nullptr);
        ui::Executor::install(nullptr);
    }

    // Wraps the page in a minimal app bundle and makes a new store from it. The controller is not
    // told and its runs go on, so a test that wants none cancels them first. The four text editors
    // are attached under fixed ids even when the page has no such field, which lets tests read
    // them on any page.
    void load(std::string_view page) {
        std::string app =
            R"({"appName":"notes","manifest":{"defaultPage":"main"},"pages":{"main":)" +
            std::string(page) + "}}";
        window.store = std::make_unique<VopRuntimeStore>(store_tests::bundle_from_text(app),
                                                         std::nullopt, env_.env());
        // Native editors for every text field, as the page window keeps them.
        for (const char* id : {"note", "title", "plain", "tabbed"})
            window.store->text_fields().attach_input(
                id, false, std::make_shared<ui::NativeEditor>(ui::NativeKind::LineEditor, nullptr));
        // Covers the surfaces active right now. A dock opened later needs its composer attached by
        // the test.
        for (const auto& s : window.store->collect_active_chat_surfaces())
            window.store->chat_dock().attach_composer(
                s.key, std::make_shared<ui::NativeEditor>(ui::NativeKind::LineEditor, nullptr));
    }

    // Looks the record up in the current store, so call it again after load() and do not keep the
    // reference.
    voice::VoiceUi& ui(const std::string& key) {
        return voice_controller::voice_record(*window.store, key);
    }
    // Gives the first surface outside the dock, or an empty string when the page has no chat.
    std::string chat_surface() const {
        for (const auto& s : window.store->collect_active_chat_surfaces())
            if (!s.docked) return s.key;
        return {};
    }
    VoiceTarget chat_target() const { return VoiceTarget::chat(chat_surface(), "general", false); }
    std::string chat_key() const { return chat_target().key(); }

    void act(const VoiceTarget& target, Code code) {
        ctl->voice_action(target, VoiceAction{code, {}});
        executor.run_pending();
    }
    // Starts a capturing run on the target (permission granted).
    std::uint64_t start(const VoiceTarget& target, bool live = false) {
        // Goes past the action table, so a run can be started where the Mic action would be
        // refused or would stop one.
        ctl->voice_start(target, live);
        executor.run_pending();
        EXPECT_TRUE(ctl->active_run.has_value());
        // The check above does not end the test when it fails, so 0 is returned in place of
        // reading an empty optional.
        return ctl->active_run ? ctl->active_run->id : 0;
    }
    // Delivers the result even if the run that asked has ended, which is how the tests produce
    // late answers.
    void answer(std::size_t call, ExecResult result) {
        exec.calls.at(call).done(std::move(result));
        executor.run_pending();
    }
    // One tick of the capture clock.
    void tick() {
        executor.advance(std::chrono::milliseconds(64));
        executor.run_pending();
    }
    std::string editor_text(const std::string& id) {
        // at() throws for an id without an attached editor, so a mistyped id fails loudly and does
        // not read as empty text.
        return window.store->text_fields().line_inputs().at(id)->text();
    }
    std::string editor_text_chat() {
        return window.store->chat_dock().composers().at(chat_surface())->text();
    }
    std::vector<voice::ClipMeta> stored_clips() {
        auto cache = ctl->voice_clip_cache();
        // With no cache there is nothing stored, so the list is empty and not an error.
        return cache ? cache->list() : std::vector<voice::ClipMeta>{};
    }
    // Counts audio files on disk, whether or not a clip's metadata names them.
    std::size_t wav_files() {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(clips.path()))
            if (e.path().extension() == ".wav") ++n;
        return n;
    }

private:
    store_tests::FakeWorld env_;
};

}  // namespace voice_tests
