// The voice actions, the clip vaults, cancellation, and submitting after voice.

#include <gtest/gtest.h>

#include "controller_fixture.hpp"

namespace voice_tests {
namespace {

// Walks one controller through a chain of actions, so each step starts from the run state the step
// before it left behind. Reordering or removing a step changes what the later checks mean.
TEST_F(ControllerTest, ActionTableWithAndWithoutARun) {
    const VoiceTarget note = VoiceTarget::input("note");
    // Without a run: Confirm, Send and Cancel do nothing; Mic starts a dictation.
    for (Code code : {Code::Confirm, Code::Send, Code::Cancel}) act(note, code);
    EXPECT_FALSE(ctl->active_run);
    act(note, Code::Mic);
    ASSERT_TRUE(ctl->active_run);
    EXPECT_FALSE(ctl->active_run->live);

    // Live on a dictating input restarts it live.
    const std::uint64_t first = ctl->active_run->id;
    act(note, Code::Live);
    ASSERT_TRUE(ctl->active_run);
    // A new id shows that the dictation was replaced by another run instead of being switched to
    // live in place.
    EXPECT_NE(ctl->active_run->id, first);
    EXPECT_TRUE(ctl->active_run->live);
    EXPECT_EQ(ui("node:note").status->text, "Listening (hands-free)...");
    // Live again on the live run stops it; Confirm on an input finalizes at once.
    act(note, Code::Live);
    EXPECT_FALSE(ctl->active_run);
    act(note, Code::Mic);
    act(note, Code::Confirm);
    EXPECT_FALSE(ctl->active_run);

    // A stopped run still transcribing blocks Mic and Live; Cancel ends it.
    const std::uint64_t id = start(note);
    // The segment goes straight to the controller, without passing through the microphone. Its
    // request waits unanswered in exec.calls, and that keeps the run transcribing once Mic has
    // stopped the capture.
    ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
    act(note, Code::Mic);
    // This has to hold before the next two actions: without a pending run in stopped_runs, Mic
    // would start a dictation and the check for no new run would test nothing.
    ASSERT_TRUE(ctl->stopped_runs.contains(id));
    act(note, Code::Mic);
    act(note, Code::Live);
    EXPECT_FALSE(ctl->active_run) << "pending: no new run";
    act(note, Code::Cancel);
    EXPECT_TRUE(ctl->stopped_runs.empty());
    act(note, Code::Mic);
    EXPECT_TRUE(ctl->active_run) << "after the cancel a new run starts";
    // The count is taken just before an action that has nothing to do, since "plain" has no run to
    // cancel. A difference of exactly one shows that the redraw does not depend on a state change.
    const int redraws = window.redraws;
    act(VoiceTarget::input("plain"), Code::Cancel);
    EXPECT_EQ(window.redraws, redraws + 1) << "every action redraws";
}

// Loads two pages in turn, because the voice props of the chat decide what Mic does: mode "both"
// gives a dictation, voiceMode "live" gives a live run. The controller outlives both pages and
// only the store is replaced.
TEST_F(ControllerTest, ChatLiveModeAndSend) {
    load(R"({"id":"root","type":"view","children":[{"id":"box","type":"chat","props":{
          "channel":"general","voice":{"mode":"both"}}}]})");
    // The surface key is looked up in the current store, so the target must be built after load().
    // The second half builds it again for the same reason.
    const VoiceTarget chat = chat_target();
    act(chat, Code::Mic);
    ASSERT_TRUE(ctl->active_run);
    EXPECT_FALSE(ctl->active_run->live) << "\"both\" dictates";
    act(chat, Code::Live);
    EXPECT_TRUE(ctl->active_run->live) << "the same run turns live";
    EXPECT_TRUE(ui(chat_key()).live);
    act(chat, Code::Live);
    // A live chat does not end at the second press as a live input does. The run stays in
    // active_run with a stop_deadline and the record shows the finishing phase.
    EXPECT_EQ(ui(chat_key()).phase, voice::kPhaseFinishing) << "pressed again: stopping";
    EXPECT_TRUE(ctl->active_run->stop_deadline);
    // Ends the finishing run before the page is replaced; otherwise it would still be active when
    // the second page asks for its own run.
    ctl->voice_cancel_all();

    load(R"({"id":"root","type":"view","children":[{"id":"box","type":"chat","props":{
          "channel":"general","voiceMode":"live"}}]})");
    act(chat_target(), Code::Mic);
    ASSERT_TRUE(ctl->active_run);
    EXPECT_TRUE(ctl->active_run->live);
    // Send during the stop grace finalizes at once and asks for the send.
    mic.pump(4000);
    // Confirm on a capturing chat only begins the stop grace, so the run is still active here. The
    // Send that follows ends the grace early and moves the run to stopped_runs, where it waits for
    // its transcript.
    act(chat_target(), Code::Confirm);
    act(chat_target(), Code::Send);
    // Exactly one stopped run is required, because the next line dereferences begin().
    ASSERT_EQ(ctl->stopped_runs.size(), 1u);
    EXPECT_TRUE(ctl->stopped_runs.begin()->second.send_requested);
    EXPECT_TRUE(ui(chat_key()).send_pending);
}

