// Starting runs: refusals, settings read at start, the microphone permission and its late or
// missing answers.

#include <gtest/gtest.h>

#include "controller_fixture.hpp"

namespace voice_tests {
namespace {

// Each variant gives one ground for refusal on its own: port 0, the window's peer flag, or a store
// opened as a peer app. Any one of them must be enough. A refusal is settled inside voice_start,
// so the checks follow without running the executor.
TEST_F(ControllerTest, RefusesEmbeddedAndPeerViewsWithOneLine) {
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        // Variants 1 and 2 get a real port so that port 0 cannot be what refuses them. In variant
        // 2 the peer flag is false again, which leaves the store as the sole ground.
        window.port = variant == 0 ? 0 : 4100;
        window.peer = variant == 1;
        // The last variant: a store cannot stop being a peer's.
        if (variant == 2) window.store->page_session().open_as_peer_app(PeerTarget{});
        // Capture is opened afresh for each variant, and the text is compared whole. Two starts
        // must therefore print exactly two lines, one each, with nothing else on stderr.
        testing::internal::CaptureStderr();
        ctl->voice_start(VoiceTarget::input("note"), false);
        ctl->voice_start(chat_target(), false);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err,
                  "kel-desktop: voice capture refused on embedded/peer view (vop-ir:test)\n"
                  "kel-desktop: voice capture refused on embedded/peer view (vop-ir:test)\n");
        EXPECT_FALSE(ctl->active_run);
        EXPECT_EQ(ui("node:note").status->text, "Unable to access microphone");
        EXPECT_TRUE(ui("node:note").status->error);
        EXPECT_EQ(ui(chat_key()).status->text, "无法录音");
        // The time stamp is what lets a chat notice expire. The input entry is marked as an error
        // instead.
        EXPECT_TRUE(ui(chat_key()).notice_at.has_value());
        EXPECT_FALSE(mic.running());
    }
    // A refusal comes before an id is taken: after six refused starts the counter is still 0.
    EXPECT_EQ(ctl->run_counter, 0u);
}

// Port 0 is used here just as a quick way to raise a chat notice. The test clock moves only
// through executor.advance, so both sides of the 6000 ms limit can be checked to the millisecond.
TEST_F(ControllerTest, AChatNoticeArmsOneRedrawSixSecondsLater) {
    window.port = 0;
    ctl->voice_start(chat_target(), false);
    ASSERT_TRUE(ui(chat_key()).notice_at.has_value());
    // Baseline for all later counts. The further refused starts below leave the total at before +
    // 1, so a refusal itself adds no redraw to this count; the timer does.
    const int before = window.redraws;
    executor.advance(std::chrono::milliseconds(5999));
    EXPECT_EQ(window.redraws, before) << "nothing else is due on an idle window";
    executor.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(window.redraws, before + 1) << "the frame that takes the notice down";
    // Thirty more seconds would show a repeating timer; the redraw must happen once per notice.
    executor.advance(std::chrono::seconds(30));
    EXPECT_EQ(window.redraws, before + 1);

    // An input's error status is no timed notice.
    ctl->voice_start(VoiceTarget::input("note"), false);
    EXPECT_FALSE(ui("node:note").notice_at);
    executor.advance(std::chrono::seconds(7));
    EXPECT_EQ(window.redraws, before + 1);

    // Gone with the controller: the timer finds nothing to redraw.
    ctl->voice_start(chat_target(), false);
    // The controller is destroyed while the notice timer is still pending. The callback must cope
    // with that, and must neither reach the dead controller nor ask the window for a redraw.
    ctl.reset();
    executor.advance(std::chrono::seconds(7));
    EXPECT_EQ(window.redraws, before + 1);
}

