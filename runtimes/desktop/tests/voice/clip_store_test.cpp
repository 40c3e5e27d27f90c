/*
 * Exercises the clip store on real directories: where its root lies, how an origin and scope
 * become a directory name, and how clips are stored, listed, completed and pruned. A clip is a
 * JSON meta file plus numbered WAV files, and the meta says which audio is still pending.
 * add_segment_with_context creates or extends a clip, then complete_segment or
 * record_partial_retry replaces its audio with text. The last test swaps in a writer that fails on
 * chosen names, to check that meta and audio still agree after a failed write.
 */
#include "voice/clip_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "voice/private_write.hpp"

namespace {

namespace fs = std::filesystem;
using voice::ClipCache;
using voice::ClipMeta;
using voice::ClipSlot;

// Keeps just the permission bits. The struct starts zeroed, so a missing file shows up as mode 0
// and fails the comparison with 0700 or 0600.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(ClipStoreRoot, EnvThenAppDataThenUserData) {
    const fs::path app = "/data/app";
    const fs::path user = "/home/u/.local/share";
    // The environment value is used as it stands, while the other two sources get subdirectories
    // appended. An empty value counts as unset, just like a null pointer, and with no source left
    // there is no root.
    EXPECT_EQ(voice::clips_root_from("/clips", app, user), fs::path("/clips"));
    EXPECT_EQ(voice::clips_root_from("", app, user), fs::path("/data/app/voice-clips"));
    EXPECT_EQ(voice::clips_root_from(nullptr, std::nullopt, user),
              fs::path("/home/u/.local/share/kel-desktop/voice-clips"));
    EXPECT_EQ(voice::clips_root_from("", std::nullopt, std::nullopt), std::nullopt);
}

TEST(ClipStoreScope, WorkedDirectoryNames) {
    struct Row {
        const char* origin;
        const char* scope;
        const char* dir;
    };
    // A name is a readable lower-case stem, a hyphen and 16 hex digits. Outer blanks are trimmed
    // before hashing, so " Notes " and "Notes" share a directory. Inner characters are replaced
    // one for one, so " -- " becomes four hyphens, and a scope with nothing usable, like "!!!",
    // gets the stem "s". The UTF-8 literal is split because the b of "ber" would otherwise extend
    // the hex escape.
    const std::vector<Row> rows = {
        {"daemon:127.0.0.1:4900", "Notes", "notes-5907297e4b77d553"},
        {"isolated:local",
         "  \xc3\x9c"
         "ber Caf\xc3\xa9  ",
         "ber-caf-48c5eee78d06cee3"},
        {"app:127.0.0.1:4900", "!!!", "s-37de817b4f222d37"},
        {"daemon:127.0.0.1:4900", "my__App -- beta", "my__app----beta-89123128a15d9571"},
        {"daemon:127.0.0.1:4900", " Notes ", "notes-5907297e4b77d553"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ClipCache::scoped_dir(r.origin, r.scope), r.dir) << r.scope;
    // The stem is cut to 32 characters: 40 letters leave 32, and the 33rd character is already the
    // separating hyphen.
    EXPECT_EQ(ClipCache::scoped_dir("o", std::string(40, 'A')).substr(0, 33),
              std::string(32, 'a') + "-");
    // A blank origin or scope opens no cache at all, so clips cannot land in a directory shared by
    // unnamed scopes.
    EXPECT_FALSE(ClipCache::open_scoped_in("/r", "  ", "Notes"));
    EXPECT_FALSE(ClipCache::open_scoped_in("/r", "o", ""));
    EXPECT_EQ(ClipCache::open_scoped_in("/r", "daemon:127.0.0.1:4900", "Notes")->dir(),
              fs::path("/r/notes-5907297e4b77d553"));
}

// The process-wide path: the environment names the root, and what is stored lands below it in
// the scope's own private directory.
TEST(ClipStoreScope, OpenScopedStoresUnderTheEnvironmentRoot) {
    test_support::TempDir tmp;
    const fs::path root = tmp.path() / "clips";
    // This must be set before open_scoped, which looks up the root when it is called.
    test_support::ScopedEnv env("KEL_DESKTOP_VOICE_CLIPS_DIR", root.string());
    auto cache = ClipCache::open_scoped("daemon:127.0.0.1:4900", "Notes");
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->dir(), root / "notes-5907297e4b77d553");
    ClipMeta meta;
    meta.id = "vc-1";
    meta.created_at = 1;
    meta.mime_type = "audio/wav";
    ASSERT_TRUE(cache->put(meta));
    EXPECT_TRUE(fs::is_regular_file(root / "notes-5907297e4b77d553" / "vc-1.json"));
    // A second cache opened with the same origin and scope finds the clip, because the directory
    // depends on nothing kept in the first object.
    EXPECT_EQ(ClipCache::open_scoped("daemon:127.0.0.1:4900", "Notes")->get("vc-1")->id, "vc-1");
    EXPECT_FALSE(ClipCache::open_scoped("daemon:127.0.0.1:4900", " "));
}

