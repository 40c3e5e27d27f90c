/*
 * Pins down the rules of the clip record: which ids are accepted, how a number is read from an
 * audio file name, and the exact JSON a record is written as. The sample from example() goes out
 * through write_clip_meta and back through read_clip_meta, and both directions are compared. The
 * other cases feed the reader hand-written JSON, first texts it must refuse, then texts whose
 * slots and next number it must fill in.
 */
#include "voice/clip_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using voice::ClipMeta;
using voice::ClipSlot;

TEST(ClipId, Rule) {
    EXPECT_TRUE(voice::is_valid_clip_id(std::string(80, 'a')));
    EXPECT_TRUE(voice::is_valid_clip_id("vi_1700000000000_3"));
    // Here 81 characters is one over the limit; then come empty, a dot, a slash, non-ASCII bytes
    // and a space. The literal is split because a hex escape would otherwise swallow the digit 1
    // after it.
    for (std::string bad :
         {std::string(81, 'a'), std::string(), std::string("vi.1"), std::string("vi/1"),
          std::string("\xc3\xbc"
                      "1"),
          std::string("vi 1")})
        EXPECT_FALSE(voice::is_valid_clip_id(bad)) << bad;
}

TEST(ParseWavSeq, Names) {
    // The number follows the last hyphen, so vi_1_2-7.wav gives 7, and a leading plus is
    // tolerated. 18446744073709551615 is the largest 64-bit value; one more gives nothing instead
    // of wrapping.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> rows = {
        {"vi_1_2-7.wav", 7},
        {"a-b-12.wav", 12},
        {"a--5.wav", 5},
        {"a-+5.wav", 5},
        {"a-18446744073709551615.wav", 18446744073709551615ull},
        {"a-.wav", std::nullopt},
        {"a-+.wav", std::nullopt},
        {"a5.wav", std::nullopt},
        {"a-5.WAV", std::nullopt},
        {"a-5.wav.tmp", std::nullopt},
        {"a-18446744073709551616.wav", std::nullopt},
        {"a-1x.wav", std::nullopt},
    };
    for (const auto& [name, seq] : rows) EXPECT_EQ(voice::parse_wav_seq(name), seq) << name;
}

ClipMeta example() {
    ClipMeta m;
    m.id = "vi_1700000000000_1";
    m.created_at = 1700000000000;
    m.mime_type = "audio/wav";
    m.size_bytes = 2774;
    m.segments = {"vi_1700000000000_1-1.wav"};
    m.next_seq = 2;
    // Slot 0 is finished and holds text without audio; slot 1 is pending, so it names its file and
    // has no text.
    m.slots = {ClipSlot{0, std::nullopt, "hello \"you\"", "hello you"},
               ClipSlot{1, "vi_1700000000000_1-1.wav", std::nullopt, std::nullopt}};
    m.target = "chat:main:c1";
    return m;
}

TEST(ClipMetaFormat, GoldenLineReadsBackEqual) {
    // The text must match byte for byte, so key order counts. Absent optionals leave out their
    // key, while an empty transcript or error is still written.
    const std::string golden =
        R"({"id":"vi_1700000000000_1","createdAt":1700000000000,"mimeType":"audio/wav",)"
        R"("sizeBytes":2774,"segments":["vi_1700000000000_1-1.wav"],"nextSeq":2,)"
        R"("slots":[{"seq":0,"text":"hello \"you\"","rawText":"hello you"},)"
        R"({"seq":1,"wav":"vi_1700000000000_1-1.wav"}],"transcript":"","target":"chat:main:c1","error":""})";
    EXPECT_EQ(voice::write_clip_meta(example()), golden);
    EXPECT_EQ(voice::read_clip_meta(golden), example());

    ClipMeta bare;
    bare.id = "x";
    EXPECT_EQ(voice::write_clip_meta(bare),
              R"({"id":"x","createdAt":0,"mimeType":"","sizeBytes":0,"segments":[],"nextSeq":0,)"
              R"("transcript":"","target":"","error":""})");
    bare.base_prefix = "before ";
    EXPECT_EQ(voice::read_clip_meta(voice::write_clip_meta(bare)), bare);
}