// Each case loads a page with a single node and starts a run on it. The outcome is one of three:
// the run starts, it is refused silently, or it is refused with a message.
TEST_F(ControllerTest, SettingsDecideWhetherARunStarts) {
    struct Case {
        std::string page;
        bool chat;
        bool starts;
        // nullopt means that the entry has no status at all, which is different from a status with
        // empty text.
        std::optional<std::string> status;
    };
    // The pairs show how strictly values are read. Boolean true disables an input, while the
    // string "true" does not. An input has to ask for voice, but a voice-input node and a chat
    // have it by default. "browser" directly under voice is refused with a message, yet under a
    // chat's features it is refused without one. A chat that starts shows no "Requesting" text.
    const std::vector<Case> cases = {
        {R"({"id":"f","type":"input","props":{"voice":true,"disabled":true}})", false, false, {}},
        {R"({"id":"f","type":"input","props":{"voice":true,"disabled":"true"}})", false, true,
         "Requesting microphone..."},
        {R"({"id":"f","type":"input","props":{"voice":true},"state":{"disabled":true}})",
         false,
         false,
         {}},
        {R"({"id":"f","type":"voice-input"})", false, true, "Requesting microphone..."},
        {R"({"id":"f","type":"input"})", false, false, {}},
        {R"({"id":"f","type":"input","props":{"voice":"browser"}})", false, false,
         "Browser speech recognition is unavailable"},
        {R"({"id":"f","type":"chat","props":{"voice":"off"}})", true, false, {}},
        {R"({"id":"f","type":"chat","props":{"voice":"browser"}})", true, false,
         "Browser speech recognition is unavailable"},
        {R"({"id":"f","type":"chat","props":{"features":{"voice":"browser"}}})", true, false, {}},
        {R"({"id":"f","type":"chat"})", true, true, std::nullopt},
    };
    // An undetermined permission with no answer to the request holds every started run in the
    // starting phase, so its status can be read before the microphone opens.
    mic.permission_answer = voice_capture::MicPermission::Undetermined;
    mic.request_answer = std::nullopt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        load(R"({"id":"root","type":"view","children":[)" + c.page + "]}");
        const VoiceTarget target = c.chat ? chat_target() : VoiceTarget::input("f");
        ctl->voice_start(target, false);
        EXPECT_EQ(ctl->active_run.has_value(), c.starts);
        auto& entry = ui(target.key());
        EXPECT_EQ(entry.status ? std::optional(entry.status->text) : std::nullopt, c.status);
        // A refused start must leave the entry idle, even when it also set a message.
        EXPECT_EQ(entry.phase, c.starts ? voice::kPhaseStarting : voice::kPhaseIdle);
        // Ends a run that is still waiting, so that active_run in the next case can come only from
        // that case's own start.
        ctl->voice_cancel_all();
    }
}

// Each start on the same target replaces the run before it, yet the counter goes on: ids 1, 2, 3.
// The last part of the clip id is the run id, which keeps clips apart even when the part before it
// is the same, as it would be for runs begun at the same clock value.
TEST_F(ControllerTest, RunIdsCountUpAndNameTheClip) {
    for (int i = 0; i < 3; ++i) start(VoiceTarget::input("note"));
    EXPECT_EQ(ctl->active_run->id, 3u);
    EXPECT_EQ(ctl->active_run->clip_id, "vi_1700000000000_3");
}

TEST_F(ControllerTest, ChatRetentionOnlyTurnsOffForFalse) {
    // Only a JSON false turns retention off. The string "false" and a missing property both keep
    // the audio, and voiceVault false wins over retainVoiceAudio true.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"voiceVault":false,"retainVoiceAudio":true})", false},
        {R"({"retainVoiceAudio":"false"})", true},
        {R"({"retainVoiceAudio":false})", false},
        {R"({})", true},
    };
    for (const auto& [props, retains] : cases) {
        load(R"({"id":"root","type":"view","children":[{"id":"c","type":"chat","props":)" + props +
             "}]}");
        // No cancel is needed between cases: the new start replaces the old run and reads
        // retention from the page just loaded.
        start(chat_target());
        EXPECT_EQ(ctl->active_run->retain_audio, retains) << props;
    }
}

