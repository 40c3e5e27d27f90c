#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_MULTIPLE_MASTERS_H
#include <gtest/gtest.h>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "ui/text/font_files.hpp"
#include "ui/measuring_threads.hpp"
#include "ui/text/text.hpp"
#include "ui/surface/window.hpp"

namespace {

TEST(Fonts, PageFamiliesMapToInstalledFamilies) {
    struct Case {
        const char* css;
        const char* family;
    } cases[] = {
        {"", "Noto Sans"},
        {"Inter, system-ui, sans-serif", "Noto Sans"},
        {"'SF Pro Text', -apple-system", "Noto Sans"},
        {"ui-monospace, SFMono-Regular, Menlo", "DejaVu Sans Mono"},
        {"\"JetBrains Mono\"", "DejaVu Sans Mono"},
        {"Georgia, serif", "Noto Serif"},
        {"DejaVu Sans", "DejaVu Sans"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::map_font_family(c.css).toStdString(), c.family) << c.css;
    ui::TextStyle mono;
    mono.family = "monospace";
    EXPECT_EQ(QFontInfo(ui::font_for(mono)).family().toStdString(),
              "DejaVu Sans Mono");  // installed
}

// A family installed nowhere (the themes name another system's faces) is named as the face Qt's
// own search for it ends on: every picture must stay as that search draws it.
TEST(Fonts, AFamilyInstalledNowhereDrawsAsQtsOwnSearchForItWould) {
    const QString text = QStringLiteral("Wide 页面 text");
    auto drawn = [&](const QFont& font) {
        QImage image(360, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(4, 44), text);
        return image;
    };
    for (const char* family : {".AppleSystemUIFont", "Hiragino Sans GB", "No Such Family Anywhere"}) {
        EXPECT_EQ(ui::map_font_family(family).toStdString(), "Noto Sans CJK SC") << family;
        for (int weight : {400, 600, 700})
            for (float size : {12.5f, 14.5f, 32.f}) {
                ui::TextStyle style;
                style.family = family;
                style.weight = weight;
                style.size = size;
                const QFont mapped = ui::font_for(style);
                QFont searched = mapped;
                QStringList families = ui::font_families(style);
                families.front() = QString::fromUtf8(family);
                searched.setFamilies(families);
                const auto where = std::string(family) + " " + std::to_string(weight) + " " +
                                   std::to_string(size);
                EXPECT_EQ(QFontInfo(mapped).family().toStdString(),
                          QFontInfo(searched).family().toStdString()) << where;
                EXPECT_EQ(QFontInfo(mapped).styleName().toStdString(),
                          QFontInfo(searched).styleName().toStdString()) << where;
                EXPECT_EQ(QFontMetricsF(mapped).horizontalAdvance(text),
                          QFontMetricsF(searched).horizontalAdvance(text)) << where;
                EXPECT_EQ(QFontMetricsF(mapped).ascent(), QFontMetricsF(searched).ascent()) << where;
                EXPECT_TRUE(drawn(mapped) == drawn(searched)) << where;
            }
    }
}

// Text is shaped with the weight of the face its weight lands on, so that weights landing on one
// face share one font engine: the glyphs, their faces and places must be the weight's own.
TEST(Fonts, AWeightShapesAsTheWeightOfTheFaceItLandsOn) {
    // The sans face here has Regular and Bold only.
    const struct {
        int asked, landed;
    } rows[] = {{400, 400}, {500, 400}, {600, 700}, {700, 700}, {900, 700}};
    for (const auto& row : rows) {
        ui::TextStyle style;
        style.weight = row.asked;
        EXPECT_EQ(ui::landing_weight(style), row.landed) << row.asked;
    }
    const QString text = QStringLiteral("Wide 页面 text 😀 AVA");
    struct Glyph {
        QString face;
        quint32 index;
        QPointF at;
        bool operator==(const Glyph&) const = default;
    };
    auto shaped = [&](const ui::TextStyle& style) {
        QTextLayout layout(text, ui::font_for(style));
        layout.beginLayout();
        layout.createLine().setLineWidth(1e6);
        layout.endLayout();
        std::vector<Glyph> glyphs;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QString face = run.rawFont().familyName() + "/" + run.rawFont().styleName();
            for (qsizetype i = 0; i < run.glyphIndexes().size(); ++i)
                glyphs.push_back({face, run.glyphIndexes()[i], run.positions()[i]});
        }
        // Qt lists a line's runs in no fixed order.
        std::ranges::sort(glyphs, [](const Glyph& a, const Glyph& b) {
            return std::tuple(a.at.x(), a.face, a.index) < std::tuple(b.at.x(), b.face, b.index);
        });
        return glyphs;
    };
    // Droid Sans Fallback has a Regular face only, which Qt emboldens for a bold weight: shaping
    // it at 400 would lose that, and the list's CJK face, which has a Bold, keeps the weight.
    ui::TextStyle regular_only;
    regular_only.family = "Droid Sans Fallback";
    regular_only.weight = 700;
    EXPECT_EQ(ui::landing_weight(regular_only), 700);
    for (const char* family :
         {"", "serif", "monospace", "Hiragino Sans GB", "Droid Sans Fallback"})
        for (bool italic : {false, true})
            for (int weight = 100; weight <= 900; weight += 50) {
                ui::TextStyle asked;
                asked.family = family;
                asked.italic = italic;
                asked.weight = weight;
                asked.size = 64;
                ui::TextStyle landed = asked;
                landed.weight = ui::landing_weight(asked);
                EXPECT_TRUE(shaped(asked) == shaped(landed))
                    << family << " " << weight << (italic ? " italic" : "") << " as "
                    << landed.weight;
            }
}

// FreeType's own advance of each glyph at a whole-pixel size, unhinted (what a browser lays text
// out with), with a variable face's weight set: the reference the advances are checked against.
class FreeTypeAdvances {
public:
    explicit FreeTypeAdvances(const std::string& file, int index = 0) {
        EXPECT_EQ(FT_Init_FreeType(&lib_), 0);
        EXPECT_EQ(FT_New_Face(lib_, file.c_str(), index, &face_), 0) << file;
    }
    ~FreeTypeAdvances() {
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    FT_Face face() const { return face_; }
    void set_weight(int weight) {
        FT_MM_Var* mm = nullptr;
        ASSERT_EQ(FT_Get_MM_Var(face_, &mm), 0);
        std::vector<FT_Fixed> coords;
        for (FT_UInt a = 0; a < mm->num_axis; ++a)
            coords.push_back(mm->axis[a].tag == FT_MAKE_TAG('w', 'g', 'h', 't')
                                 ? FT_Fixed(weight) << 16
                                 : mm->axis[a].def);
        FT_Done_MM_Var(lib_, mm);
        ASSERT_EQ(FT_Set_Var_Design_Coordinates(face_, FT_UInt(coords.size()), coords.data()), 0);
    }
    double at(quint32 glyph, int pixels) {
        EXPECT_EQ(FT_Set_Pixel_Sizes(face_, 0, FT_UInt(pixels)), 0);
        FT_Fixed advance = 0;
        EXPECT_EQ(FT_Get_Advance(face_, glyph, FT_LOAD_NO_HINTING, &advance), 0);
        return double(advance) / 65536;
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

// The file and face fontconfig picks for a family, found apart from the code under test.
std::pair<std::string, int> font_file_of(const char* family) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    std::pair<std::string, int> out;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        out.first = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &out.second);
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return out;
}

QRawFont raw_font_of(const QString& family, int weight, int pixels) {
    QFont font(family);
    font.setWeight(QFont::Weight(weight));
    font.setPixelSize(pixels);
    return QRawFont::fromFont(font);
}

// A face without variations advances as its metrics table says, scaled with FreeType's rounding:
// TrueType and CFF outlines (one face of a collection), at sizes whose scale rounds up and down.
TEST(GlyphAdvances, AStaticFaceAdvancesAsFreeTypeScalesItsMetrics) {
    const struct {
        const char* family;
        const char* text;
    } faces[] = {
        {"Noto Sans", "Wide AVA fi 0.9"},
        {"DejaVu Sans Mono", "Wide {x}"},
        {"Noto Serif", "Wayfarer"},
        {"Noto Sans CJK SC", "页面文字 Wa"},
    };
    for (const auto& f : faces) {
        const auto [file, index] = font_file_of(f.family);
        FreeTypeAdvances reference(file, index);
        ASSERT_TRUE(reference.face());
        ASSERT_FALSE(FT_HAS_MULTIPLE_MASTERS(reference.face())) << f.family;
        for (int pixels : {9, 13, 16, 29, 64}) {
            const QRawFont raw = raw_font_of(QString::fromUtf8(f.family), 400, pixels);
            ASSERT_EQ(raw.familyName().toStdString(), reference.face()->family_name);
            ASSERT_EQ(raw.styleName().toStdString(), reference.face()->style_name);
            for (quint32 glyph : raw.glyphIndexesForString(QString::fromUtf8(f.text))) {
                const auto advance = ui::browser_glyph_advance(raw, glyph, float(pixels));
                ASSERT_TRUE(advance) << f.family;
                EXPECT_EQ(*advance, reference.at(glyph, pixels))
                    << f.family << " glyph " << glyph << " at " << pixels;
            }
        }
    }
    // Colour emoji are bitmaps, whose units scale nothing.
    const QRawFont emoji = raw_font_of(QStringLiteral("Noto Color Emoji"), 400, 16);
    ASSERT_EQ(emoji.familyName().toStdString(), "Noto Color Emoji");
    const quint32 smile = emoji.glyphIndexesForString(QStringLiteral("😀")).value(0);
    ASSERT_NE(smile, 0u);
    EXPECT_FALSE(ui::browser_glyph_advance(emoji, smile, 16));
}

// A variable face (weights 200 to 800 by its axis, mapped through its `avar`, advances varied by
// its `HVAR`) advances at each weight as FreeType does at that weight's coordinates, and text set
// in it measures as wide as those advances make it.
TEST(VariableFaceAdvances, AWeightAdvancesAtItsOwnCoordinates) {
    const std::string file =
        std::string(KEL_REPO_ROOT) + "/runtimes/desktop/tests/fonts/karla-variable.ttf";
    ASSERT_GE(QFontDatabase::addApplicationFont(QString::fromStdString(file)), 0);
    const QString text = QStringLiteral("Wampum");
    FreeTypeAdvances reference(file);
    ASSERT_TRUE(reference.face());
    auto sum = [&](int weight, int pixels) {
        const QRawFont raw = raw_font_of(QStringLiteral("Karla"), weight, pixels);
        double own = 0, freetype = 0;
        reference.set_weight(std::clamp(weight, 200, 800));
        for (quint32 glyph : raw.glyphIndexesForString(text)) {
            const auto advance = ui::browser_glyph_advance(raw, glyph, float(pixels));
            EXPECT_TRUE(advance);
            own += advance.value_or(0);
            freetype += reference.at(glyph, pixels);
        }
        EXPECT_EQ(own, freetype) << weight << " at " << pixels;
        return own;
    };
    for (int pixels : {13, 16, 40}) {
        const double light = sum(300, pixels), regular = sum(400, pixels), bold = sum(700, pixels);
        EXPECT_LT(light, regular) << pixels;
        EXPECT_LT(regular, bold) << pixels;
        // Past the axis the weight stops at its end.
        EXPECT_EQ(sum(900, pixels), sum(800, pixels)) << pixels;
    }
    ui::QtTextMeasurer m;
    auto width = [&](int weight) {
        ui::TextStyle style;
        style.family = "Karla";
        style.size = 16;
        style.weight = weight;
        return double(m.measure({{text.toStdString(), {}}}, style, ui::kInfinity).width);
    };
    // Qt shapes every weight with the face's default outlines, so the kerning is the same at both
    // and the widths differ by the advances alone (to the 64th a width is kept to).
    EXPECT_NEAR(width(700) - width(300), sum(700, 16) - sum(300, 16), 1.0 / 32);
    EXPECT_GT(width(700) - width(300), 1);
}

// Texts at many sizes and weights leave each face they were measured in with the one FreeType
// size it opened with, not one per size and weight for the rest of the session.
TEST(VariableFaceAdvances, AFaceKeepsOneSizeWhateverSizesTextsWereMeasuredAt) {
    const std::string file =
        std::string(KEL_REPO_ROOT) + "/runtimes/desktop/tests/fonts/karla-variable.ttf";
    ASSERT_GE(QFontDatabase::addApplicationFont(QString::fromStdString(file)), 0);
    // A thread of its own: what it keeps is its own, counted from nothing.
    ui::KeptText kept;
    double first = 0, again = 0;
    std::thread([&] {
        ui::QtTextMeasurer m;
        auto width = [&](const std::string& family, int size, int weight) {
            ui::TextStyle style;
            style.family = family;
            style.size = float(size);
            style.weight = weight;
            return double(m.measure({{"Wampum 123", {}}}, style, ui::kInfinity).width);
        };
        first = width("Karla", 13, 400);
        for (int size = 8; size <= 40; ++size)
            for (int weight : {300, 700}) {
                width("Karla", size, weight);
                width("sans-serif", size, weight);
            }
        m.clear();
        again = width("Karla", 13, 400);
        kept = ui::kept_text();
    }).join();
    EXPECT_EQ(again, first) << "a size asked again after others measures the same";
    ASSERT_GE(kept.faces, 2u);
    EXPECT_EQ(kept.face_sizes, kept.faces);
}

// How many mappings of `file` the process holds now.
int mappings_of(const std::string& file) {
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with(" " + file)) ++n;
    return n;
}

// A face Qt draws with on two threads and reads on each for its advances is one mapping of its
// file, not one per engine and advance face: a CJK face's tables were held twice and more.
TEST(FontFiles, AFaceDrawnAndMeasuredOnTwoThreadsIsMappedOnce) {
    const auto [file, index] = font_file_of("Noto Sans CJK SC");
    ASSERT_FALSE(file.empty());
    auto draw_and_measure = [] {
        QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(16);
        p.setFont(font);
        p.drawText(QPointF(2, 30), QStringLiteral("页面文字"));
        const QRawFont raw = raw_font_of(QStringLiteral("Noto Sans CJK SC"), 400, 16);
        const quint32 glyph = raw.glyphIndexesForString(QStringLiteral("页")).value(0);
        EXPECT_NE(glyph, 0u);
        return ui::browser_glyph_advance(raw, glyph, 16);
    };
    const auto here = draw_and_measure();
    ASSERT_TRUE(here);
    int while_both = 0;
    std::optional<double> there;
    std::thread([&] {
        there = draw_and_measure();
        while_both = mappings_of(file);
    }).join();
    EXPECT_EQ(there, here);
    EXPECT_EQ(while_both, 1) << file;
    EXPECT_EQ(mappings_of(file), 1) << file;
}

// A font file is mapped while a face reads it and let go with its last face; a file that cannot
// be opened or is no font fails as FreeType says, leaving nothing mapped.
TEST(FontFiles, AFileIsMappedWhileAFaceReadsItAndNoLonger) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kel-font-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string font = (dir / "karla.ttf").string(), text = (dir / "notes.ttf").string();
    std::filesystem::copy_file(
        std::string(KEL_REPO_ROOT) + "/runtimes/desktop/tests/fonts/karla-variable.ttf", font,
        std::filesystem::copy_options::overwrite_existing);
    std::ofstream(text) << "not a font\n";
    FT_Library one = nullptr, two = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&one), 0);
    ASSERT_EQ(FT_Init_FreeType(&two), 0);
    const ui::MappedFontFiles before = ui::mapped_font_files();
    FT_Face a = nullptr, b = nullptr;
    ASSERT_EQ(FT_New_Face(one, font.c_str(), 0, &a), 0);
    ASSERT_EQ(FT_New_Face(two, font.c_str(), 0, &b), 0);
    EXPECT_EQ(mappings_of(font), 1);
    EXPECT_EQ(ui::mapped_font_files().files, before.files + 1);
    EXPECT_EQ(ui::mapped_font_files().faces, before.faces + 2);
    for (FT_Face face : {a, b}) {
        EXPECT_STREQ(face->family_name, "Karla");
        EXPECT_NE(FT_Get_Char_Index(face, 'W'), 0u);
        FT_Fixed advance = 0;
        EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, 16), 0);
        EXPECT_EQ(FT_Get_Advance(face, FT_Get_Char_Index(face, 'W'), FT_LOAD_NO_HINTING, &advance),
                  0);
        EXPECT_GT(advance, 0);
    }
    FT_Done_Face(a);
    EXPECT_EQ(mappings_of(font), 1) << "the other face still reads it";
    FT_Done_Face(b);
    EXPECT_EQ(mappings_of(font), 0);
    const struct {
        std::string file;
        FT_Error error;
    } failures[] = {{(dir / "missing.ttf").string(), FT_Err_Cannot_Open_Resource},
                    {text, FT_Err_Unknown_File_Format}};
    for (const auto& f : failures) {
        FT_Face face = nullptr;
        EXPECT_EQ(FT_New_Face(one, f.file.c_str(), 0, &face), f.error) << f.file;
        EXPECT_EQ(face, nullptr);
        EXPECT_EQ(mappings_of(f.file), 0) << f.file;
    }
    EXPECT_EQ(ui::mapped_font_files().files, before.files);
    EXPECT_EQ(ui::mapped_font_files().faces, before.faces);
    FT_Done_FreeType(one);
    FT_Done_FreeType(two);
    std::filesystem::remove_all(dir);
}