TEST(ClipMetaFormat, ReaderRefusals) {
    // One bad value makes the whole record unreadable: 1.0 and 1e3 do not pass as integers, a
    // repeated key is refused, and so is text after the closing brace.
    const std::vector<std::string> unreadable = {
        R"({"id":"a","createdAt":1,"mimeType":"m"})",
        R"({"id":"a","createdAt":1,"mimeType":"m","sizeBytes":1,"transcript":null})",
        R"({"id":"a","id":"b","createdAt":1,"mimeType":"m","sizeBytes":1})",
        R"({"id":"a","createdAt":-1,"mimeType":"m","sizeBytes":1})",
        R"({"id":"a","createdAt":1.0,"mimeType":"m","sizeBytes":1})",
        R"({"id":"a","createdAt":1e3,"mimeType":"m","sizeBytes":1})",
        R"({"id":"a","createdAt":18446744073709551616,"mimeType":"m","sizeBytes":1})",
        R"({"id":"a","createdAt":1,"mimeType":"m","sizeBytes":1,"slots":[{"wav":"x"}]})",
        R"({"id":"a","createdAt":1,"mimeType":"m","sizeBytes":1,"segments":[null]})",
        R"({"id":"a","createdAt":1,"mimeType":"m","sizeBytes":1} x)",
        R"(["a",1,"m"])",
        R"("a")",
        "",
    };
    for (const auto& text : unreadable) EXPECT_FALSE(voice::read_clip_meta(text)) << text;
}

TEST(ClipMetaFormat, ReaderDefaultsAndNormalisation) {
    auto extra = voice::read_clip_meta(
        R"({"id":"a","createdAt":1,"mimeType":"m","sizeBytes":1,"color":{"x":[1]},"basePrefix":null})");
    ASSERT_TRUE(extra);
    EXPECT_FALSE(extra->base_prefix);
    EXPECT_EQ(voice::write_clip_meta(*extra).find("color"), std::string::npos);

    // Without slots, the reader builds one for each segment: x-3.wav takes 3 from its name, y.wav
    // has no number and takes its list position 1. The next number is one past the highest, 3 + 1
    // = 4.
    auto rebuilt = voice::read_clip_meta(
        R"({"id":"a","createdAt":1,"mimeType":"m","sizeBytes":1,"segments":["x-3.wav","y.wav"]})");
    ASSERT_TRUE(rebuilt);
    ASSERT_EQ(rebuilt->slots.size(), 2u);
    EXPECT_EQ(rebuilt->slots[0], (ClipSlot{3, "x-3.wav", std::nullopt, std::nullopt}));
    EXPECT_EQ(rebuilt->slots[1], (ClipSlot{1, "y.wav", std::nullopt, std::nullopt}));
    EXPECT_EQ(rebuilt->next_seq, 4u);

    // A stored nextSeq of 2 would collide with slot 7 later on, so it is raised to 8. A larger
    // stored value, such as 9 below, is kept.
    auto by_slot = voice::read_clip_meta(
        R"({"id":"a","createdAt":1,"mimeType":"m","sizeBytes":1,"nextSeq":2,"slots":[{"seq":7,"text":null}]})");
    ASSERT_TRUE(by_slot);
    EXPECT_EQ(by_slot->next_seq, 8u);
    auto kept = voice::read_clip_meta(
        R"({"id":"a","createdAt":1,"mimeType":"m","sizeBytes":1,"nextSeq":9,"segments":["p.wav","q.wav"]})");
    EXPECT_EQ(kept->next_seq, 9u);
    // One past the largest value would wrap to 0, so the result stays at the maximum.
    auto saturated = voice::read_clip_meta(
        R"({"id":"a","createdAt":1,"mimeType":"m","sizeBytes":1,"slots":[{"seq":18446744073709551615}]})");
    EXPECT_EQ(saturated->next_seq, 18446744073709551615ull);

    // The array form gives values by position. The slot's own seq 4 wins over the 2 in its file
    // name, and the next number follows from it as 5.
    auto array_form = voice::read_clip_meta(R"(["a",1,"m",5,["z-2.wav"],null,[[4,"z-2.wav"]]])");
    ASSERT_TRUE(array_form);
    EXPECT_EQ(array_form->size_bytes, 5u);
    EXPECT_EQ(array_form->slots,
              (std::vector<ClipSlot>{{4, "z-2.wav", std::nullopt, std::nullopt}}));
    EXPECT_EQ(array_form->next_seq, 5u);
}

}  // namespace
