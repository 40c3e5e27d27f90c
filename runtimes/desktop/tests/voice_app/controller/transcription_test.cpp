// Segment transcription and commit: answers in any order land in their slots and are committed
// in slot order; what each request carries; silence, failures and notices.

#include <gtest/gtest.h>

#include "controller_fixture.hpp"

namespace voice_tests {
namespace {

// A slot is taken when a segment is sent, not when its answer arrives, so the answers may come
// back as 2, 0, 1. Text moves into the field only while the next slot in order is filled.
TEST_F(ControllerTest, AnswersInAnyOrderCommitInSlotOrder) {
    window.store->text_fields().line_inputs().at("note")->set_text("Base");
    const std::uint64_t id = start(VoiceTarget::input("note"));
    for (int i = 0; i < 3; ++i) ctl->voice_send_segment(id, tone_segment(0.3, 0.4f));
    ASSERT_EQ(exec.calls.size(), 3u);
    EXPECT_EQ(ui("node:note").status->text, "Transcribing...");

    // Slots 0 and 1 are still open, so this answer is held: it may neither reach the field nor
    // fire an event.
    answer(2, ScriptedExec::text_answer("third"));
    EXPECT_EQ(editor_text("note"), "Base");
    EXPECT_TRUE(window.dispatched.empty());
    answer(0, ScriptedExec::text_answer("first"));
    EXPECT_EQ(editor_text("note"), "Base first");
    // Filling the gap releases slots 1 and 2 in one write, which is why three answers give only
    // two dispatched events.
    answer(1, ScriptedExec::text_answer("second"));
    EXPECT_EQ(editor_text("note"), "Base first second third");
    EXPECT_EQ(ctl->active_run->parts, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_FALSE(ui("node:note").status) << "nothing in flight: no status for a dictation";

    // Every write fired "change" with the whole value, in order.
    ASSERT_EQ(window.dispatched.size(), 2u);
    const core::JsonObject& args = window.dispatched[1].second;
    std::vector<std::string> keys;
    for (const auto& [k, v] : args) keys.push_back(k);
    // The comparison is ordered, so it pins the order in which the arguments iterate as well as
    // which ones are present.
    EXPECT_EQ(keys, (std::vector<std::string>{"value", "text", "rawTranscript", "voiceDictation"}));
    EXPECT_EQ(args.find("value")->as_string(), "Base first second third");
    const auto& state = window.store->node_states().states().at("note");
    EXPECT_EQ(state.find("value")->as_string(), "Base first second third");
    // The count is of segments, not writes: three here, although the field was written twice.
    EXPECT_EQ(state.find("voiceDictation")->find("segmentCount")->as_f64(), 3);
}

TEST_F(ControllerTest, InputPayloadsCarryLanguageAndHint) {
    // `voice` is the node's raw "voice" property and `lock` the run's language lock. The last two
    // are the expected request arguments, where nullopt means that the key is absent rather than
    // empty.
    struct Case {
        std::string voice;
        std::string lock;
        std::optional<std::string> language;
        std::optional<std::string> prompt;
    };
    // With "auto" the lock decides: "zh" is sent when locked, and no language at all when the lock
    // is empty. An explicit "en" beats a "zh" lock. The hint "Kel" appears twice in the prompt,
    // and "polish" adds no argument.
    const std::vector<Case> cases = {
        {R"({"language":"auto"})", "zh", "zh", std::nullopt},
        {R"({"language":"auto"})", "", std::nullopt, std::nullopt},
        {R"({"language":"en"})", "zh", "en", std::nullopt},
        {R"({"vocabHint":"Kel"})", "", std::nullopt, "Kel, Kel"},
        {R"({"polish":true})", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voice);
        load(
            R"({"id":"root","type":"view","children":[{"id":"title","type":"input","props":{"voice":)" +
            c.voice + "}}]}");
        // Drops the calls of the previous case, so that index 0 below is this case's request.
        exec.calls.clear();
        const std::uint64_t id = start(VoiceTarget::input("title"));
        // The lock belongs to the active run, so it can be set only after the start, and it has to
        // be in place before the segment is sent.
        ctl->active_run->lang_lock = c.lock;
        testing::internal::CaptureStderr();
        {
            test_support::ScopedEnv debug("KEL_DESKTOP_VOICE_DEBUG", "1");
            ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
        }
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(exec.calls.size(), 1u);
        const auto& args = exec.args(0);
        EXPECT_EQ(exec.calls[0].request.path, "/dev/ai/.actions/transcribe");
        // Turns a missing key into nullopt, so one comparison covers both the value and its
        // absence.
        auto str = [&](std::string_view k) {
            const auto* v = args.find(k);
            return v ? std::optional<std::string>(v->as_string()) : std::nullopt;
        };
        EXPECT_EQ(str("language"), c.language);
        EXPECT_EQ(str("prompt"), c.prompt);
        EXPECT_EQ(str("mimeType"), "audio/wav");
        EXPECT_FALSE(args.contains("polish"));
        // The debug lines show the payload and the arguments, never the audio.
        EXPECT_NE(err.find("[voice] voice-transcribe event {\"audio\":\"<"), std::string::npos)
            << err;
        EXPECT_NE(err.find("[voice] exec /dev/ai/.actions/transcribe {\"audio\":\"<"),
                  std::string::npos);
        // A prefix of 40 characters is enough to search for: it would also reveal audio that had
        // been printed only in part.
        EXPECT_EQ(err.find(args.find("audio")->as_string().substr(0, 40)), std::string::npos);
        // The setting stays in the logged event payload although the request arguments, checked
        // above, leave it out.
        if (c.voice.find("polish") != std::string::npos) {
            EXPECT_NE(err.find("\"polish\":true"), std::string::npos) << "the payload keeps it";
        }
        // This request is never answered, so the run is ended here before the next case loads
        // another tree.
        ctl->voice_cancel_all();
    }
}

// The value must be exactly "1": "true" and even "1 " with a trailing space leave standard error
// empty, both when sending and when the answer arrives.
TEST_F(ControllerTest, DebugLinesOnlyForExactlyOne) {
    for (const char* value : {"true", "1 ", "0"}) {
        test_support::ScopedEnv debug("KEL_DESKTOP_VOICE_DEBUG", value);
        const std::uint64_t id = start(VoiceTarget::input("note"));
        testing::internal::CaptureStderr();
        ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
        // Calls pile up over the loop, so the newest one belongs to this pass.
        answer(exec.calls.size() - 1, ScriptedExec::text_answer("x"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << value;
    }
}

TEST_F(ControllerTest, ChatPayloadsJoinHintAndContextPrompt) {
    load(R"({"id":"root","type":"view","children":[{"id":"box","type":"chat","props":{
          "channel":"general","voiceLang":"ja","voicePolish":"cloud",
          "voice":{"vocabHint":" names ","polish":"fast"}}}]})");
    // The line has to be in the channel before the segment is sent, because the prompt is expected
    // to pick up "kelmesh" from it.
    window.store->chat_dock().receive_lines("general",
                                            {ChatMessage{"a", "Deploy kelmesh tonight", false}});
    const std::uint64_t id = start(chat_target());
    ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
    ASSERT_EQ(exec.calls.size(), 1u);
    const auto& args = exec.args(0);
    EXPECT_EQ(args.find("language")->as_string(), "ja");
    // The hint " names " is trimmed and appears twice, followed by the channel and then words from
    // its messages. Neither of the two polish settings on the node reaches the arguments.
    const std::string prompt = args.find("prompt")->as_string();
    // The configured hint also leads the arguments' prompt, as for inputs.
    EXPECT_TRUE(prompt.starts_with("names, names; #general")) << prompt;
    EXPECT_NE(prompt.find("kelmesh"), std::string::npos) << prompt;
    EXPECT_FALSE(args.contains("polish"));
}

// A segment whose peak and RMS are given: one spike of `peak` in a body at `body`.
voice::Segment quiet_segment(float peak, float body) {
    voice::Segment seg;
    // 1600 samples at 16000 a second make the 100 ms given below. A single spike hardly moves the
    // RMS: a body of 0.000499 with a spike of 0.0014 comes to about 0.0005.
    seg.samples.assign(1600, body);
    seg.samples[800] = peak;
    seg.rate = 16000;
    seg.duration_ms = 100;
    seg.reason = voice::CutReason::ChatPause;
    return seg;
}

// The first segment is low in both peak and RMS and is skipped. The second differs only in its
// peak of 0.0015, and the third has a peak of just 0.0006 but an equally high RMS. One sufficient
// level is enough to be sent, hence two calls.
TEST_F(ControllerTest, ChatSilenceGateSkipsOnlyBelowBothLimits) {
    const std::uint64_t id = start(chat_target());
    ctl->voice_send_segment(id, quiet_segment(0.0014f, 0.000499f));
    EXPECT_TRUE(exec.calls.empty());
    // A skipped segment still takes a slot, and the cursor moves past it at once. Otherwise later
    // answers would wait for a slot that no request will fill.
    ASSERT_EQ(ctl->active_run->slots.size(), 1u);
    EXPECT_TRUE(ctl->active_run->slots[0].silent);
    EXPECT_EQ(ctl->active_run->commit_cursor, 1u);
    ctl->voice_send_segment(id, quiet_segment(0.0015f, 0.000499f));
    ctl->voice_send_segment(id, quiet_segment(0.0006f, 0.0006f));
    EXPECT_EQ(exec.calls.size(), 2u);

    // An input run sends whatever its level.
    const std::uint64_t input = start(VoiceTarget::input("note"));
    ctl->voice_send_segment(input, quiet_segment(0.0001f, 0.0f));
    EXPECT_EQ(exec.calls.size(), 3u);
}

TEST_F(ControllerTest, ChatThatHeardNothingSaysSoInItsLocale) {
    for (const auto& [locale, text] :
         std::vector<std::pair<std::string, std::string>>{{"en-US", "No speech detected"},
                                                          {"zh-CN", "没有识别到语音"},
                                                          {"", "没有识别到语音"}}) {
        // An empty locale gets the Chinese text, so English depends on the locale being set.
        window.store->page_session().set_locale(locale);
        const std::uint64_t id = start(chat_target());
        ctl->voice_send_segment(id, quiet_segment(0.0001f, 0.0f));
        // The notice must carry exactly this time, which holds only while the executor's clock
        // stands still until the second confirm.
        const auto before = executor.now();
        act(chat_target(), Code::Confirm);  // the stop grace
        act(chat_target(), Code::Confirm);  // finalizes at once
        EXPECT_FALSE(ctl->find_run(id));
        EXPECT_EQ(ui(chat_key()).status->text, text) << locale;
        EXPECT_TRUE(ui(chat_key()).status->error);
        EXPECT_EQ(ui(chat_key()).notice_at, before);
    }
    // The same with instant send says nothing.
    load(R"({"id":"root","type":"view","children":[{"id":"box","type":"chat","props":{
          "channel":"general","voiceInstantSend":true}}]})");
    const std::uint64_t id = start(chat_target());
    ctl->voice_send_segment(id, quiet_segment(0.0001f, 0.0f));
    act(chat_target(), Code::Confirm);
    act(chat_target(), Code::Confirm);
    // The run must be gone as well, or the missing status could merely mean that it had not
    // finished.
    EXPECT_FALSE(ctl->find_run(id));
    EXPECT_FALSE(ui(chat_key()).status);
}

