// Clip retry: a stored clip is transcribed again one segment after the other, merged into its
// target and taken out of the vault; failures stay on the clip; a result that arrives after the
// page moved on is dropped.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controller_fixture.hpp"
#include "net/hox/hox_answers.hpp"

namespace voice_tests {
namespace {

using voice_controller::merged_parts_and_raws;
using voice_controller::slot_parts_from_meta;

// Puts clips straight into the cache and retries them, so no run or microphone takes part and the
// stored metadata is fully known.
class RetryTest : public ControllerTest {
protected:
    // A clip of `segments` stored WAVs recorded on `target` over a field that held `base`.
    void add_clip(const std::string& id, const std::string& target, int segments,
                  std::optional<std::string> base = std::nullopt) {
        auto cache = ctl->voice_clip_cache();
        ASSERT_TRUE(cache);
        // Calls with the same id add to one clip. The bytes differ by number, "RIFF-seg-0",
        // "RIFF-seg-1" and so on, so a request shows which segment it carries.
        for (int i = 0; i < segments; ++i)
            ASSERT_TRUE(cache->add_segment_with_context(
                id, target, 1700000000000, "RIFF-seg-" + std::to_string(i), "audio/wav", base, {}));
    }
    // Sends the retry as an action, the way the UI does, and runs the work it posts so that the
    // first request is already waiting on return.
    void retry(const VoiceTarget& target, const std::string& clip_id) {
        ctl->voice_action(target, VoiceAction::retry_clip(clip_id));
        executor.run_pending();
    }
    // Reads the clip from the cache at each call; an empty result means it has been removed.
    std::optional<voice::ClipMeta> clip(const std::string& id) {
        return ctl->voice_clip_cache()->get(id);
    }
    static ExecResult failure(std::string text) { return std::unexpected(std::move(text)); }
};

TEST_F(RetryTest, ASecondSegmentFailureKeepsTheFirstAndNeverSendsTheThird) {
    // The field holds the same text as the clip's base, so the retried text is placed after it:
    // "Base" and "first" give "Base first".
    window.store->text_fields().line_inputs().at("note")->set_text("Base");
    add_clip("vi_three", "node:note", 3, "Base");
    ctl->voice_sync_vaults();
    retry(VoiceTarget::input("note"), "vi_three");
    ASSERT_EQ(exec.calls.size(), 1u) << "one request at a time";
    EXPECT_EQ(ui("node:note").status->text, "Retrying transcription...");
    EXPECT_FALSE(ui("node:note").status->error);
    const auto& args = exec.args(0);
    EXPECT_EQ(exec.calls[0].request.path, "/dev/ai/.actions/transcribe");
    // Comparing the encoded bytes proves that the first segment was sent first.
    EXPECT_EQ(args.find("audio")->as_string(), runtime::base64_encode("RIFF-seg-0"));
    EXPECT_FALSE(args.contains("language")) << "an \"auto\" language is left out";
    EXPECT_FALSE(args.contains("prompt"));

    retry(VoiceTarget::input("note"), "vi_three");
    EXPECT_EQ(exec.calls.size(), 1u) << "a second Retry STT does nothing";

    answer(0, ScriptedExec::text_answer("first"));
    ASSERT_EQ(exec.calls.size(), 2u);
    EXPECT_EQ(exec.args(1).find("audio")->as_string(), runtime::base64_encode("RIFF-seg-1"));
    // Fails the second of three segments, after the first has already given its text.
    answer(1, failure("model m1 not found"));
    executor.run_pending();
    EXPECT_EQ(exec.calls.size(), 2u) << "the third segment is never sent";

    EXPECT_EQ(editor_text("note"), "Base first");
    const auto stored = clip("vi_three");
    ASSERT_TRUE(stored) << "a failed retry keeps the clip";
    EXPECT_EQ(stored->error, "model m1 not found");
    // The text of the first segment is written into its slot, so the clip keeps it although the
    // retry as a whole failed.
    EXPECT_EQ(slot_parts_from_meta(*stored), std::vector<std::string>{"first"});
    EXPECT_EQ(ui("node:note").status->text, "model m1 not found");
    EXPECT_TRUE(ui("node:note").status->error);
    ASSERT_EQ(ui("node:note").vault.size(), 1u);
    EXPECT_EQ(ui("node:note").vault[0].error, "model m1 not found");
    // The id must leave the set on failure too, or a further retry of this clip would be ignored
    // like the second one above.
    EXPECT_TRUE(ctl->retrying_clips.empty());
}

TEST_F(RetryTest, ASuccessfulInputRetryWritesMetadataAndLeavesTheVault) {
    add_clip("vi_ok", "node:note", 2);
    retry(VoiceTarget::input("note"), "vi_ok");
    // The second request exists only once the first has its answer, so the two must be answered in
    // this order.
    answer(0, ScriptedExec::text_answer("hello"));
    answer(1, ScriptedExec::text_answer("world"));
    EXPECT_EQ(editor_text("note"), "hello world");
    const auto& dictation =
        window.store->node_states().states().at("note").find("voiceDictation")->as_object();
    std::vector<std::string> keys;
    for (const auto& [k, v] : dictation) keys.push_back(k);
    // A retry writes just these three keys. The comparison follows iteration order, so an added
    // key or a changed order fails too.
    EXPECT_EQ(keys, (std::vector<std::string>{"modality", "provider", "model"}));
    EXPECT_EQ(dictation.find("model")->as_string(), "standin-stt-1");
    EXPECT_FALSE(clip("vi_ok"));
    EXPECT_TRUE(ui("node:note").vault.empty());
    EXPECT_FALSE(ui("node:note").status);
}

TEST_F(RetryTest, FailuresKeepTheClipWithTheirText) {
    // A null prepare means no setup, and an empty answer means that no request is expected to be
    // waiting.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::optional<ExecResult> answer;
        std::string error;
        std::size_t requests;
    };
    // An error reported by the transcriber is shown word for word, even when it speaks of empty
    // audio. A failed request to the daemon becomes the general "Retry failed". A missing file is
    // noticed before anything is sent, hence 0 requests.
    const std::vector<Case> cases = {
        {"decoder failure naming no speech", nullptr, failure("empty audio buffer: decoder failed"),
         "empty audio buffer: decoder failed", 1},
        {"transport failure", nullptr, failure("HOX exec request failed: refused"), "Retry failed",
         1},
        {"unreadable WAV",
         [this] {
             // Deletes the audio but leaves the metadata, so the clip is still found and still
             // names a file that is gone.
             for (const auto& e :
                  std::filesystem::directory_iterator(ctl->voice_clip_cache()->dir()))
                 if (e.path().extension() == ".wav") std::filesystem::remove(e.path());
         },
         std::nullopt, "Saved audio clip could not be read", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes this case's request call 0 again, as the count and the answer below assume.
        exec.calls.clear();
        add_clip("vi_fail", "node:title", 1);
        if (c.prepare) c.prepare();
        retry(VoiceTarget::input("title"), "vi_fail");
        ASSERT_EQ(exec.calls.size(), c.requests);
        if (c.answer) answer(0, *c.answer);
        const auto stored = clip("vi_fail");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->error, c.error);
        EXPECT_EQ(ui("node:title").status->text, c.error);
        EXPECT_TRUE(ui("node:title").status->error);
        EXPECT_EQ(editor_text("title"), "");
        // The same id is used by each case; a clip left over would gain a second segment in the
        // next one.
        ctl->voice_clip_cache()->remove("vi_fail");
    }
}

TEST_F(RetryTest, AClipWithoutAudioWritesWhatItHasAndGoes) {
    struct Case {
        const char* name;
        std::vector<voice::ClipSlot> slots;
        std::string transcript;
        std::string before;
        std::string field;
        std::optional<std::string> status;
    };
    // The slots are listed as 1 and then 0 but read in sequence order, giving "first second". The
    // stored transcript is trimmed before it follows the base: "  from before " becomes "Base from
    // before". With no text at all the field is left empty and the status is an error text.
    const std::vector<Case> cases = {
        // The field already shows the clip's texts after its base: they stay as they are.
        {"slot texts",
         {{1, std::nullopt, "second", std::nullopt}, {0, std::nullopt, "first", std::nullopt}},
         "",
         "Base first second",
         "Base first second",
         std::nullopt},
        {"stored transcript", {}, "  from before ", "Base", "Base from before", std::nullopt},
        {"nothing at all", {}, "", "", "", "Retry failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.store->text_fields().line_inputs().at("title")->set_text(c.before);
        voice::ClipMeta meta;
        meta.id = "vi_bare";
        meta.target = "node:title";
        meta.base_prefix = "Base";
        meta.slots = c.slots;
        meta.transcript = c.transcript;
        ASSERT_TRUE(ctl->voice_clip_cache()->put(meta));
        // Earlier calls are not cleared in this test, so requests are counted from here.
        const std::size_t before = exec.calls.size();
        retry(VoiceTarget::input("title"), "vi_bare");
        EXPECT_EQ(exec.calls.size(), before) << "no audio, no request";
        EXPECT_EQ(editor_text("title"), c.field);
        EXPECT_FALSE(clip("vi_bare")) << "the clip goes all the same";
        // Turns the status into an optional text, so that "no status" and a particular message can
        // be compared with the same check.
        EXPECT_EQ(
            ui("node:title").status ? std::optional(ui("node:title").status->text) : std::nullopt,
            c.status);
    }

    // A file named by a slot and by the legacy list is sent once.
    voice::ClipMeta twice;
    twice.id = "vi_twice";
    twice.target = "node:title";
    twice.slots = {{0, "vi_twice-0.wav", std::nullopt, std::nullopt}};
    twice.segments = {"vi_twice-0.wav"};
    auto cache = ctl->voice_clip_cache();
    ASSERT_TRUE(cache->put(twice));
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the retry reads it.
    std::ofstream(cache->dir() / "vi_twice-0.wav") << "RIFF-twice";
    const std::size_t before = exec.calls.size();
    retry(VoiceTarget::input("title"), "vi_twice");
    ASSERT_EQ(exec.calls.size(), before + 1);
    answer(before, ScriptedExec::text_answer("once"));
    // Counted again after the answer, because a second segment would be requested only at that
    // point.
    EXPECT_EQ(exec.calls.size(), before + 1);
    EXPECT_EQ(editor_text("title"), "once");
}

TEST_F(RetryTest, AChatTransportFailureGivesOneRetainedFailure) {
    window.store->page_session().set_locale("en-US");
    add_clip("vc_chat", chat_key(), 1);
    // The stored error is what makes this clip a retained failure of the chat at the next sync.
    ctl->voice_clip_cache()->set_error("vc_chat", "Network error");
    ctl->voice_sync_vaults();
    ASSERT_EQ(ui(chat_key()).failures.size(), 1u);
    // An old error is put in place so that its removal by the retry can be seen.
    ui(chat_key()).status = voice::VoiceStatus{"No speech detected", true};

    // An empty clip id retries the first retained failure.
    retry(chat_target(), "");
    ASSERT_EQ(exec.calls.size(), 1u);
    EXPECT_FALSE(ui(chat_key()).status) << "a chat target shows no retrying status";
    EXPECT_EQ(ui(chat_key()).failures.size(), 1u) << "the notice stays while the retry runs";
    answer(0, failure("HOX exec request failed: connection reset"));
    const auto& failures = ui(chat_key()).failures;
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].clip_id, "vc_chat");
    // A chat words a failed request differently from an input, which shows "Retry failed". The new
    // text replaces "Network error" in both the notice and the clip, and no second notice is
    // added.
    EXPECT_EQ(failures[0].error, "Transcription failed");
    EXPECT_EQ(clip("vc_chat")->error, "Transcription failed");
}

