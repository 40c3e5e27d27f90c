/*
 * Pins how a name, a MIME type or a whole stat becomes a preview kind, and which entries count as
 * media. The name and type rules come first, then the stat form, which also weighs the kind in its
 * meta, and last the entry checks with the thumbnail key. Each test builds its own inputs from
 * literals, so no state passes between them and they can run in any order.
 */
#include "runtime/file_preview.hpp"

#include <gtest/gtest.h>

#include "table_rows.hpp"
#include "runtime/hox_entry.hpp"

namespace {

using runtime::PreviewKind;
using runtime_tests::entry_from;

TEST(FilePreview, TheMimeTypeDecidesUnlessItSaysNothingThenTheName) {
    struct KindCase {
        const char* name;
        const char* mime;
        PreviewKind kind;
    };
    // An empty type and application/octet-stream both leave the choice to the extension, which is
    // matched without regard to case, so photo.JPG is an image. In the dotted folder row the last
    // segment is "list", which has no extension and gives None.
    for (const KindCase& c : std::vector<KindCase>{
             {"/a/readme.md", "", PreviewKind::Markdown},
             {"/a/README.MD", "", PreviewKind::Markdown},
             {"/a/notes.txt", "", PreviewKind::Text},
             {"/a/budget.csv", "", PreviewKind::Text},
             {"/a/photo.JPG", "", PreviewKind::Image},
             {"/a/clip.mov", "", PreviewKind::Video},
             {"/a/archive.zip", "", PreviewKind::None},
             {"/a/noext", "", PreviewKind::None},
             // A type that names a kind wins over the name.
             {"/a/notes.txt", "text/markdown; charset=utf-8", PreviewKind::Markdown},
             {"/a/scan.bin", "image/png", PreviewKind::Image},
             {"/a/data", "application/json", PreviewKind::Text},
             {"/a/readme.md", "application/octet-stream", PreviewKind::Markdown},
             // Only the last segment is a name: a dotted folder says nothing.
             {"/photos.png/list", "", PreviewKind::None},
         }) {
        EXPECT_EQ(runtime::preview_kind(c.name, c.mime), c.kind) << c.name << " " << c.mime;
    }
}

TEST(FilePreview, FoldersAreNeverFilesAndStatsThatCannotTellAreNothing) {
    // Both results are dereferenced unchecked, so a literal passed here must be valid JSON and an
    // acceptable stat.
    auto stat = [](const char* text) {
        return *HoxStatInfo::from_json(*core::JsonValue::parse(text));
    };
    EXPECT_EQ(runtime::preview_kind(stat(R"({"path":"/a.md","meta":{"kind":"fs:file"}})")),
              PreviewKind::Markdown);
    // The name ends in .md, yet the folder check comes before the extension.
    EXPECT_EQ(
        runtime::preview_kind(stat(R"({"path":"/x.md","meta":{"kind":"fs:dir","isDirectory":true}})")),
        PreviewKind::None);
    // The same path gave Markdown above with kind fs:file; without meta the name alone is not
    // enough.
    EXPECT_EQ(runtime::preview_kind(stat(R"({"path":"/a.md"})")), PreviewKind::None);
    EXPECT_EQ(runtime::stat_size(stat(R"({"path":"/a","meta":{"kind":"fs:file","size":12}})")),
              12u);
    // A size written as text is not converted: "12" gives no size, not 12.
    EXPECT_EQ(runtime::stat_size(stat(R"({"path":"/a","meta":{"kind":"fs:file","size":"12"}})")),
              std::nullopt);
}

TEST(FilePreview, OnlyPicturesAndVideosAreMediaAndAPictureIsItsOwnThumbnail) {
    const HoxEntry photo = entry_from(R"({"id":"a.png","path":"/P/a.png","meta":{"kind":"fs:file"}})");
    // The path has no extension, so only mimeType can make this entry media.
    const HoxEntry clip =
        entry_from(R"({"id":"c","path":"/P/c","meta":{"kind":"fs:file","mimeType":"video/mp4"}})");
    const HoxEntry text = entry_from(R"({"id":"t.txt","path":"/P/t.txt","meta":{"kind":"fs:file"}})");
    // Named like a picture on purpose: only its meta keeps it out.
    const HoxEntry folder =
        entry_from(R"({"id":"x.png","path":"/P/x.png","meta":{"kind":"fs:dir","childrenCount":1}})");
    EXPECT_TRUE(runtime::is_media_entry(photo));
    EXPECT_TRUE(runtime::is_media_entry(clip));
    EXPECT_FALSE(runtime::is_media_entry(text));
    EXPECT_FALSE(runtime::is_media_entry(folder));

    // A null pointer means no thumbnail, so this must stop the test before the next line
    // dereferences it.
    ASSERT_NE(runtime::entry_thumbnail_key(photo), nullptr);
    EXPECT_EQ(*runtime::entry_thumbnail_key(photo), "/P/a.png");
    EXPECT_EQ(runtime::entry_thumbnail_key(text), nullptr);
    EXPECT_EQ(runtime::entry_thumbnail_key(clip), nullptr) << "a video is no picture";
    // A given thumbnail wins; a thumbUrl that is no text means none.
    const HoxEntry given = entry_from(
        R"({"id":"a.png","path":"/P/a.png","content":{"thumbUrl":"/t/a"},"meta":{"thumbUrl":"/m"}})");
    // Both content and meta carry a thumbUrl here; content is read first, and the path is not
    // used.
    EXPECT_EQ(*runtime::entry_thumbnail_key(given), "/t/a");
    const HoxEntry bad = entry_from(R"({"id":"a.png","path":"/P/a.png","meta":{"thumbUrl":3}})");
    EXPECT_EQ(runtime::entry_thumbnail_key(bad), nullptr);
}

}  // namespace