// Gives each test its own temporary directory and a cache below it, plus helpers to build metas
// and look at the result.
class ClipStore : public ::testing::Test {
protected:
    // Must be declared before the cache, whose initializer uses its path.
    test_support::TempDir tmp;
    ClipCache cache{tmp.path() / "scope"};

    // Builds a meta without audio files; the size is just a claimed number, which is enough for
    // listing and pruning.
    ClipMeta clip(std::string id, std::uint64_t created, std::uint64_t size,
                  std::string target = "node:a") {
        ClipMeta m;
        m.id = std::move(id);
        m.created_at = created;
        m.mime_type = "audio/wav";
        m.size_bytes = size;
        m.target = std::move(target);
        return m;
    }
    std::vector<std::string> listed_ids() {
        std::vector<std::string> ids;
        for (const auto& m : cache.list()) ids.push_back(m.id);
        return ids;
    }
    bool exists(const std::string& name) { return fs::exists(cache.dir() / name); }
};

TEST_F(ClipStore, ListOrderAndFilters) {
    // Three clips share creation time 5 so that the tie-break shows: ids then sort descending as
    // text, which puts vi_5_9 before vi_5_10 and vi_5_10 before vi_5_1.
    ASSERT_TRUE(cache.put(clip("vi_5_10", 5, 1)));
    ASSERT_TRUE(cache.put(clip("vi_5_9", 5, 1, "chat:a:b")));
    ASSERT_TRUE(cache.put(clip("vi_7_1", 7, 1)));
    ASSERT_TRUE(cache.put(clip("vi_5_1", 5, 1)));
    // Three files that the listing must skip: unreadable JSON, a name with no id before the
    // extension, and a leftover temporary. The last two hold valid metas with creation time 9, so
    // they would come first if they were picked up.
    std::ofstream(cache.dir() / "broken.json") << "{";
    std::ofstream(cache.dir() / ".json") << voice::write_clip_meta(clip("dot", 9, 1));
    std::ofstream(cache.dir() / ".tmp-x.json-123-4") << voice::write_clip_meta(clip("tmp", 9, 1));
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"vi_7_1", "vi_5_9", "vi_5_10", "vi_5_1"}));
    EXPECT_EQ(cache.list_for("chat:a:b").size(), 1u);
    EXPECT_FALSE(cache.get("broken"));
    // Removal goes by id and does not need a readable meta, so a damaged clip can still be
    // deleted.
    cache.remove("broken");
    EXPECT_FALSE(exists("broken.json"));
    EXPECT_EQ(cache.put(clip("bad.id", 1, 1)).error(), "bad clip id");
    EXPECT_EQ(mode_of(cache.dir()), 0700u);
    EXPECT_EQ(mode_of(cache.dir() / "vi_7_1.json"), 0600u);

    // Clips are matched by the start of their target, so the one filed under chat:a:b survives.
    cache.clear_prefix("node:");
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"vi_5_9"}));
}

TEST_F(ClipStore, AddSegmentKeepsStoredIdentityAndNumbersAfterContext) {
    // The context slots already use numbers 0 and 1, so the first audio gets number 2, which also
    // appears in its file name.
    const std::vector<ClipSlot> context{{0, std::nullopt, "a", "a"}, {1, std::nullopt, "b", "b"}};
    auto first = cache.add_segment_with_context("vi_1_1", "chat:x:y", 100, "RIFF1", "audio/wav",
                                                "base", context);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->seq, 2u);
    EXPECT_EQ(first->file_name, "vi_1_1-2.wav");
    // The clip exists by now, so the different target, time, type, prefix and context passed here
    // are ignored and only the audio is added.
    auto second =
        cache.add_segment_with_context("vi_1_1", "node:other", 999, "RIFF22", "x", "other", {});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->seq, 3u);
    auto meta = cache.get("vi_1_1");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->created_at, 100u);
    EXPECT_EQ(meta->target, "chat:x:y");
    EXPECT_EQ(meta->mime_type, "audio/wav");
    EXPECT_EQ(meta->base_prefix, "base");
    // The size is the sum of the stored audio: 5 bytes for RIFF1 and 6 for RIFF22.
    EXPECT_EQ(meta->size_bytes, 11u);
    EXPECT_EQ(meta->segments, (std::vector<std::string>{"vi_1_1-2.wav", "vi_1_1-3.wav"}));
    EXPECT_EQ(meta->slots.size(), 4u);
    EXPECT_EQ(cache.read_segment("vi_1_1-3.wav"), "RIFF22");
    EXPECT_EQ(mode_of(cache.dir() / "vi_1_1-3.wav"), 0600u);
    EXPECT_EQ(cache.add_segment_with_context("../x", "t", 1, "R", "m", std::nullopt, {}).error(),
              "bad clip id");
    for (const auto& e : fs::directory_iterator(cache.dir()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".tmp-"));
}