// Builds two failed input clips and three failed chat clips, then checks how they are shared out:
// inputs all show the same vault, while the chat gets its own vault and a list of retained
// failures.
TEST_F(ControllerTest, InputsShareOneVaultAndChatFailuresComeOldestFirst) {
    for (const char* field : {"note", "title"}) {
        const std::uint64_t id = start(VoiceTarget::input(field));
        ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
        // Answered calls stay in exec.calls, so the newest request is at size() - 1 and not at a
        // fixed index.
        answer(exec.calls.size() - 1, std::unexpected(std::string("model m1 not found")));
        // Cancelling the target ends the run, but the clip stays stored because its only segment
        // has failed. After two rounds the vault therefore holds two clips.
        ctl->voice_cancel_target(VoiceTarget::input(field).key());
    }
    ctl->voice_sync_vaults();
    EXPECT_EQ(ui("node:note").vault.size(), 2u);
    EXPECT_EQ(ui("node:note").vault, ui("node:title").vault);
    EXPECT_TRUE(ui("node:note").failures.empty()) << "inputs keep no retained failures";

    std::vector<std::string> chat_clips;
    for (int i = 0; i < 3; ++i) {
        // The fixture's clock stands still, which would give all three clips the same time. Moving
        // it by one millisecond per round gives 1700000001000, 1700000001001 and 1700000001002, so
        // that "oldest first" has a definite order to check.
        ctl->wall_ms = [i] { return std::uint64_t(1700000001000 + i); };
        const std::uint64_t id = start(chat_target());
        // The id is read while this run is the active one, since the next round's start puts
        // another run in its place.
        chat_clips.push_back(ctl->active_run->clip_id);
        ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
        // The rounds fail with "fail a", "fail b" and "fail c", so the text of a failure tells
        // which round it came from.
        answer(exec.calls.size() - 1, std::unexpected(std::string("fail ") + char('a' + i)));
    }
    ctl->voice_cancel_all();
    load(kPage);  // the page opened again: its store starts without voice records
    // The new store knows nothing of the earlier runs, so the rows and failures checked below can
    // only come from the clips on disk.
    ctl->voice_sync_vaults();
    const auto& failures = ui(chat_key()).failures;
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0].clip_id, chat_clips[0]);
    EXPECT_EQ(failures[0].error, "fail a");
    EXPECT_EQ(failures[2].clip_id, chat_clips[2]);
    EXPECT_EQ(ui(chat_key()).vault.size(), 3u);

    // The toggle opens a vault with rows; clearing an input's clips empties every input's vault
    // and closes it.
    act(VoiceTarget::input("note"), Code::ToggleVault);
    EXPECT_TRUE(ui("node:note").vault_open);
    act(VoiceTarget::input("note"), Code::ToggleVault);
    EXPECT_FALSE(ui("node:note").vault_open);
    act(VoiceTarget::input("note"), Code::ToggleVault);
    // The state of "title" is set by hand while the clear is sent to "note". That way the checks
    // below show the clear reaching the open vault, the retry status and the retry set of an input
    // it was not aimed at.
    ui("node:title").vault_open = true;
    ui("node:title").status = voice::VoiceStatus{"Retrying transcription...", false};
    ctl->retrying_clips.insert(ui("node:note").vault[0].id);
    act(VoiceTarget::input("note"), Code::ClearClips);
    EXPECT_TRUE(ui("node:title").vault.empty());
    EXPECT_FALSE(ui("node:title").vault_open);
    EXPECT_FALSE(ui("node:title").status);
    EXPECT_TRUE(ctl->retrying_clips.empty());
    // Five clips were stored, two from inputs and three from the chat. The clear through an input
    // may remove just the first two.
    EXPECT_EQ(stored_clips().size(), 3u) << "the chat clips stay";
    act(VoiceTarget::input("note"), Code::ToggleVault);
    EXPECT_FALSE(ui("node:note").vault_open) << "no rows: stays closed";

    // A chat composer's Discard clears only its own clips.
    act(chat_target(), Code::ClearClips);
    EXPECT_TRUE(stored_clips().empty());
    EXPECT_TRUE(ui(chat_key()).failures.empty());
}