// A file held through a face stays mapped after the face closes, until the hold goes; a face
// read from memory has no mapping to hold.
TEST(FontFiles, AHeldFileStaysMappedAfterItsFacesClose) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kel-font-holds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string font = (dir / "karla.ttf").string();
    std::filesystem::copy_file(
        std::string(KEL_REPO_ROOT) + "/runtimes/desktop/tests/fonts/karla-variable.ttf", font,
        std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(font, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    const ui::MappedFontFiles before = ui::mapped_font_files();
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, font.c_str(), 0, &face), 0);
    auto held = ui::held_font_file(face);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(std::ranges::equal(*held, bytes));
    EXPECT_EQ(ui::mapped_font_files().holds, before.holds + 1);
    FT_Done_Face(face);
    EXPECT_EQ(mappings_of(font), 1) << "held";
    EXPECT_EQ(ui::mapped_font_files().faces, before.faces);
    EXPECT_EQ((*held)[0], bytes[0]);
    held.reset();
    EXPECT_EQ(mappings_of(font), 0);
    EXPECT_EQ(ui::mapped_font_files().files, before.files);
    EXPECT_EQ(ui::mapped_font_files().holds, before.holds);

    FT_Face from_memory = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &from_memory),
              0);
    EXPECT_EQ(ui::held_font_file(from_memory), nullptr);
    EXPECT_EQ(ui::held_font_file(nullptr), nullptr);
    FT_Done_Face(from_memory);
    FT_Done_FreeType(library);
    std::filesystem::remove_all(dir);
}

