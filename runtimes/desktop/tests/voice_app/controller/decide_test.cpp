// Live send decisions: the local rule first, the daemon's decide action only for its "send",
// and only the newest decision of a run, asked while no new speech has begun, applies.

#include <gtest/gtest.h>

#include "controller_fixture.hpp"

namespace voice_tests {
namespace {

// Has the shape of the decide action's answer, with the chosen word placed unescaped into the
// JSON, so it must hold no quotes or backslashes.
core::JsonValue choice(const char* decision) {
    return store_tests::json(std::string(R"({"answers":{"utteranceAction":{"choice":")") +
                             decision + R"("}}})");
}

// Plays a live run one utterance at a time. An utterance takes a transcribe request and, when the
// local rule would send, a decide request after it; both land in the same exec.calls.
class DecideTest : public ControllerTest {
protected:
    // Starts a live chat run over a composer holding `base`.
    std::uint64_t live_chat(const std::string& base) {
        // The text is set before the start because the run takes what the composer holds at that
        // moment as its base.
        window.store->chat_dock().composers().at(chat_surface())->set_text(base);
        return start(chat_target(), true);
    }
    // One utterance of the run, transcribed as `text`.
    void utter(std::uint64_t id, const std::string& text) {
        ctl->voice_send_segment(id, tone_segment(0.2, 0.4f, voice::CutReason::ChatPause));
        // Once this returns, a decide request, if one was made, is the newest call. The tests
        // therefore answer it at size() - 1.
        answer(exec.calls.size() - 1, ScriptedExec::text_answer(text));
    }
    std::size_t decide_calls() const {
        // Requests are told apart by path, since transcriptions are in the same list.
        return std::ranges::count_if(
            exec.calls, [](const auto& c) { return c.request.path == "/dev/ai/.actions/decide"; });
    }
};

TEST_F(DecideTest, TheLocalRuleDecidesWithoutTheDaemonUnlessItWouldSend) {
    const std::uint64_t id = live_chat("");
    utter(id, "we could ship it and");
    EXPECT_EQ(decide_calls(), 0u) << "a trailing conjunction waits for more";
    EXPECT_EQ(editor_text_chat(), "we could ship it and");
    EXPECT_TRUE(window.chat_sends.empty());

    utter(id, "the notes tomorrow morning.");
    ASSERT_EQ(decide_calls(), 1u);
    // The question covers the whole message so far, with both utterances joined by a space, and
    // not just the last one.
    const auto& args = exec.args(exec.calls.size() - 1);
    EXPECT_EQ(args.find("state")->find("accumulatedText")->as_string(),
              "we could ship it and the notes tomorrow morning.");
    answer(exec.calls.size() - 1, choice("wait_more"));
    EXPECT_TRUE(window.chat_sends.empty()) << "the daemon held it back";
    EXPECT_EQ(editor_text_chat(), "we could ship it and the notes tomorrow morning.");
}

TEST_F(DecideTest, AnUnreachableDaemonLeavesTheSendAndTheNextMessageStartsFresh) {
    const std::uint64_t id = live_chat("");
    utter(id, "please ship the release tomorrow.");
    ASSERT_EQ(decide_calls(), 1u);
    // The local rule had already chosen to send, and a failed request does not overturn that.
    answer(exec.calls.size() - 1, std::unexpected(std::string("HOX exec request failed: refused")));
    ASSERT_EQ(window.chat_sends.size(), 1u);
    EXPECT_EQ(std::get<1>(window.chat_sends[0]), "general");
    // The run goes on after the send. Its parts and base are emptied so that the next message does
    // not repeat the sent text.
    EXPECT_TRUE(ctl->active_run->parts.empty());
    EXPECT_EQ(ctl->active_run->base_text, "");
}

TEST_F(DecideTest, OnlyTheNewestDecisionApplies) {
    const std::uint64_t id = live_chat("");
    utter(id, "please ship the release tomorrow.");
    // The indexes are kept so that the answers can be matched to their questions. With a
    // transcription before each decision, the decisions are calls 1 and 3.
    const std::size_t first = exec.calls.size() - 1;
    utter(id, "and also the notes for it.");
    const std::size_t second = exec.calls.size() - 1;
    ASSERT_EQ(decide_calls(), 2u);
    answer(first, choice("send"));
    EXPECT_TRUE(window.chat_sends.empty()) << "an older decision is dropped";
    answer(second, choice("send"));
    EXPECT_EQ(window.chat_sends.size(), 1u);
}

TEST_F(DecideTest, ASendWhileSpeechHasResumedIsDropped) {
    const std::uint64_t id = live_chat("");
    mic.pump(8000);  // speech under way in the run's segmenter
    tick();
    ASSERT_TRUE(ctl->active_run->segmenter);
    // The case depends on this: the newest frame must be voiced when the decision arrives, or the
    // send would go through.
    ASSERT_TRUE(ctl->active_run->segmenter->last_frame_voiced());
    // Hands over a finished utterance while the segmenter is still hearing speech, as if the
    // speaker had carried on after a pause.
    utter(id, "please ship the release tomorrow.");
    answer(exec.calls.size() - 1, choice("send"));
    EXPECT_TRUE(window.chat_sends.empty());
}

TEST_F(DecideTest, IgnorePutsTheComposerBack) {
    const std::uint64_t id = live_chat("hi ");
    utter(id, "please ship the release tomorrow.");
    EXPECT_EQ(editor_text_chat(), "hi please ship the release tomorrow.");
    answer(exec.calls.size() - 1, choice("ignore"));
    // The base comes back exactly, trailing space included.
    EXPECT_EQ(editor_text_chat(), "hi ");
    EXPECT_TRUE(ctl->active_run->parts.empty());
    EXPECT_TRUE(window.chat_sends.empty());
}

TEST_F(DecideTest, ALiveVoiceInputSendFiresSubmitWithItsDictation) {
    window.store->node_states().forget_node_state("note");
    const std::uint64_t id = start(VoiceTarget::input("note"), true);
    ctl->voice_send_segment(id, tone_segment(0.2, 0.4f, voice::CutReason::InputPause));
    // Capturing starts before the debug variable is set and ends after it is restored, so both
    // answers are logged into the captured text.
    testing::internal::CaptureStderr();
    {
        test_support::ScopedEnv debug("KEL_DESKTOP_VOICE_DEBUG", "1");
        answer(exec.calls.size() - 1, ScriptedExec::text_answer("save the draft now."));
        ASSERT_EQ(decide_calls(), 1u);
        answer(exec.calls.size() - 1, choice("send"));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[voice] voice-decide {"), std::string::npos) << err;
    EXPECT_NE(err.find("} -> send\n"), std::string::npos) << err;

    ASSERT_EQ(window.execs.size(), 1u) << "the voice-input's \"submit\" runs its exec";
    const core::JsonObject& context = window.execs[0].context;
    std::vector<std::string> keys;
    for (const auto& [k, v] : context) keys.push_back(k);
    // Compares the keys in iteration order, so a change in the order of insertion fails here as
    // well as a missing or extra key.
    EXPECT_EQ(keys, (std::vector<std::string>{"value", "text", "rawTranscript", "voiceDictation",
                                              "__exec_state_key"}));
    EXPECT_EQ(context.find("value")->as_string(), "save the draft now.");
    // One segment was sent in this run, so the count is 1.
    EXPECT_EQ(context.find("voiceDictation")->find("segmentCount")->as_f64(), 1);
    EXPECT_EQ(context.find("voiceDictation")->find("liveListen")->as_bool(), true);
    EXPECT_TRUE(ctl->active_run->parts.empty());
}

}  // namespace
}  // namespace voice_tests
