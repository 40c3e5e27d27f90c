// The pictures one start's first frame drew are drawn ahead by the next, before its window asks.

#include <gtest/gtest.h>

#include <QColor>
#include <QTemporaryDir>

#include <fontconfig/fontconfig.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/display_warmup.hpp"
#include "ui/image.hpp"
#include "ui/native.hpp"
#include "ui/text/font_matches.hpp"
#include "ui/svg/svg_raster.hpp"
#include "ui/text/text.hpp"

namespace {

// Checks the lists that one start leaves for the next: pictures drawn, font faces read, font
// questions asked and editor pictures kept. A test writes a list through a keep function or by
// hand, gives the file to the matching reader, then looks at caches, counters or returned entries.
// Caches and counters outlive a test, so colours, weights and pixel sizes are chosen not to
// collide, and counters are compared with a value taken just before. Lists damaged by hand show
// that reading stops at the first bad entry instead of skipping it.
std::string icon(const char* colour) {
    return std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path d='M4 4h16v16H4z' fill='") +
           colour + "'/></svg>";
}

// Reads in binary because the lists count bytes. A file that cannot be opened gives an empty
// string, so a list that was not written fails the content checks instead of stopping the test.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Tells a file left alone from one written again with the same bytes: writing in place moves the
// modification time, and renaming a new file over the old one changes the inode. Nanoseconds are
// compared since two writes in one test can fall within the same second.
struct FileIdentity {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileIdentity& o) const {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

// A failed stat marks the test as failed but still returns, with the zeroes `st` was filled with.
FileIdentity identity(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_mtim};
}

TEST(FirstPictures, TheListKeptAfterAFirstFrameNamesThePicturesItDrewOwnerOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path list = dir.filePath("cache/first-pictures").toStdString();
    const std::string drawn = icon("#a1b2c3");
    const std::string generated = icon("#a1b2c4");
    // The two texts differ in the last digit of the colour alone. The one drawn by render_svg_raw
    // must be listed, the one drawn by the other call must not.
    ASSERT_TRUE(ui::render_svg_raw(drawn));
    ASSERT_TRUE(ui::render_svg_trusted(generated));
    // The empty second argument stands for a start that read no list. The `cache` folder does not
    // exist yet, so the call has to make it as well.
    app::keep_first_pictures(list, {});
    const std::string kept = read_all(list);
    // An entry is the byte count, a newline, the text and a newline. An icon with a
    // seven-character colour is 106 bytes, so its entry begins with a line holding 106. A search
    // is used because pictures drawn by other tests in this process may be listed too.
    EXPECT_NE(kept.find(std::to_string(drawn.size()) + "\n" + drawn + "\n"), std::string::npos);
    EXPECT_EQ(kept.find(generated), std::string::npos);
    // Masking with `all`, 0777, drops the set-id and sticky bits, so the rest must be exactly
    // 0600.
    EXPECT_EQ(std::filesystem::status(list).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto entries = std::distance(std::filesystem::directory_iterator(list.parent_path()),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << "a temporary was left beside the list";
}

TEST(FirstPictures, AListTheSameAsTheOneReadAtStartIsLeftAsItWasAndAnotherReplacesIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path list = dir.filePath("first-pictures").toStdString();
    ASSERT_TRUE(ui::render_svg_raw(icon("#1a2b3c")));
    app::keep_first_pictures(list, {});
    const std::string read_at_start = read_all(list);
    const FileIdentity before = identity(list);

    // Nothing was drawn since, so the list to keep equals the text passed as read at start and the
    // write must be skipped.
    app::keep_first_pictures(list, read_at_start);
    EXPECT_TRUE(identity(list) == before) << "the same list was written again";
    EXPECT_EQ(read_all(list), read_at_start);

    const std::string added = icon("#1a2b3d");
    ASSERT_TRUE(ui::render_svg_raw(added));
    app::keep_first_pictures(list, read_at_start);
    EXPECT_FALSE(identity(list) == before);
    // The picture drawn last has to lead the list, ahead of the one that was there before.
    EXPECT_TRUE(read_all(list).starts_with(std::to_string(added.size()) + "\n" + added + "\n"));
}

TEST(FirstPictures, APictureOnTheListIsDrawnAheadAndNotAgainWhenTheWindowAsks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path list = dir.filePath("first-pictures").toStdString();
    const std::string listed = icon("#0a0b0c");
    // Listed with a length of 146, 40 more than its 106 bytes, while 107 bytes follow with the
    // newline.
    const std::string after_damage = icon("#0a0b0d");
    {
        std::ofstream file(list, std::ios::binary);
        file << listed.size() << '\n' << listed << '\n';
        // Cut short: claims more bytes than follow.
        file << after_damage.size() + 40 << '\n' << after_damage << '\n';
    }
    auto ahead = app::draw_first_pictures_ahead(list);
    // The cache and the counter are looked at after the join; before it the result would depend on
    // how far the drawing had come.
    ahead.drawing.join();
    // The text handed back is the whole file, damaged end included, not just the entries that were
    // drawn.
    EXPECT_EQ(ahead.as_read(), read_all(list));
    EXPECT_TRUE(ui::svg_data_cache().contains(listed));
    EXPECT_FALSE(ui::svg_data_cache().contains(after_damage));
    // Taken after the drawing ahead, so an unchanged count below means the window's request was
    // met from the cache.
    const std::size_t drawn = ui::svg_rasterisations();
    const auto picture = ui::render_svg_raw(listed);
    ASSERT_TRUE(picture && picture->image);
    EXPECT_EQ(ui::svg_rasterisations(), drawn) << "drawn again for the window";
    // The square covers units 4 to 20 of a 24-unit box. Pixel 24, 24 exists only in a raster more
    // than 24 pixels a side, so this checks the colour and that the picture was drawn larger than
    // its box.
    EXPECT_EQ(picture->image->qimage().pixelColor(24, 24), QColor("#0a0b0c"));

    // The damaged list read at start is replaced by a whole one.
    app::keep_first_pictures(list, ahead.as_read());
    // The text read at start still held the damaged entry, so it differs from the list made now
    // and the file is replaced.
    const std::string kept = read_all(list);
    EXPECT_NE(kept.find(listed), std::string::npos);
    EXPECT_EQ(kept.find(after_damage), std::string::npos);
}

TEST(FirstPictures, TheListReadAtStartHoldsNoMoreRoomThanItsBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path list = dir.filePath("first-pictures").toStdString();
    const std::string listed = icon("#0c0b0a");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // reader opens it.
    std::ofstream(list, std::ios::binary) << listed.size() << '\n' << listed << '\n';
    auto ahead = app::draw_first_pictures_ahead(list);
    ahead.drawing.join();
    // Kept for the whole session, to compare the list the first frame leaves with it.
    EXPECT_EQ(ahead.as_read(), read_all(list));
    // The list is 111 bytes: four for the length line, 106 for the icon and one newline. The
    // string may therefore hold room for fewer than 175, and a buffer reserved well past the text
    // would fail.
    EXPECT_LT(ahead.read.get().capacity(), read_all(list).size() + 64);
}

// Each list holds a good entry, a damaged one, then a good one: only the first is drawn.
TEST(FirstPictures, AListIsDrawnUpToItsDamage) {
    // `damaged` builds a whole entry, length line and ending included, from the icon's text;
    // `what` names the row when a check fails.
    struct Row {
        const char* what;
        std::string (*damaged)(const std::string& text);
    };
    // For a 106-byte icon the length lines read 106x, +106, nothing, 105, 106 and one over the
    // bound. With 105 the last character of the text stands where the newline is due; in the fifth
    // row a space does.
    const Row rows[] = {
        {"length with a letter", [](const std::string& t) { return std::to_string(t.size()) + "x\n" + t + "\n"; }},
        {"signed length", [](const std::string& t) { return "+" + std::to_string(t.size()) + "\n" + t + "\n"; }},
        {"no length", [](const std::string& t) { return "\n" + t + "\n"; }},
        {"length short of the text", [](const std::string& t) { return std::to_string(t.size() - 1) + "\n" + t + "\n"; }},
        {"no newline after the text", [](const std::string& t) { return std::to_string(t.size()) + "\n" + t + " "; }},
        {"over the bound", [](const std::string& t) { return std::to_string(app::kFirstPicturesBytes + 1) + "\n" + t + "\n"; }},
    };
    // Goes up by one a row, from 0x30 to 0x35. The cache lives on from row to row, so a repeated
    // text could be found there without having been read from this row's list.
    int colour = 0x30;
    for (const Row& row : rows) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::filesystem::path list = dir.filePath("first-pictures").toStdString();
        // Seven characters and the terminator fill each buffer exactly, as in #103010 for the
        // first row.
        char first[8], damaged[8], last[8];
        std::snprintf(first, sizeof first, "#10%02x10", colour);
        std::snprintf(damaged, sizeof damaged, "#20%02x20", colour);
        std::snprintf(last, sizeof last, "#30%02x30", colour++);
        const std::string good = icon(first), bad = icon(damaged), after = icon(last);
        std::ofstream(list, std::ios::binary)
            << good.size() << '\n' << good << '\n' << row.damaged(bad) << after.size() << '\n'
            << after << '\n';
        app::draw_first_pictures_ahead(list).drawing.join();
        EXPECT_TRUE(ui::svg_data_cache().contains(good)) << row.what;
        EXPECT_FALSE(ui::svg_data_cache().contains(bad)) << row.what;
        // A reader that skipped the bad entry and went on would have drawn this one.
        EXPECT_FALSE(ui::svg_data_cache().contains(after)) << row.what;
    }
}

TEST(FirstPictures, AMissingListDrawsNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::size_t drawn = ui::svg_rasterisations();
    // Without a file there is still a drawing to join and an empty text to compare with later.
    auto ahead = app::draw_first_pictures_ahead(dir.filePath("none").toStdString());
    ahead.drawing.join();
    EXPECT_EQ(ahead.as_read(), "");
    EXPECT_EQ(ui::svg_rasterisations(), drawn);
}

// The faces a line of text in `family` reads its glyph advances from, measured on a thread of its
// own, whose text caches start empty as a new start's do; and how many faces were opened from
// their files meanwhile.
struct Measured {
    std::vector<ui::FaceFile> faces;
    // A difference of the process's counter, so it holds as long as no other thread opens faces
    // meanwhile.
    std::uint64_t opened = 0;
};

Measured measure_on_a_new_thread(const std::string& family, int weight) {
    Measured out;
    std::thread([&] {
        const std::uint64_t before = ui::faces_opened_from_files();
        ui::TextStyle style;
        style.family = family;
        style.size = 15;
        style.weight = weight;
        ui::QtTextMeasurer measurer;
        (void)measurer.measure({{"Faces opened ahead", {}}}, style, ui::kInfinity);
        // Asked on the measuring thread itself, since the faces reported are those this thread
        // read.
        out.faces = ui::faces_opened_here();
        out.opened = ui::faces_opened_from_files() - before;
    }).join();
    return out;
}

TEST(FirstFaces, TheListKeptNamesTheFacesThisThreadReadOwnerOnlyAndIsLeftWhenTheSame) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path list = dir.filePath("cache/first-faces").toStdString();
    std::string kept;
    FileIdentity before;
    std::thread([&] {
        ui::TextStyle style;
        style.family = "DejaVu Sans";
        style.size = 13;
        ui::QtTextMeasurer measurer;
        (void)measurer.measure({{"kept", {}}}, style, ui::kInfinity);
        const std::vector<ui::FaceFile> read = ui::faces_opened_here();
        // A failed ASSERT inside the lambda leaves the lambda alone. The test then goes on with
        // `kept` empty, and the checks after the join fail too.
        ASSERT_FALSE(read.empty());
        app::keep_first_faces(list);
        kept = read_all(list);
        // A line is the face index, a tab, the file's path and a newline. With no newline in the
        // list, npos + 1 wraps to 0 and the empty string fails the comparison.
        EXPECT_EQ(kept.substr(0, kept.find('\n') + 1),
                  std::to_string(read[0].index) + "\t" + read[0].file + "\n");
        before = identity(list);
        // Unlike keep_first_pictures this takes no earlier text, yet a second call with the same
        // faces must leave inode and time as they were.
        app::keep_first_faces(list);
        EXPECT_TRUE(identity(list) == before) << "the same list was written again";
    }).join();
    EXPECT_NE(kept.find("DejaVuSans.ttf"), std::string::npos) << kept;
    EXPECT_EQ(std::filesystem::status(list).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Faces are opened ahead once a process, so this is the one test that opens them.
TEST(FirstFaces, TheFacesListedAreOpenedAheadUpToTheDamageAndTheTextTakesThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path list = dir.filePath("first-faces").toStdString();
    // What a first start's text read, in a face no other test here measures.
    const Measured first = measure_on_a_new_thread("DejaVu Sans", 700);
    ASSERT_FALSE(first.faces.empty());
    // Nothing has been opened ahead yet, so each face this text read had to come from its file.
    ASSERT_EQ(first.opened, first.faces.size());
    {
        std::ofstream file(list, std::ios::binary);
        for (const ui::FaceFile& face : first.faces) file << face.index << '\t' << face.file << '\n';
        // Damaged: no index, then a face that is not read past it.
        file << "\t/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n"
             << "0\t/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf\n";
    }
    const std::uint64_t before = ui::faces_opened_from_files();
    app::open_first_faces_ahead(list).join();
    // Two faces stand after the good lines, one without an index and one well formed; opening
    // either would push the difference above the number of good lines.
    EXPECT_EQ(ui::faces_opened_from_files() - before, first.faces.size())
        << "opened past the damage, or not every face listed";

    const Measured next = measure_on_a_new_thread("DejaVu Sans", 700);
    EXPECT_EQ(next.faces, first.faces);
    // The new thread reads the same faces while the counter stands still, so it took the ones
    // already open.
    EXPECT_EQ(next.opened, 0u) << "the text opened a face again that was open";
    // Taken once: another thread opens its own.
    EXPECT_EQ(measure_on_a_new_thread("DejaVu Sans", 700).opened, first.faces.size());
    ui::let_go_faces_ahead();
}

// A pattern as a font engine asks fontconfig with, of its own pixel size.
FcPattern* engine_pattern(double pixel_size) {
    // The caller owns the pattern and destroys it. Both substitutions come before a match, as
    // fontconfig requires, and the pixel size makes one question differ from another.
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcPatternAddDouble(p, FC_PIXEL_SIZE, pixel_size);
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    return p;
}

// A match asked on a thread of its own, with how many questions fontconfig itself answered.
std::uint64_t fontconfig_answers_for(double pixel_size) {
    // Made first: its substitutions are questions of their own.
    FcPattern* p = engine_pattern(pixel_size);
    const std::uint64_t before = ui::font_match_counts().asked_fontconfig;
    // A fresh thread keeps answers given to an earlier thread from standing in for the ones
    // matched ahead.
    std::thread([&] {
        FcResult result;
        FcPatternDestroy(FcFontMatch(nullptr, p, &result));
    }).join();
    // The thread borrows the pattern, so it is destroyed after the join. The match itself is a
    // pattern of its own, destroyed where it was asked for.
    FcPatternDestroy(p);
    return ui::font_match_counts().asked_fontconfig - before;
}

// Fonts are matched ahead once a process, so this is the one test that matches them.
TEST(FirstFontMatches, TheListKeptHoldsThisThreadsQuestionsOwnerOnlyAndIsMatchedUpToItsDamage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path list = dir.filePath("cache/first-font-matches").toStdString();
    std::string first_text, later_text;
    std::thread([&] {
        FcResult result;
        for (const double size : {31.0, 33.0}) {
            FcPattern* p = engine_pattern(size);
            (size == 31.0 ? first_text : later_text) = *ui::pattern_text(p);
            FcPatternDestroy(FcFontMatch(nullptr, p, &result));
            FcPatternDestroy(p);
        }
        app::keep_first_font_matches(list);
        const FileIdentity before = identity(list);
        app::keep_first_font_matches(list);
        EXPECT_TRUE(identity(list) == before) << "the same list was written again";
    }).join();
    const std::string kept = read_all(list);
    // An entry has a line with the word match before the byte count, then the text and a newline.
    const std::string first_entry =
        "match\n" + std::to_string(first_text.size()) + "\n" + first_text + "\n";
    EXPECT_NE(kept.find(first_entry), std::string::npos) << kept;
    EXPECT_EQ(std::filesystem::status(list).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The first question, then one whose length is wrong, then one not read past it.
    const std::filesystem::path damaged = dir.filePath("damaged").toStdString();
    {
        std::ofstream file(damaged, std::ios::binary);
        // Seven bytes too many take in the newline after the text and the six bytes of the next
        // match line. Enough bytes are there, but the one after them is a digit of the next length
        // and not a newline.
        file << first_entry << "match\n" << later_text.size() + 7 << "\n" << later_text << "\n"
             << "match\n" << later_text.size() << "\n" << later_text << "\n";
    }
    app::match_first_fonts_ahead(damaged).join();
    EXPECT_EQ(fontconfig_answers_for(31.0), 0u) << "the question listed first was asked again";
    // The third entry is the same question with its right length, so one answer from fontconfig
    // shows that reading did not pick up again after the damage.
    EXPECT_EQ(fontconfig_answers_for(33.0), 1u) << "matched past the damage";
    ui::let_go_font_matches_ahead();
    EXPECT_EQ(fontconfig_answers_for(31.0), 1u) << "answered after the answers were let go";
}


ui::EditorPicture editor_picture(std::string look, int width, int height, std::uint32_t seed) {
    // The seed sets both `under` and the pixels, so values taken from the wrong picture show up.
    ui::EditorPicture p{std::move(look), seed * 7919u, {}, width, height};
    // Opaque pixels that count upwards: for seed 1 and 3 by 2 they run from 0xff000083 to
    // 0xff000088. No two in a picture are equal, so a lost or shifted pixel is noticed.
    for (int i = 0; i < width * height; ++i) p.pixels.push_back(0xff000000u | (seed * 131u + std::uint32_t(i)));
    return p;
}

// The editors' pictures go to the next start as kept, owner-only, and come back up to the first
// entry that does not hold together.
TEST(FirstEditors, ThePicturesKeptComeBackAsTheyWereUpToTheDamage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path list = dir.filePath("cache/first-editors").toStdString();
    EXPECT_TRUE(app::read_first_editors(list).empty()) << "a missing list holds nothing";
    // The store is shared by the process. It is emptied here so that the list holds just the two
    // pictures below, and again at the end for the tests that follow.
    ui::editor_pictures() = ui::EditorPictures();
    // Keys holding what a line's look may: line breaks, digits and a sized text's own form.
    ui::editor_pictures().keep({editor_picture("line\n9\nYour name\n3x2 @1", 3, 2, 1),
                                editor_picture("line masked\n0\n\n40x1", 40, 1, 2)});
    app::keep_first_editors(list);
    EXPECT_EQ(std::filesystem::status(list).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto back = app::read_first_editors(list);
    ASSERT_EQ(back.size(), 2u);
    for (std::size_t i = 0; i < back.size(); ++i) {
        const ui::EditorPicture& kept = ui::editor_pictures().kept()[i];
        EXPECT_EQ(back[i].look, kept.look);
        EXPECT_EQ(back[i].under, kept.under);
        EXPECT_EQ(back[i].width, kept.width);
        EXPECT_EQ(back[i].height, kept.height);
        EXPECT_EQ(back[i].pixels, kept.pixels);
    }

    const std::string bytes = read_all(list);
    // The size line of the first picture is its fourth sized text's: "3x2".
    const std::size_t size_at = bytes.find("\n3x2\n");
    // The look of the first picture also has a line starting with 3x2, but a space follows it
    // there. Searching with a newline on both sides finds the size line instead.
    ASSERT_NE(size_at, std::string::npos);
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t pictures;
    };
    std::string wrong_size = bytes;
    // Claims nine pixels where six are stored. The replacement has the same five bytes, so nothing
    // after it moves.
    wrong_size.replace(size_at, 5, "\n3x3\n");
    // The count is the number of whole pictures before the damage. A wrong size in the first
    // picture gives 0, although the second one is untouched.
    const Case cases[] = {
        {"cut inside the second picture", bytes.substr(0, bytes.size() - 10), 1},
        {"a size its pixels do not fill", wrong_size, 0},
        {"not a list", "garbage", 0},
    };
    for (const Case& c : cases) {
        const std::filesystem::path damaged = dir.filePath("damaged").toStdString();
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(app::read_first_editors(damaged).size(), c.pictures) << c.what;
    }
    ui::editor_pictures() = ui::EditorPictures();
}

}  // namespace