// The three segments belong to one clip. Two of them fail for different reasons, yet there is one
// entry under that clip's id, and the stored error is the text for the later failure.
TEST_F(ControllerTest, ChatFailuresAreRetainedOncePerClip) {
    window.store->page_session().set_locale("en");
    const std::uint64_t id = start(chat_target());
    for (int i = 0; i < 3; ++i) ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
    answer(0, ScriptedExec::text_answer("hi"));
    answer(1, std::unexpected(std::string("model m1 not found")));
    answer(2, std::unexpected(std::string("HOX exec request failed: connection refused")));
    const auto& failures = ui(chat_key()).failures;
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].clip_id, ctl->active_run->clip_id);
    EXPECT_FALSE(ui(chat_key()).status) << "a retained failure shows as a notice, not a status";
    auto clips = stored_clips();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].error, "Network error");
    EXPECT_EQ(wav_files(), 2u) << "the failed segments keep their audio";
    // Text that was already recognised stays in the editor in spite of the failures after it.
    EXPECT_EQ(editor_text_chat(), "hi");
}

TEST_F(ControllerTest, TransportFailuresByTargetAndLocale) {
    const ExecResult transport = std::unexpected(std::string("HOX exec request failed: timeout"));
    // With "voiceVault" off the chat keeps no clip, so there is nothing to list as a failure and
    // the error has to show as a status.
    load(R"({"id":"root","type":"view","children":[{"id":"box","type":"chat","props":{
          "channel":"general","voiceVault":false}},{"id":"note","type":"voice-input"}]})");
    for (const auto& [locale, text] : std::vector<std::pair<std::string, std::string>>{
             {"en-US", "Network error"}, {"zh-CN", "网络错误"}}) {
        window.store->page_session().set_locale(locale);
        const std::uint64_t id = start(chat_target());
        ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
        answer(exec.calls.size() - 1, transport);
        EXPECT_EQ(ui(chat_key()).status->text, text);
        EXPECT_TRUE(ui(chat_key()).failures.empty()) << "nothing stored: a status instead";
    }
    // The locale is still "zh-CN" from the last pass, yet an input shows the English
    // "Disconnected" for the same transport error that gave the chat a localised text.
    const std::uint64_t id = start(VoiceTarget::input("note"));
    ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
    answer(exec.calls.size() - 1, transport);
    EXPECT_EQ(ui("node:note").status->text, "Disconnected");
    EXPECT_TRUE(ui("node:note").status->error);
    EXPECT_TRUE(ui("node:note").failures.empty());
}

TEST_F(ControllerTest, LanguageLockFollowsTheFirstTranscript) {
    // `reported` is the language named in the answer, and `lock` is what the run should hold
    // afterwards, empty when nothing was decided.
    struct Case {
        std::string text, reported, lock;
    };
    // Kana gives "ja" and Han characters alone give "zh" without a reported language. A reported
    // "EN-us" is cut down to "en". Plain Latin text with nothing reported leaves the lock open.
    const std::vector<Case> cases = {{"こんにちは", "", "ja"},
                                     {"你好世界", "", "zh"},
                                     {"hello", "EN-us", "en"},
                                     {"hello", "", ""}};
    for (const auto& c : cases) {
        // Each case needs its own run, since the lock lives on the run: the last "hello" ends
        // unlocked although the case before it ended with "en".
        const std::uint64_t id = start(VoiceTarget::input("title"));
        ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
        answer(exec.calls.size() - 1, ScriptedExec::text_answer(c.text, c.reported));
        EXPECT_EQ(ctl->active_run->lang_lock, c.lock) << c.text;
    }
}

}  // namespace
}  // namespace voice_tests