TEST_F(ControllerTest, AStillTranscribingChatClipIsNoRetainedFailureUntilASegmentFails) {
    const std::uint64_t id = start(chat_target());
    ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
    // A second segment of the same run joins the same clip, so the vault shows one row and not
    // two.
    ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
    ctl->voice_sync_vaults();
    EXPECT_TRUE(ui(chat_key()).failures.empty());
    EXPECT_EQ(ui(chat_key()).vault.size(), 1u);
    // Fails the first of the two requests while the second stays open. One failed segment is
    // enough to make the clip a retained failure, and the list is updated without another
    // voice_sync_vaults().
    answer(0, std::unexpected(std::string("boom")));
    ASSERT_EQ(ui(chat_key()).failures.size(), 1u);
    EXPECT_EQ(ui(chat_key()).failures[0].error, "boom");
}

// Covers the three ways a cancellation can treat a clip: navigation keeps it, cancelling a target
// removes it when no slot has failed, and a failed slot saves it. The clip left by the first part
// is still counted in the last total.
TEST_F(ControllerTest, CancellationKeepsOrRemovesClips) {
    // Navigation keeps the clip, raises the epoch and forgets retries.
    const std::uint64_t id = start(VoiceTarget::input("note"));
    ctl->voice_send_segment(id, tone_segment(0.2, 0.4f));
    ctl->retrying_clips.insert("vi_x");
    ui("node:note").status = voice::VoiceStatus{"Retrying transcription...", false};
    ui("node:title").status = voice::VoiceStatus{"Retrying transcription...", true};
    // A copy of the value, taken so that the raise can be measured after the cancel.
    const auto epoch = ctl->voice_epoch;
    ctl->voice_cancel_all();
    EXPECT_EQ(ctl->voice_epoch, epoch + 1);
    EXPECT_TRUE(ctl->retrying_clips.empty());
    EXPECT_FALSE(mic.running());
    EXPECT_EQ(stored_clips().size(), 1u);
    EXPECT_FALSE(ui("node:note").status);
    EXPECT_TRUE(ui("node:title").status) << "an error with the same text stays";
    // Request 0 belongs to the run just cancelled. Its callback can still be called, so the
    // controller has to notice that the run is gone and leave the field alone.
    answer(0, ScriptedExec::text_answer("late"));
    EXPECT_EQ(editor_text("note"), "") << "its answer finds no run";

    // Cancelling a target removes the clips of its runs that have no failed slot, active and
    // stopped alike; another key's stopped run stays.
    auto stopped_run = [&](const char* field, bool fail) {
        // start() calls voice_start directly and is not held back by a pending run as the Mic
        // action is. This lets "title" collect two stopped runs and an active one at the same
        // time.
        const std::uint64_t run = start(VoiceTarget::input(field));
        ctl->voice_send_segment(run, tone_segment(0.2, 0.4f));
        ctl->voice_send_segment(run, tone_segment(0.2, 0.4f));
        // Only the second request is failed. The first stays unanswered, so the run is still
        // transcribing and remains in stopped_runs after Mic stops it.
        if (fail) answer(exec.calls.size() - 1, std::unexpected(std::string("bad")));
        act(VoiceTarget::input(field), Code::Mic);
        return run;
    };
    const std::uint64_t a = stopped_run("title", false);
    const std::uint64_t b = stopped_run("title", true);
    const std::uint64_t other = stopped_run("note", false);
    start(VoiceTarget::input("title"));
    // The clip id is copied now because the cancel removes the run from the map. at() throws if
    // the run was not kept, which ends the test here.
    const std::string b_clip = ctl->stopped_runs.at(b).clip_id;
    ASSERT_TRUE(ctl->stopped_runs.contains(a));
    ctl->voice_cancel_target("node:title");
    EXPECT_FALSE(ctl->active_run);
    EXPECT_EQ(ctl->stopped_runs.size(), 1u);
    EXPECT_TRUE(ctl->stopped_runs.contains(other));
    std::vector<std::string> ids;
    for (const auto& c : stored_clips()) ids.push_back(c.id);
    EXPECT_TRUE(std::ranges::count(ids, b_clip) == 1) << "a failed slot keeps its clip";
    // Run a's clip has no failed slot and is removed with its run. The active run on "title" has
    // sent no segment and adds nothing to the count.
    EXPECT_EQ(ids.size(), 3u) << "navigation's clip, b's clip, and the other key's";

    // Cancelling a key without runs still resets its voice UI.
    ui("node:plain").phase = voice::kPhaseListening;
    ctl->voice_cancel_target("node:plain");
    EXPECT_EQ(ui("node:plain").phase, voice::kPhaseIdle);
}

