// The capture tick and the stop: meter values, segments handed on, the stop grace, a microphone
// that stops or fails, and a target that leaves the page.

#include <gtest/gtest.h>

#include "controller_fixture.hpp"

namespace voice_tests {
namespace {

// A tick must work before the first audio arrives, leaving the meter at zero and the run alive.
// After that, elapsed time follows the samples received, not the clock: 16000 samples make 1000
// ms.
TEST_F(ControllerTest, TickWritesTheMeterAndLevelHistories) {
    start(VoiceTarget::input("note"));
    tick();
    EXPECT_TRUE(ui("node:note").levels.empty()) << "no audio yet: no segmenter";
    EXPECT_EQ(ui("node:note").elapsed_ms, 0u);
    EXPECT_FALSE(ui("node:note").near_limit);
    EXPECT_TRUE(ctl->active_run->capture) << "the ticker goes on";
    mic.pump(16000);
    tick();
    EXPECT_EQ(ui("node:note").levels.size(), 16u);
    EXPECT_EQ(ui("node:note").elapsed_ms, 1000u);
    EXPECT_FALSE(ui("node:note").near_limit) << "never for inputs";

    start(chat_target());
    mic.pump(1600);
    tick();
    // The history length depends on the kind of target, not on how much was recorded: 100 ms
    // already gives a chat 32 levels, while an input has 16. Elapsed time begins again with the
    // new run.
    EXPECT_EQ(ui(chat_key()).levels.size(), 32u);
    EXPECT_EQ(ui(chat_key()).elapsed_ms, 100u);
}

TEST_F(ControllerTest, ChatNearLimitComesOnDuringALongSegment) {
    load(R"({"id":"root","type":"view","children":[{"id":"box","type":"chat","props":{
          "channel":"general","voiceChunkMaxMs":2000}}]})");
    start(chat_target());
    bool seen = false;
    // Thirty ticks of 64 ms make 1920 ms, which stays under the 2000 ms chunk limit, so the
    // warning has to come before the segment is cut.
    for (int i = 0; i < 30 && !seen; ++i) {
        mic.pump(1024);  // 64 ms of tone per tick
        tick();
        seen = ui(chat_key()).near_limit;
        if (seen) {
            // 82 percent of 2000 is 1640. This is a lower bound only, because ticks move in steps
            // of 64 ms: the first one past it is the 26th, at 1664.
            EXPECT_GE(ui(chat_key()).elapsed_ms, 1640u);
        }
    }
    EXPECT_TRUE(seen);
}

// The first Confirm does not end the capture but starts a grace of 650 ms, so that the last words
// are still recorded. Ticks carry the run through it, and the first tick at or after its end
// finalizes.
TEST_F(ControllerTest, StopGraceFinalizesAtTheFirstTickAfterIt) {
    const VoiceTarget chat = chat_target();
    start(chat);
    mic.pump(8000);
    tick();
    const auto pressed = executor.now();
    act(chat, Code::Confirm);
    EXPECT_EQ(ui(chat_key()).phase, voice::kPhaseFinishing);
    EXPECT_FALSE(ui(chat_key()).live);
    ASSERT_TRUE(ctl->active_run);
    EXPECT_TRUE(ctl->active_run->capture) << "capture continues through the grace";
    while (executor.now() < pressed + std::chrono::milliseconds(650)) {
        // Checked before every tick that begins within the grace. The loop ends only because tick
        // also moves the executor's clock.
        ASSERT_TRUE(ctl->active_run && ctl->active_run->capture);
        tick();
    }
    // Accepts either outcome, a run that has left active_run or one that stays there without
    // capture. The point is that recording has ended.
    EXPECT_FALSE(ctl->active_run && ctl->active_run->capture);
    EXPECT_EQ(exec.calls.size(), 1u) << "the recorded audio goes out as the last segment";
    EXPECT_EQ(ui(chat_key()).phase, voice::kPhaseTranscribing);

    // A second Confirm during the grace finalizes at once.
    answer(0, ScriptedExec::text_answer("ok"));
    start(chat);
    mic.pump(8000);
    act(chat, Code::Confirm);
    // No tick or clock step lies between the two presses, so the second one alone must finalize
    // and send the 8000 samples.
    act(chat, Code::Confirm);
    EXPECT_FALSE(ctl->active_run);
    EXPECT_EQ(exec.calls.size(), 2u);
}