// The resident KiB of the process's mappings of `file` now.
long resident_kib_of(const std::string& file) {
    std::ifstream smaps("/proc/self/smaps");
    long kib = 0;
    bool in_file = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.empty()) continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' '))
            in_file = line.ends_with(" " + file);
        else if (in_file && line.starts_with("Rss:"))
            kib += std::atol(line.c_str() + 4);
    }
    return kib;
}

// A settled window lets go the pages its faces read of their files; the faces read on after it,
// their outlines coming back from the file.
TEST(FontFiles, ThePagesReadOfAFontFileGoAndComeBackAsAFaceReadsOn) {
    const auto [file, index] = font_file_of("Noto Sans CJK SC");
    ASSERT_FALSE(file.empty());
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, file.c_str(), index, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 16), 0);
    // Outlines spread over the file, so that many of its pages are read.
    auto outline_points = [&] {
        long points = 0;
        for (char32_t c = 0x4e00; c < 0x9fa5; c += 97) {
            EXPECT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_BITMAP), 0) << std::uint32_t(c);
            points += face->glyph->outline.n_points;
        }
        return points;
    };
    const long points = outline_points();
    EXPECT_GT(points, 0);
    const long read_kib = resident_kib_of(file);
    EXPECT_GT(read_kib, 256) << file;
    EXPECT_GE(ui::let_go_of_font_file_pages(), std::size_t(read_kib) * 1024);
    EXPECT_LT(resident_kib_of(file), read_kib / 8) << file;
    EXPECT_EQ(outline_points(), points);
    EXPECT_GT(resident_kib_of(file), read_kib / 2) << "read again from the file";
    EXPECT_EQ(mappings_of(file), 1);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST(Fonts, LineHeightFollowsTheStyle) {
    ui::TextStyle s;
    s.size = 20;
    s.line_height = {ui::LineHeightKind::Multiple, 1.5f};
    EXPECT_FLOAT_EQ(ui::line_height_px(s), 30);
    s.line_height = {ui::LineHeightKind::Px, 18};
    EXPECT_FLOAT_EQ(ui::line_height_px(s), 18);
}