// Puts a dock run among the stopped runs and a page chat run in active_run, so one cancel can show
// both that dock runs end and that another chat's run is left alone.
TEST_F(ControllerTest, ClosingTheDockCancelsOnlyDockRuns) {
    load(
        R"({"id":"root","type":"view","children":[{"id":"box","type":"chat","props":{"channel":"general"}}]})");
    // load() attaches composers just for the surfaces active at that moment, and the dock is still
    // closed, so the test has to supply the dock's editor itself.
    window.store->chat_dock().attach_composer(
        "__context_chat_dock__",
        std::make_shared<ui::NativeEditor>(ui::NativeKind::LineEditor, nullptr));
    const VoiceTarget dock = VoiceTarget::chat("__context_chat_dock__", "feedback", false);
    window.store->chat_dock().toggle_open();
    const std::uint64_t dock_run = start(dock);
    ctl->voice_send_segment(dock_run, tone_segment(0.2, 0.4f));
    // Send ends the capture while the request is still open, which places the dock run in
    // stopped_runs and frees active_run for the page chat.
    act(dock, Code::Send);
    ASSERT_TRUE(ctl->stopped_runs.contains(dock_run));
    start(chat_target());
    ctl->voice_cancel_dock_chat();
    EXPECT_TRUE(ctl->stopped_runs.empty());
    ASSERT_TRUE(ctl->active_run) << "the page chat's run continues";
    EXPECT_EQ(ctl->active_run->key, chat_key());

    // A dock run whose dock shows another channel is pruned.
    window.store->chat_dock().select_channel("general");
    start(dock);
    // The start succeeded although the dock shows "general" and the target names "feedback". It is
    // the prune that compares the two and drops the run.
    ctl->voice_prune_unmounted_targets();
    EXPECT_FALSE(ctl->active_run);
}