// Holds one transcription open, changes the page or the clips under it and then delivers the
// answer. In each case the text must not reach the field, whatever has become of the clip.
TEST_F(RetryTest, AResultAfterThePageMovedOnIsDroppedAndTheStatusSwept) {
    struct Case {
        const char* name;
        std::function<void()> interrupt;
        bool clip_kept;
    };
    const std::vector<Case> cases = {
        {"clear clips", [this] { act(VoiceTarget::input("note"), Code::ClearClips); }, false},
        {"navigation", [this] { ctl->voice_cancel_all(); }, true},
        {"target mirror gone",
         [this] {
             load(R"({"id":"root","type":"view","children":[
               {"id":"note","type":"voice-input","props":{"targetInputId":"gone"}}]})");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case replaces the page, so each round begins by loading the usual one again.
        load(kPage);
        exec.calls.clear();
        add_clip("vi_nav", "node:note", 1);
        retry(VoiceTarget::input("note"), "vi_nav");
        ASSERT_EQ(exec.calls.size(), 1u);
        c.interrupt();
        // Set after the interruption and on another field, so that only the sweep made when the
        // late answer arrives can remove it.
        ui("node:title").status = voice::VoiceStatus{"Retrying transcription...", false};
        answer(0, ScriptedExec::text_answer("late text"));
        EXPECT_EQ(editor_text("note"), "");
        EXPECT_FALSE(ui("node:note").status);
        EXPECT_FALSE(ui("node:title").status) << "no retry left: every stale status goes";
        EXPECT_EQ(clip("vi_nav").has_value(), c.clip_kept);
        if (c.clip_kept) {
            // A dropped result is not a failure, so no error is written to the clip.
            EXPECT_EQ(clip("vi_nav")->error, "") << "the clip stays as it was";
        }
        // A kept clip would otherwise gain a second segment when the next round adds the same id.
        ctl->voice_clip_cache()->remove("vi_nav");
    }
}