TEST(TextMeasure, WrapsAtTheWidthAndCachesResults) {
    ui::QtTextMeasurer m;
    std::vector<ui::TextRun> runs{{"several words that wrap onto lines", {}}};
    ui::TextStyle s;
    ui::Size one_line = m.measure(runs, s, ui::kInfinity);
    ui::Size narrow = m.measure(runs, s, one_line.width / 2);
    ui::Size widest_word = m.measure(runs, s, 0);
    EXPECT_GT(narrow.height, one_line.height);
    EXPECT_LE(narrow.width, one_line.width / 2 + 0.5f);
    EXPECT_LT(widest_word.width, narrow.width);
    std::size_t cached = m.cache_size();
    m.measure(runs, s, ui::kInfinity);
    EXPECT_EQ(m.cache_size(), cached);
    s.nowrap = true;
    EXPECT_EQ(m.measure(runs, s, 10).height, one_line.height);
}

// A long page's rows are asked for again when it is rebuilt: all of them stay kept, not only the
// last few thousand.
TEST(TextMeasure, KeepsTheAnswersOfAHundredThousandRows) {
    ui::QtTextMeasurer m;
    std::vector<ui::TextRun> runs{{"a row of a long list", {}}};
    ui::TextStyle s;
    constexpr int kRows = 100000;
    // Distinct keys by width, all wider than the text: one shaping, each flow a single line.
    for (int i = 0; i < kRows; ++i) m.measure(runs, s, 1000 + float(i));
    ASSERT_EQ(m.cache_size(), std::size_t(kRows));
    for (int i = 0; i < kRows; i += 997) m.measure(runs, s, 1000 + float(i));
    EXPECT_EQ(m.cache_size(), std::size_t(kRows));
}

// Once a long page is left for a short one and the short one has settled, only the answers the
// short one asked for stay; they are still found, and the long page shown keeps all of its own.
TEST(TextMeasure, ALongPageLeftLeavesOnlyTheAnswersOfThePageShown) {
    ui::QtTextMeasurer m;
    std::vector<ui::TextRun> runs{{"a row of a long list", {}}};
    ui::TextStyle s;
    constexpr std::size_t kKept = ui::QtTextMeasurer::kKeptPastPageBytes;
    for (int i = 0; i < 100000; ++i) m.measure(runs, s, 1000 + float(i));
    ASSERT_GT(m.cache_bytes(), kKept);
    EXPECT_FALSE(m.keep_page_only(kKept)) << "the long page is the one shown";
    EXPECT_EQ(m.cache_size(), 100000u);

    m.begin_page();
    // The next page's fifty rows, ten of them met on the long page as well.
    auto width = [](int row) { return row < 10 ? 1000 + float(row) : 500000 + float(row); };
    std::vector<ui::Size> sizes;
    for (int row = 0; row < 50; ++row) sizes.push_back(m.measure(runs, s, width(row)));
    EXPECT_TRUE(m.keep_page_only(kKept));
    EXPECT_EQ(m.cache_size(), 50u);
    EXPECT_LT(m.cache_bytes(), 64u * 1024);
    for (int row = 0; row < 50; ++row) {
        EXPECT_EQ(m.measure(runs, s, width(row)).width, sizes[std::size_t(row)].width);
        EXPECT_EQ(m.cache_size(), 50u) << "row " << row << " was measured again";
    }
    EXPECT_FALSE(m.keep_page_only(kKept));
}

// Pages of ordinary length keep one another's answers, so a page visited again finds them.
TEST(TextMeasure, ShortPagesLeftKeepTheirAnswers) {
    ui::QtTextMeasurer m;
    std::vector<ui::TextRun> runs{{"a row of a short list", {}}};
    ui::TextStyle s;
    for (int i = 0; i < 300; ++i) m.measure(runs, s, 1000 + float(i));
    m.begin_page();
    for (int i = 0; i < 50; ++i) m.measure(runs, s, 5000 + float(i));
    EXPECT_FALSE(m.keep_page_only(ui::QtTextMeasurer::kKeptPastPageBytes));
    EXPECT_EQ(m.cache_size(), 350u);
}