// Runs a table of fields through SubmitNow. A "send" event sets the key "s" and a "submit" event
// sets "t", so the dispatched step itself tells which of the two was chosen.
TEST_F(ControllerTest, SubmitChecksAndClears) {
    load(R"({"id":"root","type":"view","children":[
      {"id":"req","type":"input","props":{"required":true},"events":{"send":{"set":{"s":1}}}},
      {"id":"min3","type":"input","props":{"minLength":3},"events":{"send":{"set":{"s":1}}}},
      {"id":"min4","type":"input","props":{"minLength":4},"events":{"send":{"set":{"s":1}}}},
      {"id":"both","type":"input","events":{"send":{"set":{"s":1}},"submit":{"set":{"t":1}}}},
      {"id":"keep","type":"input","props":{"clearOnSubmit":false},"events":{"send":{"set":{"s":1}}}},
      {"id":"sub","type":"input","props":{"clearOnSubmit":true},"events":{"submit":{"set":{"t":1}}}},
      {"id":"vi","type":"voice-input","props":{"voiceInstantSend":true},"events":{"send":{"set":{"s":1}},"submit":{"set":{"t":1}}}},
      {"id":"vi-keep","type":"voice-input","props":{"voiceInstantSend":true,"clearOnSubmit":false},"events":{"submit":{"set":{"t":1}}}},
      {"id":"vi-plain","type":"voice-input","events":{"submit":{"set":{"t":1}}}}]})");
    struct Case {
        std::string id, value;
        bool fires;
        std::string event;  // the step's key
        bool cleared;
    };
    // "ab " counts as three characters, spaces included: it passes minLength 3 and fails 4. Blank
    // text fails "required", and fails on "vi-plain" without any such prop. With both events
    // present a plain input picks "send", while a voice-input with voiceInstantSend picks
    // "submit". A submit clears the field only in the instant-send case, and clearOnSubmit false
    // keeps the text in either case; "sub" shows that clearOnSubmit true alone does not clear.
    const std::vector<Case> cases = {
        {"req", "   ", false, "", false},     {"req", "x", true, "s", true},
        {"min3", "ab ", true, "s", true},     {"min4", "ab ", false, "", false},
        {"both", "x", true, "s", true},       {"keep", "x", true, "s", false},
        {"sub", "x", true, "t", false},       {"vi", "x", true, "t", true},
        {"vi-keep", "x", true, "t", false},   {"vi-plain", "x", true, "t", false},
        {"vi-plain", "  ", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " '" + c.value + "'");
        // load() attaches editors for the ids of the default page, none of which occur here, so
        // each case brings its own.
        window.store->text_fields().attach_input(
            c.id, false, std::make_shared<ui::NativeEditor>(ui::NativeKind::LineEditor, nullptr));
        window.store->text_fields().line_input(c.id)->set_text(c.value);
        // Without this, an event of an earlier case would still be in the list and count as fired
        // for the next one.
        window.dispatched.clear();
        act(VoiceTarget::input(c.id), Code::SubmitNow);
        // Looks for the expected key in the first step. A dispatch of the wrong event therefore
        // counts as not fired and fails the case.
        const bool fired = std::ranges::any_of(window.dispatched, [&](const auto& d) {
            return !d.first.empty() && d.first[0].set && d.first[0].set->contains(c.event);
        });
        EXPECT_EQ(fired, c.fires);
        EXPECT_EQ(window.store->text_fields().line_input(c.id)->text(), c.cleared ? "" : c.value);
    }
}

