/*
 * Checks icons from stored text to pixels. First a string record is parsed into a map, then the
 * tables of paths, brands and aliases are compared with word lists written out here, and icon_svg
 * is tested on names from those tables. The later tests feed its SVG text to the rasteriser and to
 * render_inline_svg_icon, whose fallback text is tested with broken input. The expected vocabulary
 * is held separately from the tables, so a change to an icon name has to be made in both places.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "ui/image.hpp"
#include "ui/surface/surface.hpp"
#include "ui/svg/svg_raster.hpp"
#include "ui/surface/testing.hpp"
#include "render/renderer/inline_svg_icon.hpp"
#include "render/vop_icons/vop_icons.hpp"

namespace {

// Splits on whitespace into a set, so order and repeats do not matter. The adjacent string
// literals passed in need a space at each join, or two names would fuse into one word.
std::set<std::string> words(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::set<std::string> out;
    for (std::string w; in >> w;) out.insert(w);
    return out;
}

// Drops the values, so a table can be compared with a set made by words().
std::set<std::string> keys(const vop_icons::TextMap& m) {
    std::set<std::string> out;
    for (const auto& [k, v] : m) out.insert(k);
    return out;
}

// The search resumes one character after each hit, so overlapping matches would each count.
// Neither "currentColor" nor "#00ff00" can overlap itself, so for them this is the plain number of
// occurrences.
std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Holds the keys of the paths table alone; brands and aliases are listed in their own test. Names
// that share a drawing, such as close and x, each appear here because each is a key of its own.
constexpr std::string_view kPathNames =
    "search home menu ellipsis arrow-left arrow-right arrow-up arrow-down arrow-up-right "
    "chevron-left chevron-right chevron-up chevron-down chevrons-left chevrons-right compass move "
    "navigation corner-down-right external-link "
    "plus minus sliders eject close x check edit trash copy download upload refresh filter share "
    "save undo redo clipboard clipboard-check qr-code rotate-cw rotate-ccw scissors power log-out "
    "log-in arrow-up-down crown unlink circle-plus "
    "info warning help-circle circle check-circle x-circle alert-circle alert-triangle loader flag "
    "ban thumbs-up thumbs-down "
    "file file-text file-plus file-minus folder folder-open folder-plus archive book book-open "
    "inbox paperclip bookmark scroll "
    "list layout grid grid-5x5 grid-4x4 grid-3x3 grid-1x1 sidebar table-2 columns maximize "
    "minimize maximize-2 minimize-2 panel-left panel-right align-left align-center align-right "
    "monitor cpu server hard-drive smartphone tablet printer bluetooth headphones watch radio "
    "speaker camera wifi "
    "mail bell message-circle message-square phone phone-call send at-sign rss megaphone "
    "image video mic play pause music volume volume-1 volume-2 volume-x film "
    "chart bar-chart pie-chart trending-up trending-down activity database hash "
    "user users user-plus user-check user-x user-minus github award "
    "x-twitter twitter linkedin youtube coinbase discord telegram "
    "lock unlock shield shield-check shield-off eye eye-off key fingerprint "
    "sun moon cloud cloud-rain cloud-snow wind snowflake sunrise sunset thermometer droplets flame "
    "dollar-sign credit-card shopping-cart shopping-bag receipt wallet gift briefcase "
    "code code-2 braces terminal git-branch git-commit git-merge git-pull-request settings gear "
    "tool wrench bug package zap feather "
    "star heart bolt rocket lightbulb robot globe explore link calendar clock box tag tags map-pin "
    "target layers pin anchor crosshair aperture disc routes "
    "sparkles brain bot "
    "engine-claude engine-codex engine-grok engine-zududoduzur engine-aistudio engine-opencode "
    "engine-cursor palette";

TEST(IconRecords, ReadsEntriesAsWritten) {
    struct Row {
        std::string_view source;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // The "};" rows and the "}" row differ on purpose: in the row with mismatched quotes, c comes
    // after "};" and is missing from the result, while a lone "}" lets the following b through. In
    // the CRLF row only the outer quotes go, so '"q"' keeps its inner double quotes, and no
    // carriage return may stay in a value.
    const Row rows[] = {
        // A bare key with nothing after its colon takes the next non-empty, non-comment line.
        {"export const R = {\n  pending:\n\n  // note\n  'later',\n};", {{"pending", "later"}}},
        // A value followed by a comment on its line is not stored.
        {"export const R = {\n a: 'x', // why\n b: 'y',\n};", {{"b", "y"}}},
        // Bare keys hold letters, digits and underscores only; quoted keys may hold hyphens.
        {"export const R = {\n my-key: 'x',\n my key: 'y',\n \"my-key\": 'z',\n ok_1: 'w'\n};",
         {{"my-key", "z"}, {"ok_1", "w"}}},
        // Double quotes like single ones; trailing commas dropped; CRLF line ends.
        {"export const R = {\r\n \"a\" : \"x\",,\r\n b: '\"q\"'\r\n};",
         {{"a", "x"}, {"b", "\"q\""}}},
        // "}" alone does not end the record; the end of the text does, dropping a pending key.
        {"export const R = {\n a: 'x',\n}\n b: 'y',\n c:", {{"a", "x"}, {"b", "y"}}},
        // A key met again replaces the earlier value; mismatched quotes drop the key.
        {"export const R = {\n a: 'x',\n a: 'z',\n b: 'y\",\n};\n c: 'after'", {{"a", "z"}}},
        // Without the record, or without "= {", nothing.
        {"export const S = {\n a: 'x',\n};", {}},
        {"export const R;\n a: 'x',\n", {}},
    };
    for (const auto& row : rows) {
        // The name asked for is R in each row, so the row that declares S tests a record that is
        // absent.
        auto got = vop_icons::parse_string_record(row.source, "R");
        vop_icons::TextMap want(row.expected.begin(), row.expected.end());
        EXPECT_EQ(got, want) << row.source;
    }
}

// Comparing whole sets catches a missing name as well as an extra one. A new path icon needs its
// name in kPathNames and the count of 234 raised.
TEST(IconTables, HoldExactlyTheVocabulary) {
    const auto& t = vop_icons::tables();
    EXPECT_EQ(keys(t.paths), words(kPathNames));
    EXPECT_EQ(t.paths.size(), 234u);
    EXPECT_EQ(keys(t.brands),
              words("brand-google brand-github brand-apple brand-microsoft brand-facebook "
                    "brand-auth0 passkey keyvale"));
    // Compared as a whole map, so an alias that is added, dropped or pointed elsewhere fails here.
    const std::vector<std::pair<std::string, std::string>> aliases = {
        {"refresh-cw", "refresh"},        {"refresh-ccw", "rotate-ccw"},
        {"loader-2", "loader"},           {"more-horizontal", "ellipsis"},
        {"circle-x", "x-circle"},         {"circle-check", "check-circle"},
        {"circle-alert", "alert-circle"}, {"triangle-alert", "alert-triangle"},
        {"google", "brand-google"},       {"apple", "brand-apple"},
        {"microsoft", "brand-microsoft"}, {"facebook", "brand-facebook"},
        {"auth0", "brand-auth0"},         {"brand-x", "x-twitter"},
        {"brand-twitter", "x-twitter"},   {"linkwell", "keyvale"},
    };
    EXPECT_EQ(t.aliases, vop_icons::TextMap(aliases.begin(), aliases.end()));
    // A target has to be a real drawing and an alias must not be one. Together these rule out
    // chains: an alias that pointed at another alias would fail the first check, so one lookup
    // step is enough.
    for (const auto& [alias, target] : t.aliases) {
        EXPECT_TRUE(t.paths.contains(target) || t.brands.contains(target)) << alias;
        EXPECT_FALSE(t.paths.contains(alias) || t.brands.contains(alias)) << alias;
    }
    // The kinds of the values: documents where the vocabulary has documents, no ids anywhere.
    const std::set<std::string> documents = {
        "engine-claude",   "engine-codex",    "engine-grok",    "engine-zududoduzur",
        "engine-aistudio", "engine-opencode", "brand-google",   "brand-github",
        "brand-apple",     "brand-microsoft", "brand-facebook", "brand-auth0"};
    for (const auto* map : {&t.paths, &t.brands}) {
        for (const auto& [name, value] : *map) {
            // Comparing two booleans tests both directions: a listed name must hold a whole
            // document, and an unlisted one, such as passkey or engine-cursor, must hold inner
            // markup only.
            EXPECT_EQ(value.starts_with("<svg"), documents.contains(name)) << name;
            // The leading space limits the match to an attribute called id; one that merely ends
            // in those letters, such as data-id, does not trip it.
            EXPECT_EQ(value.find(" id="), std::string::npos) << name;
        }
    }
    // Pairs of names that share one drawing.
    for (auto [a, b] : {std::pair{"close", "x"},
                        {"layout", "grid"},
                        {"sidebar", "panel-left"},
                        {"twitter", "x-twitter"},
                        {"tool", "wrench"}})
        EXPECT_EQ(t.paths.at(a), t.paths.at(b)) << a;
}

// The result is optional: an unknown name gives an empty one, which is why the tests assert it
// before they dereference it.
TEST(IconSvg, LooksNamesUpAndColoursThem) {
    using vop_icons::icon_svg;
    EXPECT_EQ(icon_svg("refresh-cw", 0x123456), icon_svg("refresh", 0x123456));
    EXPECT_EQ(icon_svg("linkwell", 0x123456), icon_svg("keyvale", 0x123456));
    // Names match exactly: a capital letter, a trailing space or an empty name finds nothing, as
    // no trimming or case folding takes place.
    EXPECT_FALSE(icon_svg("Search", 0));
    EXPECT_FALSE(icon_svg("search ", 0));
    EXPECT_FALSE(icon_svg("", 0));

    // A brand alias: its document with the namespace inserted and its colours untouched.
    const auto& brands = vop_icons::tables().brands;
    auto google = icon_svg("google", 0x00ff00);
    ASSERT_TRUE(google);
    EXPECT_TRUE(google->starts_with(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox=)"));
    // substr(5) cuts off the five characters of "<svg ", which the new opening with the namespace
    // replaces; the rest must match the stored text byte for byte.
    EXPECT_EQ(*google,
              R"(<svg xmlns="http://www.w3.org/2000/svg" )" + brands.at("brand-google").substr(5));
    EXPECT_EQ(google->find("#00ff00"), std::string::npos);

    // Brands with inner markup and an engine with inner markup are wrapped; a document engine
    // is passed through.
    const std::string wrapper =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#0000ff" )"
        R"(stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)";
    // These four come from both tables, which shows that wrapping depends on the kind of value and
    // not on the table it is in.
    for (const char* name : {"keyvale", "passkey", "engine-cursor", "search"}) {
        auto svg = icon_svg(name, 0x0000ff);
        ASSERT_TRUE(svg) << name;
        EXPECT_TRUE(svg->starts_with(wrapper)) << *svg;
        EXPECT_TRUE(svg->ends_with("</svg>")) << name;
    }
    auto claude = icon_svg("engine-claude", 0x0000ff);
    ASSERT_TRUE(claude);
    EXPECT_EQ(*claude, R"(<svg xmlns="http://www.w3.org/2000/svg" )" +
                           vop_icons::tables().paths.at("engine-claude").substr(5));

    // Every "currentColor" takes the colour: the four dots of the palette and its stroke.
    const auto& palette = vop_icons::tables().paths.at("palette");
    // Without this guard the counts below could pass on a drawing that has no "currentColor" to
    // replace.
    ASSERT_GE(count(palette, "currentColor"), 2u);
    auto coloured = icon_svg("palette", 0x00ff00);
    ASSERT_TRUE(coloured);
    EXPECT_EQ(count(*coloured, "currentColor"), 0u);
    // The extra one is the stroke attribute of the wrapper. A drawing with four uses of
    // "currentColor" must therefore show the colour five times.
    EXPECT_EQ(count(*coloured, "#00ff00"), count(palette, "currentColor") + 1);
    // A whole document gets no wrapper, and the wrapper's own fill is "none" anyway, so this fill
    // can only come from the drawing's markup.
    auto github = icon_svg("brand-github", 0x0000ff);
    ASSERT_TRUE(github);
    EXPECT_NE(github->find("fill=\"#0000ff\""), std::string::npos);

    // Colour text: lower-case hex, zero-padded to six digits.
    for (auto [colour, text] : {std::pair{0x00FF00u, "#00ff00"},
                                {0x0000FFu, "#0000ff"},
                                {0u, "#000000"},
                                {0x3B82F6u, "#3b82f6"}})
        EXPECT_NE(icon_svg("x", colour)->find(std::string("stroke=\"") + text + "\""),
                  std::string::npos)
            << text;
}

// Every name, in a dark and a light colour, rasterises, and its raster is inked in that colour
// somewhere. The sheet of all of them is saved for a person to look at.
TEST(IconSvg, EveryNameRasterisesInBothColours) {
    const auto& t = vop_icons::tables();
    // Aliases are included, so each is drawn through its own lookup and has its own cell on the
    // sheet.
    std::vector<std::string> names;
    for (const auto* map : {&t.paths, &t.brands, &t.aliases})
        for (const auto& [k, v] : *map) names.push_back(k);
    std::sort(names.begin(), names.end());

    constexpr int kColumns = 20, kCell = 32;
    // Division rounded up: 234 paths, 8 brands and 16 aliases make 258 names, and (258 + 19) / 20
    // gives 13 rows, the last with 18 cells.
    const int rows = int(names.size() + kColumns - 1) / kColumns;
    auto sheet = ui::div().flex_col().bg(ui::Color::rgb(0xffffff)).p(4);
    for (std::uint32_t colour : {0x1f2937u, 0xf59e0bu}) {
        for (int r = 0; r < rows; ++r) {
            auto row = ui::div().flex_row();
            for (int c = 0; c < kColumns; ++c) {
                const std::size_t i = std::size_t(r * kColumns + c);
                // Leaves only the column loop, so the short last row is still added to the sheet.
                if (i >= names.size()) break;
                auto svg = vop_icons::icon_svg(names[i], colour);
                // An assertion ends the whole test, so no sheet is saved when a name has no SVG or
                // no raster. The ink check further down only records a failure and lets the sheet
                // be finished.
                ASSERT_TRUE(svg) << names[i];
                auto picture = ui::render_svg_raw(*svg);
                ASSERT_TRUE(picture && picture->image) << names[i] << "\n" << *svg;
                const QImage& img = picture->image->qimage();
                // One pixel with an alpha above 128 of 255 is enough, and finding it stops both
                // loops.
                bool inked = false;
                for (int y = 0; y < img.height() && !inked; ++y)
                    for (int x = 0; x < img.width() && !inked; ++x)
                        inked = qAlpha(img.pixel(x, y)) > 128;
                EXPECT_TRUE(inked) << names[i];
                // The sheet goes through the element builder as well, so an icon that fails there
                // would show as a question mark in its cell.
                row.child(ui::div().w(kCell).h(kCell).items_center().justify_center().child(
                    renderer::render_inline_svg_icon(*svg, "?", 24, 24)));
            }
            sheet.child(std::move(row));
        }
    }
    // The 8 is the padding of 4 on both sides, and the 2 stands for the two colours: 20 * 32 + 8 =
    // 648 wide and 2 * 13 * 32 + 8 = 840 high.
    QImage image =
        ui::render_offscreen(std::move(sheet), {kColumns * kCell + 8.f, 2.f * rows * kCell + 8});
    // Without the variable the sheet goes to the working directory.
    const char* out = std::getenv("KEL_ICON_SHEET_PNG");
    EXPECT_TRUE(image.save(out ? out : "icon_sheet.png"));
}

TEST(InlineSvgIcon, ImageOfExactSizeOrFallbackText) {
    auto svg = vop_icons::icon_svg("search", 0x333333);
    ASSERT_TRUE(svg);
    ui::Surface s;
    s.set_viewport({200, 200});
    // In a row that would stretch or shrink its children, the icon keeps its box.
    s.set_root(ui::div()
                   .flex_row()
                   .w(20)
                   .h(60)
                   .child(renderer::render_inline_svg_icon(*svg, "", 15, 15))
                   .child(ui::div().w(40).h(40)));
    const auto& icon = s.root().children[0];
    ASSERT_TRUE(icon.image().image);
    EXPECT_EQ(icon.image().fit, ui::ImageFit::Contain);
    // The row is 20 wide but its children ask for 15 + 40, so shrinking would pull the width below
    // 15; it is 60 high, so stretching would push the height up to 60.
    EXPECT_EQ(icon.layout.bounds.width, 15);
    EXPECT_EQ(icon.layout.bounds.height, 15);
    // A wide box keeps the raster's proportions inside it.
    auto wide = renderer::render_inline_svg_icon(*svg, "", 40, 10);
    EXPECT_EQ(wide.image().fit, ui::ImageFit::Contain);

    struct Row {
        float height;
        float size;
    };
    // Pairs of box height and expected text size: 20 gives 16, while 8 and 4 both end at the floor
    // of 8. NaN must reach the floor too, which depends on operand order in a clamp: std::max(8.f,
    // NaN) is 8, but std::max(NaN, 8.f) is NaN.
    const Row rows[] = {{8, 8}, {20, 16}, {4, 8}, {std::numeric_limits<float>::quiet_NaN(), 8}};
    for (const auto& row : rows) {
        auto e = renderer::render_inline_svg_icon("<svg this is not svg", "◆", 30, row.height);
        EXPECT_FALSE(e.image().image);
        // The fallback text sits in a single child, so its size is read from that child and not
        // from the outer element.
        ASSERT_EQ(e.children.size(), 1u);
        EXPECT_EQ(e.children[0].text(), "◆");
        EXPECT_EQ(e.children[0].style.text.size, row.size) << row.height;
        EXPECT_EQ(e.style.width, ui::Style{}.width);  // no size of its own
    }
    EXPECT_FALSE(renderer::render_inline_svg_icon("", "", 10, 10).image().image);
}

}  // namespace