namespace {

struct KeyCase {
    const char* name;
    std::vector<ui::TextRun> runs;
    ui::TextStyle style;
    float width;
};

// Texts that differ from the first in one field each that changes their size.
std::vector<KeyCase> key_cases() {
    ui::TextRefinement bold, big, serif, spaced, slanted;
    bold.weight = 800;
    big.size = 30;
    serif.family = "serif";
    spaced.letter_spacing = 4;
    slanted.italic = true;
    ui::TextStyle base;
    auto with = [&](auto change) {
        ui::TextStyle s = base;
        change(s);
        return s;
    };
    return {
        {"base", {{"Wide words wrap", {}}, {" here", bold}}, base, 60},
        {"run boundary", {{"Wide words wrap here", {}}, {"", bold}}, base, 60},
        {"run size", {{"Wide words wrap", big}, {" here", bold}}, base, 60},
        {"run family", {{"Wide words wrap", serif}, {" here", bold}}, base, 60},
        {"run spacing", {{"Wide words wrap", spaced}, {" here", bold}}, base, 60},
        {"run italic", {{"Wide words wrap", slanted}, {" here", bold}}, base, 60},
        {"run padding", {{"Wide words wrap", {}, {}, {}, {}, 4}, {" here", bold}}, base, 60},
        {"size",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) { s.size = 22; }),
         60},
        {"weight",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) { s.weight = 900; }),
         60},
        {"line height",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) {
             s.line_height = {ui::LineHeightKind::Px, 40};
         }),
         60},
        {"spacing",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) { s.letter_spacing = 2; }),
         60},
        {"nowrap",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) { s.nowrap = true; }),
         60},
        {"clamp",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) { s.line_clamp = 1; }),
         60},
        {"family",
         {{"Wide words wrap", {}}, {" here", bold}},
         with([](auto& s) { s.family = "monospace"; }),
         60},
        {"width", {{"Wide words wrap", {}}, {" here", bold}}, base, 200},
    };
}

}  // namespace

// A cached size is only ever the size of the same text in the same style: every field that moves
// a glyph takes part in the key, and so does where one run ends and the next begins. Keys are
// found by a hash two texts may share: a measurer whose keys all share one tells them apart too.
TEST(TextMeasure, CacheTellsApartEveryFieldThatChangesTheSize) {
    const std::vector<KeyCase> cases = key_cases();
    ui::QtTextMeasurer own, colliding([](std::string_view) { return std::uint64_t(7); });
    for (ui::QtTextMeasurer* shared : {&own, &colliding}) {
        const char* which = shared == &own ? "own hash: " : "colliding hash: ";
        for (const auto& c : cases) shared->measure(c.runs, c.style, c.width);
        for (const auto& c : cases) {
            ui::QtTextMeasurer fresh;
            EXPECT_EQ(shared->measure(c.runs, c.style, c.width),
                      fresh.measure(c.runs, c.style, c.width))
                << which << c.name;
        }
        // Each text measured again in runs of its own is found.
        for (const auto& c : cases) {
            const KeyCase again = c;
            shared->measure(again.runs, again.style, again.width);
        }
        EXPECT_EQ(shared->cache_size(), std::size(cases)) << which;
    }
}

// Browsers break lines only between words (and between ideographs): a word wider than the line
// overflows it whole rather than being cut into pieces.
TEST(TextMeasure, AWordWiderThanTheLineOverflowsWhole) {
    ui::QtTextMeasurer m;
    ui::TextStyle s;
    std::vector<ui::TextRun> word{{"Extraordinarily", {}}};
    ui::Size whole = m.measure(word, s, ui::kInfinity);
    ui::Size squeezed = m.measure(word, s, whole.width / 3);
    EXPECT_EQ(squeezed.height, whole.height);
    EXPECT_FLOAT_EQ(squeezed.width, whole.width);
    std::vector<ui::TextRun> words{{"ab Extraordinarily cd", {}}};
    EXPECT_EQ(m.measure(words, s, whole.width / 3).height, 3 * whole.height);
    std::vector<ui::TextRun> cjk{{"文字世界", {}}};
    ui::Size cjk_line = m.measure(cjk, s, ui::kInfinity);
    EXPECT_GT(m.measure(cjk, s, cjk_line.width / 2 + 1).height, cjk_line.height);
}

// Widths are the glyphs' advances, as in browsers: a last glyph that overhangs its advance ("f",
// "x") neither widens the text nor pushes its word to the next line.
TEST(TextMeasure, AnOverhangingLastGlyphCountsByItsAdvance) {
    ui::QtTextMeasurer m;
    ui::TextStyle s;
    auto measure = [&](const char* text, float width) { return m.measure({{text, {}}}, s, width); };
    auto w = [&](const char* text) { return measure(text, ui::kInfinity).width; };
    const float one_line = measure("o", ui::kInfinity).height;
    // The same glyphs in either order take the same room; a text is its glyphs side by side.
    EXPECT_NEAR(w("of"), w("fo"), 0.05f);
    EXPECT_NEAR(w("fx"), w("xf"), 0.05f);
    EXPECT_NEAR(w("fo"), w("f") + w("o"), 0.05f);
    // "quick of" fits a line exactly as wide as its advances: "quick o" and the advance of "f".
    const float advances = w("quick o") + w("fo") - w("o");
    EXPECT_EQ(measure("quick of", advances + 0.05f).height, one_line);
    EXPECT_EQ(measure("quick of", advances - 0.5f).height, 2 * one_line);
    for (const char* text : {"of", "box", "Hello staff", "text 文字 of"}) {
        ui::Size whole = measure(text, ui::kInfinity);
        EXPECT_EQ(measure(text, whole.width).height, whole.height) << text;
    }
}

// A run of ideographs is as wide as the browser has it: its ems, plus a 64th of a pixel at the
// sizes where the font's scale rounds up (12, 13 and 16 px for a 1000-unit em), which is enough
// to move it to the next line of a box exactly that many ems wide.
TEST(TextMeasure, IdeographsMeasureTheirEmsAsTheBrowserRoundsThem) {
    ui::QtTextMeasurer m;
    struct SizeCase {
        float size, width;
    } cases[] = {
        {12, 48 + 1.f / 64}, {13, 52 + 1.f / 64}, {14, 56}, {16, 64 + 1.f / 64}, {18, 72}, {24, 96},
    };
    for (const auto& c : cases) {
        ui::TextStyle s;
        s.size = c.size;
        EXPECT_EQ(m.measure({{"文字世界", {}}}, s, ui::kInfinity).width, c.width) << c.size;
    }
}

// Advances are the font's own units scaled to the size, not Qt's 64ths: a font of 2048 units an
// em scales exactly, so ten letters of the monospace font take ten times one letter's advance,
// with nothing added for rounding Qt does not do there.
TEST(TextMeasure, AdvancesComeFromTheFontsUnits) {
    ui::QtTextMeasurer m;
    ui::TextStyle s;
    s.family = "monospace";
    ui::TextStyle units = s;
    units.size = 2048;  // one pixel a unit
    const float advance = float(QFontMetricsF(ui::font_for(units)).horizontalAdvance(QChar('x')));
    ASSERT_EQ(QFontInfo(ui::font_for(units)).family(), "DejaVu Sans Mono");
    for (float size : {12.f, 16.f, 21.f}) {
        s.size = size;
        EXPECT_EQ(m.measure({{"xxxxxxxxxx", {}}}, s, ui::kInfinity).width,
                  std::ceil(10 * advance * size / 2048 * 64) / 64)
            << size;
    }
}