TEST_F(ClipStore, CompleteSegmentDeletesAudioAndFinallyTheClip) {
    ASSERT_TRUE(cache.add_segment_with_context("vi_2_1", "node:a", 1, "AAAA", "audio/wav",
                                               std::nullopt, {}));
    ASSERT_TRUE(cache.add_segment_with_context("vi_2_1", "node:a", 1, "BBBBBB", "audio/wav",
                                               std::nullopt, {}));
    // The first segment's 4 bytes leave the total of 10, so 6 remain. Its slot keeps number 0 but
    // trades the file name for the text.
    cache.complete_segment("vi_2_1", "vi_2_1-0.wav", "hello", "hello raw");
    auto meta = cache.get("vi_2_1");
    ASSERT_TRUE(meta);
    EXPECT_FALSE(exists("vi_2_1-0.wav"));
    EXPECT_EQ(meta->size_bytes, 6u);
    EXPECT_EQ(meta->slots[0], (ClipSlot{0, std::nullopt, "hello", "hello raw"}));
    // This was the last pending segment, so the clip goes away entirely, meta file included.
    cache.complete_segment("vi_2_1", "vi_2_1-1.wav", "there", "there");
    EXPECT_FALSE(cache.get("vi_2_1"));
    EXPECT_FALSE(exists("vi_2_1.json"));
    EXPECT_FALSE(exists("vi_2_1-1.wav"));
}

TEST_F(ClipStore, RecordPartialRetry) {
    // The result has two layers: the outer one is empty when the clip does not exist, the inner
    // one carries the error of a failed write.
    EXPECT_FALSE(cache.record_partial_retry("vi_none", {}, "e"));
    ASSERT_TRUE(cache.add_segment_with_context("vi_3_1", "node:a", 1, "AAAA", "audio/wav",
                                               std::nullopt, {}));
    // Slot 0 matches the pending audio and is replaced; slot 9 is unknown to the meta and is
    // added. Both lose their file name, since transcribed audio is no longer kept.
    auto updated = cache.record_partial_retry(
        "vi_3_1", {{0, "vi_3_1-0.wav", "t0", "r0"}, {9, "gone.wav", "t9", "r9"}}, "still failing");
    ASSERT_TRUE(updated && *updated);
    const auto& meta = **updated;
    // Unlike after complete_segment, the clip stays although nothing is pending, so the error text
    // and the finished slots remain readable.
    EXPECT_TRUE(meta.segments.empty());
    EXPECT_EQ(meta.size_bytes, 0u);
    EXPECT_EQ(meta.error, "still failing");
    EXPECT_EQ(meta.slots, (std::vector<ClipSlot>{{0, std::nullopt, "t0", "r0"},
                                                 {9, std::nullopt, "t9", "r9"}}));
    EXPECT_FALSE(exists("vi_3_1-0.wav"));
    EXPECT_EQ(cache.get("vi_3_1")->slots, meta.slots);
    cache.set_error("vi_3_1", "other");
    EXPECT_EQ(cache.get("vi_3_1")->error, "other");
}

TEST_F(ClipStore, ReadSegmentRefusesPaths) {
    // A segment must be a plain file name; anything that could lead out of the cache directory is
    // refused, as are the dot names and the empty one.
    for (std::string bad : {"../x.wav", "a/b.wav", "/x.wav", "..", ".", ""})
        EXPECT_FALSE(cache.read_segment(bad)) << bad;
    EXPECT_FALSE(cache.read_segment("missing.wav"));
}