TEST_F(RetryTest, ASwitchedDockChannelDropsTheResult) {
    window.store->chat_dock().toggle_open();
    const VoiceTarget dock = VoiceTarget::chat("__context_chat_dock__", "feedback", true);
    window.store->chat_dock().attach_composer(
        "__context_chat_dock__",
        std::make_shared<ui::NativeEditor>(ui::NativeKind::LineEditor, nullptr));
    add_clip("vc_dock", dock.key(), 1);
    retry(dock, "vc_dock");
    ASSERT_EQ(exec.calls.size(), 1u);
    // The target names "feedback", so once the dock shows "bugs" the composer belongs to another
    // conversation and must not receive the text.
    window.store->chat_dock().select_channel("bugs");
    answer(0, ScriptedExec::text_answer("dropped"));
    EXPECT_EQ(window.store->chat_dock().composers().at("__context_chat_dock__")->text(), "");
    // The clip survives the dropped result, which makes the second retry below possible.
    EXPECT_TRUE(clip("vc_dock"));

    // On the same channel the text lands and the clip goes.
    window.store->chat_dock().select_channel("");
    retry(dock, "vc_dock");
    // The dropped request is still call 0, so the second retry is call 1.
    answer(1, ScriptedExec::text_answer("kept"));
    EXPECT_EQ(window.store->chat_dock().composers().at("__context_chat_dock__")->text(), "kept");
    EXPECT_FALSE(clip("vc_dock"));
}