// A word written right to left is as wide as its letters' advances. The cursor's travel across
// such a word is nothing or negative: measured by it, Hebrew had no width and never wrapped.
TEST(TextMeasure, RightToLeftWordsTakeTheirAdvances) {
    ui::QtTextMeasurer m;
    ui::TextStyle s;
    const QString hebrew = QString::fromUtf8("שלום");
    const float word = m.measure({{hebrew.toStdString(), {}}}, s, ui::kInfinity).width;
    EXPECT_NEAR(word, QFontMetricsF(ui::font_for(s)).horizontalAdvance(hebrew), 0.1f);
    const float one_line = m.measure({{"שלום", {}}}, s, ui::kInfinity).height;
    EXPECT_EQ(m.measure({{"שלום עולם", {}}}, s, ui::kInfinity).height, one_line);
    EXPECT_EQ(m.measure({{"שלום עולם", {}}}, s, word + 1).height, 2 * one_line);
}

// Each face's advances are its own: weights and slants of one family, measured one after another,
// come within Qt's rounding of its own advances in that face (a 64th of a pixel a glyph, and the
// 64th the width is rounded up to).
TEST(TextMeasure, EachFaceOfAFamilyMeasuresByItsOwnAdvances) {
    ui::QtTextMeasurer m;
    const QString word = QStringLiteral("Wavering");
    for (const char* family : {"sans-serif", "serif"})
        for (int weight : {400, 700, 600})
            for (bool italic : {false, true}) {
                ui::TextStyle s;
                s.family = family;
                s.size = 20;
                s.weight = weight;
                s.italic = italic;
                EXPECT_NEAR(m.measure({{word.toStdString(), {}}}, s, ui::kInfinity).width,
                            QFontMetricsF(ui::font_for(s)).horizontalAdvance(word),
                            (word.size() + 1) / 64.0)
                    << family << " " << weight << " " << italic;
            }
}

// White space ending a line hangs, whichever font and size it is in: a line is as wide as the word
// before the space. One measurer goes through every case, so white space met in one font cannot
// stand in for another's.
TEST(TextMeasure, WhiteSpaceEndingALineHangsInEveryFont) {
    ui::QtTextMeasurer m;
    for (const char* family : {"sans-serif", "monospace", "serif"})
        for (float size : {13.f, 16.f, 30.f})
            for (const char* text : {"mm mm", "mm  mm", "文字 文字"}) {
                ui::TextStyle s;
                s.family = family;
                s.size = size;
                const QString first = QString::fromUtf8(text).section(' ', 0, 0);
                const ui::Size word = m.measure({{first.toStdString(), {}}}, s, ui::kInfinity);
                const ui::Size lines = m.measure({{text, {}}}, s, word.width + 1);
                EXPECT_EQ(lines.height, 2 * word.height) << family << " " << size << " " << text;
                EXPECT_EQ(lines.width, word.width) << family << " " << size << " " << text;
            }
}

TEST(Keys, QtKeysGetToolkitNames) {
    struct Case {
        int key;
        const char* text;
        const char* name;
    } cases[] = {{Qt::Key_Return, "\r", "enter"}, {Qt::Key_Escape, "", "escape"},
                 {Qt::Key_A, "A", "a"},           {Qt::Key_F5, "", "f5"},
                 {Qt::Key_Left, "", "left"},      {Qt::Key_Slash, "/", "/"}};
    for (const auto& c : cases)
        EXPECT_EQ(ui::key_name(c.key, QString::fromUtf8(c.text)), c.name) << c.name;
}

}  // namespace

namespace {

std::vector<ui::TextRun> one_run(std::string text) {
    std::vector<ui::TextRun> runs(1);
    runs[0].text = std::move(text);
    return runs;
}

TEST(TextLayouts, KeptUpToTheBoundWithTheRecentlyDrawnKept) {
    // Drawn on this thread only: the kept layouts are this thread's.
    QImage canvas(200, 40, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&canvas);
    const ui::TextStyle style;
    const ui::Rect box{0, 0, 200, 40};
    // One long paragraph drawn again and again between many short texts drawn once each.
    const std::string often(600, 'w');
    for (std::size_t i = 0; i < ui::kMaxLaidTexts * 2; ++i) {
        if (i % 100 == 0) ui::draw_text(p, one_run(often), style, box);
        ui::draw_text(p, one_run("t" + std::to_string(i)), style, box);
        ASSERT_LE(ui::kept_text().layouts, ui::kMaxLaidTexts) << i;
    }
    const ui::KeptText kept = ui::kept_text();
    EXPECT_EQ(kept.layouts, ui::kMaxLaidTexts);
    // The short texts hold at most six characters each: the long one is still kept.
    EXPECT_GE(kept.layout_characters, often.size());
    EXPECT_LT(kept.layout_characters, often.size() + 6 * ui::kMaxLaidTexts);
}

// A drop lets go the paragraphs no drawing asked for since the drop before: those of a view left
// go, those drawn since stay, and a paragraph drawn after it went is laid out and drawn the same.
TEST(TextLayouts, ADropLetsGoTheParagraphsNotDrawnSinceTheDropBefore) {
    QImage canvas(300, 40, QImage::Format_ARGB32_Premultiplied);
    const ui::TextStyle style;
    const ui::Rect box{0, 0, 300, 40};
    auto draw = [&](const std::string& text) {
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        ui::draw_text(p, one_run(text), style, box);
        p.end();
        return canvas.copy();
    };
    ui::drop_unasked_layouts();
    ui::drop_unasked_layouts();
    ASSERT_EQ(ui::kept_text().layouts, 0u);
    const QImage first = draw("Places you have been");
    draw("Cameras and lenses");
    ui::drop_unasked_layouts();
    EXPECT_EQ(ui::kept_text().layouts, 2u) << "both drawn since the drop before";
    draw("Cameras and lenses");
    ui::drop_unasked_layouts();
    EXPECT_EQ(ui::kept_text().layouts, 1u) << "the first was not drawn again";
    EXPECT_EQ(draw("Places you have been"), first);
    EXPECT_EQ(ui::kept_text().layouts, 2u);
}

}  // namespace