// The submit list of "note" contains an exec step, so it reaches voice_exec_action and not
// voice_dispatch_events. The "$args.value" in its args has been replaced by the field's text by
// then.
TEST_F(ControllerTest, AnExecSubmitCarriesControlKeysAndWaitsForTheLastOne) {
    window.store->text_fields().line_inputs().at("note")->set_text("hello world");
    act(VoiceTarget::input("note"), Code::SubmitNow);
    ASSERT_EQ(window.execs.size(), 1u);
    const auto& exec_call = window.execs[0];
    EXPECT_EQ(exec_call.path, "/apps/notes/.actions/save");
    EXPECT_EQ(exec_call.args.to_string(), R"({"text":"hello world"})");
    EXPECT_EQ(exec_call.context.find("__exec_state_key")->as_string(), "note:root");
    EXPECT_FALSE(exec_call.context.contains("__clear_input_on_success")) << "no instant send";
    // The two steps are the "set" and the "exec" of the page's submit list.
    EXPECT_EQ(exec_call.before.size(), 2u) << "the whole step list goes to the host";
    EXPECT_EQ(editor_text("note"), "hello world") << "the host clears after the exec";

    // FakeWindow runs no exec and sets no state, so the test marks the exec as connecting under
    // the same key that the first call carried in __exec_state_key.
    window.store->action_states().set_exec_state("note:root", ActionExecState::connecting());
    act(VoiceTarget::input("note"), Code::SubmitNow);
    EXPECT_EQ(window.execs.size(), 1u) << "a submit while the last exec connects is dropped";
}

TEST_F(ControllerTest, EnterInAChatComposer) {
    const std::string surface = chat_surface();
    // The action is worked out afresh at each call, so the checks below follow the run as it moves
    // from capturing to finishing, transcribing and gone.
    auto enter = [&] { return ctl->chat_enter_action_for(surface, "general"); };
    using voice_controller::ChatEnterAction;
    EXPECT_EQ(enter(), ChatEnterAction::Send);
    const std::uint64_t id = start(chat_target());
    EXPECT_EQ(enter(), ChatEnterAction::ConfirmVoice);
    mic.pump(4000);
    // The first Confirm only starts the stop grace; the second one, further down, ends it and
    // moves the run to stopped_runs.
    act(chat_target(), Code::Confirm);
    EXPECT_EQ(enter(), ChatEnterAction::Hold) << "finishing";
    act(chat_target(), Code::Confirm);
    ASSERT_TRUE(ctl->stopped_runs.contains(id));
    EXPECT_EQ(enter(), ChatEnterAction::Hold) << "transcribing";
    // Sets the phase back by hand, so that the Hold expected next can only come from the stopped
    // run and not from the phase in the record.
    ui(chat_key()).phase = voice::kPhaseIdle;
    EXPECT_EQ(enter(), ChatEnterAction::Hold) << "a stopped dictation of this composer";
    ctl->voice_cancel_all();
    start(chat_target(), true);
    EXPECT_EQ(enter(), ChatEnterAction::Send) << "a live run lets Enter send";

    // Instant send of a chat run goes to the host's composer send.
    answer(0, ScriptedExec::text_answer("ignored"));
    ctl->voice_cancel_all();
    const std::uint64_t sent = start(chat_target());
    ctl->voice_send_segment(sent, tone_segment(0.2, 0.4f));
    // Send comes before the transcript. The run stops and remembers the request, and the host is
    // asked to send once the answer has put the text in the composer.
    act(chat_target(), Code::Send);
    answer(exec.calls.size() - 1, ScriptedExec::text_answer("hi there"));
    ASSERT_EQ(window.chat_sends.size(), 1u);
    EXPECT_EQ(std::get<0>(window.chat_sends[0]), surface);
    // The fake host records the send without clearing the composer, so the text can still be read
    // here.
    EXPECT_EQ(editor_text_chat(), "hi there");
}

}  // namespace
}  // namespace voice_tests