TEST_F(ClipStore, PruneKeepsNewestWithinCountAndBytes) {
    // Each round stores clips of the given sizes (newest first), then one more segment into the
    // newest: 31 small clips, an oversized newest one, and sizes where only the third still fits.
    for (int round = 0; round < 3; ++round) {
        test_support::TempDir dir;
        ClipCache store(dir.path() / "s");
        std::vector<std::uint64_t> sizes;
        if (round == 0) sizes.assign(31, 100);
        if (round == 1) sizes = {13'000'000, 1, 1};
        if (round == 2) sizes = {8'000'000, 6'000'000, 4'000'000};
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            ClipMeta m;
            m.id = "vi_" + std::to_string(1000 - i) + "_1";
            m.created_at = 1000 - i;
            m.size_bytes = sizes[i] - (i == 0 ? 1 : 0);  // the stored segment adds one byte
            ASSERT_TRUE(store.put(m));
        }
        // The time 0 passed here does not age the clip: its stored creation time of 1000 is kept,
        // so it remains the newest.
        ASSERT_TRUE(store.add_segment_with_context("vi_1000_1", "t", 0, "x", "audio/wav",
                                                   std::nullopt, {}));
        std::vector<std::string> ids;
        for (const auto& m : store.list()) ids.push_back(m.id);
        SCOPED_TRACE(round);
        // The ids run from 1000 down to 970. With 30 clips kept, vi_970_1 is the one that goes.
        if (round == 0) {
            EXPECT_EQ(ids.size(), 30u);
            EXPECT_EQ(ids.back(), "vi_971_1");
        }
        // The newest clip is kept even when it alone uses up the byte budget, and then nothing
        // else fits.
        if (round == 1) {
            EXPECT_EQ(ids, (std::vector<std::string>{"vi_1000_1"}));
        }
        // 8 plus 6 million bytes is too much, so the second clip is skipped, but the walk goes on
        // and 8 plus 4 million still fits.
        if (round == 2) {
            EXPECT_EQ(ids, (std::vector<std::string>{"vi_1000_1", "vi_998_1"}));
        }
    }
}

// A writer that fails for names with the given ending, to reach the failure paths.
voice::ClipFileWriter failing_for(std::string suffix) {
    // The suffix is captured by value because the writer outlives this call. Other names go to the
    // real writer, so one kind of file can fail while the other is really written.
    return [suffix](const fs::path& dir, std::string_view name,
                    std::string_view bytes) -> std::expected<void, std::string> {
        if (name.ends_with(suffix)) return std::unexpected("disk full");
        return voice::write_private_atomic(dir, name, bytes);
    };
}

TEST_F(ClipStore, FailedMetaWriteKeepsAudioConsistent) {
    ASSERT_TRUE(cache.add_segment_with_context("vi_4_1", "node:a", 1, "AAAA", "audio/wav",
                                               std::nullopt, {}));
    ASSERT_TRUE(cache.add_segment_with_context("vi_4_1", "node:a", 1, "BBBB", "audio/wav",
                                               std::nullopt, {}));

    // Works on the same directory as the fixture's cache, so the working cache can read what a
    // failed write left behind.
    ClipCache failing(cache.dir(), failing_for(".json"));
    // The new audio is named by no meta: it must not stay behind.
    EXPECT_EQ(
        failing
            .add_segment_with_context("vi_4_1", "node:a", 1, "CCCC", "audio/wav", std::nullopt, {})
            .error(),
        "disk full");
    EXPECT_FALSE(exists("vi_4_1-2.wav"));
    // The meta still lists the segment as pending, so its audio stays for Retry.
    failing.complete_segment("vi_4_1", "vi_4_1-0.wav", "t", "t");
    EXPECT_TRUE(exists("vi_4_1-0.wav"));
    EXPECT_EQ(cache.get("vi_4_1")->segments.size(), 2u);
    EXPECT_EQ(failing.record_partial_retry("vi_4_1", {{1, "vi_4_1-1.wav", "t", "t"}}, "e")->error(),
              "disk full");
    EXPECT_TRUE(exists("vi_4_1-1.wav"));

    // Now the audio itself fails, so the meta must not change: numbers 0 and 1 are in use and the
    // next one is still 2.
    ClipCache wav_fails(cache.dir(), failing_for(".wav"));
    EXPECT_EQ(
        wav_fails
            .add_segment_with_context("vi_4_1", "node:a", 1, "DDDD", "audio/wav", std::nullopt, {})
            .error(),
        "disk full");
    EXPECT_EQ(cache.get("vi_4_1")->next_seq, 2u);
}

}  // namespace