// Audio already buffered when the engine stops must not be lost. One tick sends it and moves the
// run from active_run to stopped_runs, where it waits under its id. The answer then fills the
// editor and removes the run.
TEST_F(ControllerTest, AStoppedEngineSendsItsAudioThenFinalizes) {
    const std::uint64_t id = start(VoiceTarget::input("note"));
    mic.pump(16000);
    mic.stop_engine();
    tick();
    EXPECT_FALSE(ctl->active_run);
    ASSERT_TRUE(ctl->stopped_runs.contains(id));
    EXPECT_TRUE(ctl->stopped_runs.at(id).stopping);
    EXPECT_EQ(ui("node:note").phase, voice::kPhaseTranscribing);
    EXPECT_EQ(ui("node:note").status->text, "Transcribing...");
    ASSERT_EQ(exec.calls.size(), 1u);
    answer(0, ScriptedExec::text_answer("done"));
    EXPECT_TRUE(ctl->stopped_runs.empty());
    EXPECT_EQ(ui("node:note").phase, voice::kPhaseIdle);
    EXPECT_EQ(editor_text("note"), "done");
    // The ticker ended with the run: later ticks change nothing.
    const int redraws = window.redraws;
    tick();
    EXPECT_EQ(window.redraws, redraws);
}

// Unlike a stopped engine, a buffer error discards the run. It does not wait in stopped_runs, even
// though a segment is still unanswered.
TEST_F(ControllerTest, ABufferErrorCancelsWithItsText) {
    const std::uint64_t id = start(VoiceTarget::input("note"));
    // Sent by hand so that there is a clip to remove; otherwise the empty store at the end would
    // prove nothing.
    ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
    mic.inject_error("Unable to access microphone");
    tick();
    EXPECT_FALSE(ctl->find_run(id));
    EXPECT_FALSE(mic.running());
    EXPECT_EQ(ui("node:note").phase, voice::kPhaseIdle);
    EXPECT_EQ(ui("node:note").status->text, "Unable to access microphone");
    EXPECT_TRUE(ui("node:note").status->error);
    EXPECT_TRUE(stored_clips().empty()) << "the unfinished clip goes";
}

// The first tick shows that a visible field keeps its run. After the tab changes, the tick has to
// notice that the target has left the page and close the microphone, as nobody presses stop.
TEST_F(ControllerTest, AFieldHiddenByATabIsPrunedAtTheNextTick) {
    start(VoiceTarget::input("tabbed"));
    tick();
    EXPECT_TRUE(ctl->active_run);
    window.store->list_controls().select_tab("tabs", 1);
    tick();
    EXPECT_FALSE(ctl->active_run);
    EXPECT_FALSE(mic.running());
    EXPECT_EQ(ui("node:tabbed").phase, voice::kPhaseIdle);
}

// Mic on a running target stops it. With no samples there is nothing to send and no reason for a
// grace, so the run must end within the call itself, without a tick and without leaving a status
// behind.
TEST_F(ControllerTest, StopWithNothingCapturedSettlesAtOnce) {
    start(VoiceTarget::input("note"));
    act(VoiceTarget::input("note"), Code::Mic);
    EXPECT_FALSE(ctl->active_run);
    EXPECT_TRUE(ctl->stopped_runs.empty());
    EXPECT_TRUE(exec.calls.empty());
    EXPECT_EQ(ui("node:note").phase, voice::kPhaseIdle);
    EXPECT_FALSE(ui("node:note").status);
}

}  // namespace
}  // namespace voice_tests