// Checks the two merge functions on plain data, without a controller. The slots are given out of
// order on purpose.
TEST(RetryMerge, RetriedTextsGoOverTheSlotsBySequence) {
    voice::ClipMeta clip;
    clip.slots = {{2, std::nullopt, " two ", std::nullopt},
                  {0, "a.wav", std::nullopt, std::nullopt},
                  {1, std::nullopt, "one", " raw one "},
                  {3, std::nullopt, "  ", std::nullopt}};
    // Slot 0 has no text and slot 3 is blank, so both are left out. The others are trimmed and
    // ordered by sequence.
    EXPECT_EQ(slot_parts_from_meta(clip), (std::vector<std::string>{"one", "two"}));

    // Slot 0 gets its first text, and slot 3 replaces a blank one. The blank retry of slot 2
    // leaves the stored "two" in place. A slot without a raw text uses its trimmed text, as "two"
    // and "three" do. The new texts hold just what the retry brought, in sequence order although 3
    // was passed first.
    const auto merged = merged_parts_and_raws(
        clip, {{3, "d.wav", "three", ""}, {0, "a.wav", " zero ", "Zero!"}, {2, "", " ", ""}});
    EXPECT_EQ(merged.parts, (std::vector<std::string>{"zero", "one", "two", "three"}));
    EXPECT_EQ(merged.raws, (std::vector<std::string>{"Zero!", "raw one", "two", "three"}));
    EXPECT_EQ(merged.new_texts, (std::vector<std::string>{"zero", "three"}));

    voice::ClipMeta legacy;
    legacy.transcript = "  stored text ";
    // With no slots and a blank result, the clip's stored transcript is used, trimmed, and it
    // counts as new text so that it still gets written to the target.
    const auto only = merged_parts_and_raws(legacy, {{0, "x.wav", "", ""}});
    EXPECT_EQ(only.parts, std::vector<std::string>{"stored text"});
    EXPECT_EQ(only.new_texts, std::vector<std::string>{"stored text"});
    // With neither slots, transcript nor results, the merge gives an empty list and not a list
    // with one empty text.
    EXPECT_TRUE(merged_parts_and_raws(voice::ClipMeta{}, {}).parts.empty());
}

}  // namespace
}  // namespace voice_tests