namespace {

// Texts a layout asks for, of every kind the measurer shapes differently: fallback fonts (CJK,
// colour emoji, Arabic), tabs, hard breaks, several runs with their own fonts and padding, words
// too wide for a line; in styles and at widths that wrap, clamp and break them.
std::vector<std::vector<ui::TextRun>> ahead_texts() {
    std::vector<std::vector<ui::TextRun>> texts = {
        {{"Row 17: the quick brown fox jumps over the lazy dog", {}}},
        {{"页面的文字，换行。测试「括号」与标点：一、二。", {}}},
        {{"Emoji 😀👍🏽 family 👨‍👩‍👧 flags 🇯🇵 and text after", {}}},
        {{"mixed 中文 and English, ١٢٣ عربي words", {}}},
        {{"tab\tseparated\tcolumns\tof text", {}}},
        {{"two lines\nof text, the second longer than the first", {}}},
        {{"supercalifragilisticexpialidocious-and-then-some-more-letters", {}}},
        {{"Several words of a paragraph long enough to wrap over a few lines at the narrower "
          "widths, with a comma, a full stop. And more words.",
          {}}},
    };
    std::vector<ui::TextRun> runs(3);
    runs[0].text = "Bold lead, ";
    runs[0].style.weight = 700;
    runs[1].text = "code()";
    runs[1].style.family = std::string("monospace");
    runs[1].padding = 3.5f;
    runs[2].text = " then 14 px italic 文字 to the end";
    runs[2].style.size = 14.f;
    runs[2].style.italic = true;
    texts.push_back(std::move(runs));
    return texts;
}

std::vector<ui::TextStyle> ahead_styles() {
    std::vector<ui::TextStyle> styles(7);
    styles[0].size = 16;
    styles[1].family = "Georgia, serif";
    styles[1].size = 14.5f;
    styles[1].italic = true;
    styles[2].family = "ui-monospace";
    styles[2].size = 13;
    styles[2].weight = 700;
    styles[3].family = "Inter";
    styles[3].size = 12.5f;
    styles[3].letter_spacing = 0.5f;
    styles[3].break_words = true;
    styles[4].family = "Noto Sans CJK SC";
    styles[4].size = 15;
    styles[4].line_height = {ui::LineHeightKind::Multiple, 1.6f};
    styles[5].weight = 500;
    styles[5].nowrap = true;
    styles[6].size = 18;
    styles[6].line_clamp = 2;
    styles[6].line_height = {ui::LineHeightKind::Px, 21.f};
    return styles;
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

}  // namespace

// Texts measured ahead, on other threads with fonts and caches of their own, answer bit for bit
// what the measurer answers on the calling thread, and are found kept: the calls then work out
// nothing.
TEST(TextMeasure, TextsMeasuredAheadOnOtherThreadsAnswerAsMeasuredHere) {
    const auto texts = ahead_texts();
    const auto styles = ahead_styles();
    const float widths[] = {ui::kInfinity, 0, 33, 97.5f, 240};
    std::vector<ui::TextQuery> queries;
    for (const auto& t : texts)
        for (const auto& s : styles)
            for (float w : widths) queries.push_back({&t, &s, w});
    ASSERT_GE(queries.size(), ui::QtTextMeasurer::kMinMeasuredAhead);

    ui::MeasuringThreads threads(3);
    ui::QtTextMeasurer ahead(nullptr, &threads);
    ahead.measure_ahead(queries);
    EXPECT_EQ(ahead.measured_ahead(), queries.size());
    EXPECT_EQ(ahead.cache_size(), queries.size());

    ui::QtTextMeasurer here;
    for (const ui::TextQuery& q : queries) {
        const ui::Size a = ahead.measure(*q.runs, *q.style, q.max_width);
        const ui::Size h = here.measure(*q.runs, *q.style, q.max_width);
        const auto where = q.runs->front().text + " in style " +
                           std::to_string(q.style - styles.data()) + " at " +
                           std::to_string(q.max_width);
        EXPECT_EQ(bits(a.width), bits(h.width)) << where;
        EXPECT_EQ(bits(a.height), bits(h.height)) << where;
        EXPECT_EQ(bits(ahead.first_baseline(*q.runs, *q.style, q.max_width)),
                  bits(here.first_baseline(*q.runs, *q.style, q.max_width)))
            << where;
    }
    EXPECT_EQ(ahead.worked_out(), 0u);
    EXPECT_EQ(here.worked_out(), queries.size());
}

// Too few texts to share are left to the calls, and texts kept already are not worked out again.
TEST(TextMeasure, OnlyEnoughTextsNotKeptAreMeasuredAhead) {
    const auto texts = ahead_texts();
    const auto styles = ahead_styles();
    std::vector<ui::TextQuery> queries;
    for (const auto& t : texts)
        for (const auto& s : styles)
            for (int w = 0; w < 5; ++w) queries.push_back({&t, &s, 100.f + float(w)});
    ui::MeasuringThreads threads(2);
    ui::QtTextMeasurer m(nullptr, &threads);
    m.measure_ahead(std::span(queries).first(ui::QtTextMeasurer::kMinMeasuredAhead - 1));
    EXPECT_EQ(m.measured_ahead(), 0u);
    for (std::size_t i = 0; i < 40; ++i)
        m.measure(*queries[i].runs, *queries[i].style, queries[i].max_width);
    // A few texts tell whether a batch is worth making: one of them not kept is enough.
    EXPECT_FALSE(m.would_measure_ahead(std::span(queries).first(40)));
    EXPECT_TRUE(m.would_measure_ahead(std::span(queries).subspan(39, 2)));
    m.measure_ahead(queries);
    EXPECT_EQ(m.measured_ahead(), queries.size() - 40);
    EXPECT_EQ(m.worked_out(), 40u);
    EXPECT_FALSE(m.would_measure_ahead(queries));
    // Without threads to share them, texts are measured where they are asked for.
    ui::MeasuringThreads none(0);
    ui::QtTextMeasurer alone(nullptr, &none);
    EXPECT_FALSE(alone.would_measure_ahead(queries));
    alone.measure_ahead(queries);
    EXPECT_EQ(alone.measured_ahead(), 0u);
}

// A word composed of its characters shaped alone measures as the word shaped whole: each case
// measured on a thread of its own (its caches empty) with composing on and off, whole and wrapped.
// The kerning pairs, ligatures and marks must be shaped whole; composed, they come out wider or
// narrower than their shaping.
TEST(TextMeasure, WordsComposedOfTheirCharactersMeasureAsShapedWhole) {
    struct Case {
        const char* family;
        const char* text;
    };
    const Case cases[] = {
        {"sans-serif", "Row 12345: a line of plain text in a long list"},
        {"sans-serif", "AV AVA To Wa Ty LT yT 7. 1/4 \"A\" r, f."},
        {"sans-serif", "office affine ffl fi, official"},
        {"sans-serif", "12:30 999,999 (42) [x] {y} 0x7E ~_^ `q` #1 $2 %3 &4 *5 +6 <7> =8 @9"},
        {".AppleSystemUIFont", "Row 12345: a line of plain text in a long list"},
        {".AppleSystemUIFont", "AV To 12:34 1,000. \"quoted\" 1/2"},
        {"sans-serif", "中文 text 12: 汉字，标点。"},
        {"sans-serif", "ok \xF0\x9F\x98\x80 ok 12 \xE2\x9C\x94 done"},
        {"sans-serif", "a\tb 12\t34 x\t\ty"},
        {"sans-serif", "co\xC2\xADop re\xC2\xAD" "cord 12\xC2\xAD" "34"},
        {"sans-serif", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc 123 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 45"},
        {"sans-serif", "e\xCC\x81 x\xCC\x83 A\xCC\x8A 1\xE2\x83\xA3"},
        {"monospace", "Row 12345: int x = 0; // a comment"},
        {"serif", "AV To Wa 12:30 office"},
    };
    struct Answer {
        ui::Size whole, wrapped;
        float baseline = 0;
        std::uint64_t composed = 0;
    };
    auto measure = [](const Case& c, bool compose) {
        Answer a;
        std::thread([&] {
            ui::set_composed_pieces(compose);
            const std::uint64_t before = ui::pieces_composed();
            ui::QtTextMeasurer m;
            ui::TextStyle style;
            style.family = c.family;
            style.size = 15;
            const std::vector<ui::TextRun> runs{{c.text, {}}};
            a.whole = m.measure(runs, style, ui::kInfinity);
            a.wrapped = m.measure(runs, style, 90);
            a.baseline = m.first_baseline(runs, style, 90);
            a.composed = ui::pieces_composed() - before;
        }).join();
        ui::set_composed_pieces(true);
        return a;
    };
    std::uint64_t composed = 0;
    for (const Case& c : cases) {
        const Answer whole = measure(c, false), composed_answer = measure(c, true);
        composed += composed_answer.composed;
        EXPECT_EQ(whole.composed, 0u) << c.text;
        EXPECT_EQ(composed_answer.whole.width, whole.whole.width) << c.family << ": " << c.text;
        EXPECT_EQ(composed_answer.whole.height, whole.whole.height) << c.family << ": " << c.text;
        EXPECT_EQ(composed_answer.wrapped.width, whole.wrapped.width) << c.family << ": " << c.text;
        EXPECT_EQ(composed_answer.wrapped.height, whole.wrapped.height)
            << c.family << ": " << c.text;
        EXPECT_EQ(composed_answer.baseline, whole.baseline) << c.family << ": " << c.text;
    }
    // The plain rows' numbers are composed, so the comparison above compared something.
    EXPECT_GT(composed, 0u);
}

// A font drawn at many sizes composes its words of its characters shaped once, and each size's
// words measure as shaped whole at that size.
TEST(TextMeasure, AFontsSizesComposeOfItsCharactersShapedOnce) {
    const std::vector<float> sizes = {15, 11, 23.5f, 40, 15};
    const std::vector<ui::TextRun> runs{{"Row 12345: a line of plain text", {}}};
    struct Answer {
        std::vector<ui::Size> whole, wrapped;
        std::uint64_t shaped_alone = 0, composed = 0;
    };
    auto measure = [&](bool compose, std::span<const float> sizes) {
        Answer a;
        std::thread([&] {
            ui::set_composed_pieces(compose);
            const std::uint64_t alone = ui::characters_shaped_alone();
            const std::uint64_t composed = ui::pieces_composed();
            ui::QtTextMeasurer m;
            for (const float size : sizes) {
                ui::TextStyle style;
                style.family = "sans-serif";
                style.size = size;
                a.whole.push_back(m.measure(runs, style, ui::kInfinity));
                a.wrapped.push_back(m.measure(runs, style, 6 * size));
            }
            a.shaped_alone = ui::characters_shaped_alone() - alone;
            a.composed = ui::pieces_composed() - composed;
        }).join();
        ui::set_composed_pieces(true);
        return a;
    };
    const Answer whole = measure(false, sizes), composed = measure(true, sizes);
    EXPECT_GT(composed.composed, 0u);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(composed.whole[i].width, whole.whole[i].width) << sizes[i];
        EXPECT_EQ(composed.whole[i].height, whole.whole[i].height) << sizes[i];
        EXPECT_EQ(composed.wrapped[i].width, whole.wrapped[i].width) << sizes[i];
        EXPECT_EQ(composed.wrapped[i].height, whole.wrapped[i].height) << sizes[i];
    }
    // As many as the first size alone shapes.
    EXPECT_EQ(composed.shaped_alone, measure(true, {sizes.data(), 1}).shaped_alone);
    EXPECT_GT(composed.shaped_alone, 0u);
}

// Threads composing words in the same fonts share each font's reading of its shaping tables, and
// the parts asked again are read in the font file's shared mapping, not copied: a single face
// (Noto Sans), a face of a collection (the CJK face the platform's own UI family stands for) and
// faces of other families.
TEST(TextMeasure, ThreadsComposingWordsShareEachFontsShapingTables) {
    auto compose_on_a_thread = [] {
        std::uint64_t composed = 0;
        std::thread([&] {
            const std::uint64_t before = ui::pieces_composed();
            ui::QtTextMeasurer m;
            for (const char* family : {"sans-serif", ".AppleSystemUIFont", "serif", "monospace"}) {
                ui::TextStyle style;
                style.family = family;
                style.size = 15;
                m.measure({{"Row 12345: a line of AV To Wa text", {}}}, style, ui::kInfinity);
            }
            composed = ui::pieces_composed() - before;
        }).join();
        return composed;
    };
    EXPECT_GT(compose_on_a_thread(), 0u);
    const ui::ShapingTablesRead once = ui::shaping_tables_read();
    EXPECT_GT(once.faces, 0u);
    EXPECT_GT(ui::mapped_font_files().holds, 0u) << "the tables asked again lie in their files";
    for (int thread = 0; thread < 3; ++thread) {
        EXPECT_GT(compose_on_a_thread(), 0u) << thread;
        EXPECT_EQ(ui::shaping_tables_read().faces, once.faces) << thread;
    }
    // Since the process started, on any thread.
    EXPECT_EQ(ui::shaping_tables_read().bytes_copied, 0u);
}