// The test holds the permission request open and answers it by hand, so the answer can arrive
// after a cancel, as a yes, as a no, or not at all. Answers take effect through the executor,
// which is why run_pending follows each one before the state is checked.
TEST_F(ControllerTest, PermissionAnswersReachOnlyTheirRun) {
    mic.permission_answer = voice_capture::MicPermission::Undetermined;
    mic.request_answer = std::nullopt;
    const VoiceTarget note = VoiceTarget::input("note");

    // Never answered: the run waits in phase 1 until it is cancelled; a late yes opens nothing.
    ctl->voice_start(note, true);
    executor.run_pending();
    EXPECT_EQ(ui("node:note").phase, voice::kPhaseStarting);
    EXPECT_EQ(ui("node:note").status->text, "Requesting microphone...");
    act(note, Code::Cancel);
    EXPECT_FALSE(ctl->active_run);
    // The request outlives the cancelled run, so a yes can still be delivered. It must not open
    // the microphone for a run that has ended.
    EXPECT_TRUE(mic.answer_request(true));
    executor.run_pending();
    EXPECT_FALSE(mic.running()) << "an answer after cancel is dropped";
    EXPECT_EQ(ui("node:note").phase, voice::kPhaseIdle);

    // Granted: listening, live status.
    ctl->voice_start(note, true);
    EXPECT_TRUE(mic.answer_request(true));
    executor.run_pending();
    EXPECT_TRUE(mic.running());
    EXPECT_EQ(ui("node:note").phase, voice::kPhaseListening);
    // The true passed to voice_start is what selects the hands-free wording.
    EXPECT_EQ(ui("node:note").status->text, "Listening (hands-free)...");

    // Refused, and dropped without an answer: both end the run as refused.
    for (bool drop : {false, true}) {
        // On the first pass this ends the listening run left from the granted step. Each pass then
        // begins with a new request.
        ctl->voice_cancel_all();
        ctl->voice_start(note, false);
        // Dropping the request counts as a no. Otherwise the run would wait in the starting phase
        // with nothing left to end it but a cancel.
        EXPECT_TRUE(drop ? mic.drop_request() : mic.answer_request(false));
        executor.run_pending();
        EXPECT_FALSE(ctl->active_run);
        EXPECT_EQ(ui("node:note").phase, voice::kPhaseIdle);
        EXPECT_EQ(ui("node:note").status->text, "Microphone permission denied");
    }

    // A chat target only raises its denied flag.
    ctl->voice_start(chat_target(), false);
    mic.answer_request(false);
    executor.run_pending();
    EXPECT_TRUE(ui(chat_key()).permission_denied);
    // Unlike an input, a chat gets no status text here, so code that draws a chat has to look at
    // the flag.
    EXPECT_FALSE(ui(chat_key()).status);
}

// Permission is not the obstacle here; opening the capture fails. The run must be undone within
// voice_start, as no tick or executor step comes before the checks. Both kinds of target show the
// same texts as for a refused view.
TEST_F(ControllerTest, CaptureThatCannotStartShowsWhy) {
    mic.fail_start = true;
    ctl->voice_start(VoiceTarget::input("note"), false);
    EXPECT_EQ(ui("node:note").status->text, "Unable to access microphone");
    EXPECT_EQ(ui("node:note").phase, voice::kPhaseIdle);
    ctl->voice_start(chat_target(), false);
    EXPECT_EQ(ui(chat_key()).status->text, "无法录音");
    EXPECT_FALSE(ctl->active_run);
}

// The first pass replaces a run whose segment is still unanswered, the second one whose segment
// has failed. Only the failed clip stays in the store.
TEST_F(ControllerTest, ANewStartEndsTheOtherTargetsRunAndKeepsOnlyFailedClips) {
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed);
        const std::uint64_t id = start(VoiceTarget::input("note"));
        ctl->voice_send_segment(id, tone_segment(0.5, 0.5f));
        // Copied now, because the next start overwrites active_run and the old clip id would be
        // lost.
        const std::string clip = ctl->active_run->clip_id;
        // The call list keeps growing over both passes, so the segment just sent is always the
        // last entry, not entry 0.
        if (failed)
            answer(exec.calls.size() - 1, std::unexpected(std::string("model m1 not found")));
        // The clip is stored in both passes before the replacement. Without this check, the count
        // of 0 below could also mean that it was never written.
        ASSERT_EQ(std::ranges::count(stored_clips(), clip, &voice::ClipMeta::id), 1);
        start(VoiceTarget::input("title"));
        EXPECT_EQ(ctl->active_run->key, "node:title");
        EXPECT_EQ(ui("node:note").phase, voice::kPhaseIdle);
        EXPECT_EQ(std::ranges::count(stored_clips(), clip, &voice::ClipMeta::id), failed ? 1 : 0);
        // The replaced run's answer finds no run and writes nothing.
        if (!failed) answer(exec.calls.size() - 1, ScriptedExec::text_answer("late"));
        EXPECT_EQ(editor_text("note"), "");
        ctl->voice_cancel_all();
    }
}

}  // namespace
}  // namespace voice_tests
