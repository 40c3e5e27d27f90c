/*
 * Draws media nodes through the renderer's node dispatch and checks the elements they become:
 * glyphs, pictures, video cards, QR codes, icons, avatars and failure messages. The fixture's
 * store is the shared state: tests put bitmaps, pixel sizes, prop overrides or load failures into
 * it, and a later draw looks them up by source or node id. Nothing is fetched, so a source that
 * was not put in the image table counts as still loading. Tests about colour, placement or clicks
 * also render offscreen or lay the tree out on a surface and read the host's recorded calls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render_fixture.hpp"
#include "ui/image.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/locations.hpp"
#include "runtime/media_sources.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::find_element;
using render_tests::find_text;
using render_tests::json;
using render_tests::node;
using render_tests::StoreWorld;
using ui::Length;

class Media : public ::testing::Test {
protected:
    // Comes before the theme, whose initialiser reads this store.
    StoreWorld w{render_tests::kOneViewApp};
    VopTheme theme = renderer::page_theme(*w.store);

    void SetUp() override { app_modules::register_all_renderers(); }

    // Context carries facts about the surroundings, such as a parent row or the current entry;
    // scope carries the state that templates in the props read.
    ui::Element draw(std::string_view json_node, const core::JsonObject& ctx = {},
                     const core::JsonObject& scope = {}) {
        return renderer::render_vop_node_with_ctx(node(json_node), *w.store, theme, scope, ctx,
                                                  w.cx());
    }
    void put_image(const std::string& url,
                   std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
        // The bitmap is always 8 × 8. Shape and height are judged from the separately recorded
        // size, so the expected numbers in the tests follow from that pair.
        auto ref = std::make_shared<ui::Image>(QImage(8, 8, QImage::Format_RGB32));
        w.store->view_tables().images().with([&](auto& t) { t.insert_or_assign(url, ref); });
        // No size means no entry in the size table: the picture counts as loaded, with dimensions
        // unknown.
        if (size) w.store->view_tables().image_sizes().with([&](auto& t) { t[url] = *size; });
    }
    static const ui::Element* image_of(const ui::Element& root) {
        return find_element(root, [](const ui::Element& e) { return e.image().image != nullptr; });
    }
    // Tells the renderer that the node sits in a row, without drawing a real parent.
    static core::JsonObject row_ctx() {
        core::JsonObject ctx;
        ctx.insert_or_assign("__parent_is_row", true);
        return ctx;
    }
};

// Single quotes inside the SVG let it be pasted into a JSON string without escaping. Its 200 × 100
// size is what the height checks start from.
const char* kSvg200x100 =
    "data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
    "<rect width='200' height='100' fill='red'/></svg>";

TEST_F(Media, GlyphWithoutSourceAndOnlyQrIconAvatarAreKinds) {
    struct Case {
        const char* node;
        const char* glyph;
    };
    // The types image and video get the default sign when there is no source, just as a node
    // without props does. Names are matched by exact case: "folder" has a glyph, "Folder" does
    // not.
    const Case cases[] = {
        {R"({"id":"m","type":"media","props":{"type":"image"}})", "◆"},
        {R"({"id":"m","type":"media","props":{"type":"video"}})", "◆"},
        {R"({"id":"m","type":"media","props":{"name":"folder"}})", "📁"},
        {R"({"id":"m","type":"media","props":{"name":"Folder"}})", "◆"},
        {R"({"id":"m","type":"media","props":{"name":"lock"}})", "🔒"},
        {R"({"id":"m","type":"media","props":{"name":"image"}})", "🖼"},
        {R"({"id":"m","type":"media"})", "◆"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        auto e = draw(c.node);
        const auto* g = find_text(e, c.glyph);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->style.text.color, ui::Color::rgb(theme.text_muted));
    }
}

TEST_F(Media, RasterImageSizes) {
    struct Case {
        const char* label;
        const char* props;
        // Pixel size to record for the picture, or nullopt to load it without one.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> pixels;
        bool in_row;
        // Not read for the case in a row, where basis and minimum width are checked instead.
        Length width, height;
        ui::ImageFit fit;
    };
    // With a width, the height keeps the shape: 300 × 500 / 1000 = 150. A maxWidth of 400 gives
    // 200 the same way but leaves the width at 100%. Extreme shapes are held in: the 1:20 picture
    // stops at 480 and the 40:1 one at 120. A height of " 100% " is read in spite of its spaces,
    // while "120" without a unit, a width of 300.5 and the unknown fit "fill" fall back to the
    // defaults.
    const Case cases[] = {
        {"width 300 on 1000x500",
         R"({"width":300})",
         {{1000, 500}},
         false,
         Length::px(300),
         Length::px(150),
         ui::ImageFit::Cover},
        {"no width outside a row",
         "{}",
         {{1000, 500}},
         false,
         Length::pct(100),
         Length::px(320),
         ui::ImageFit::Cover},
        {"no recorded size", "{}", std::nullopt, false, Length::pct(100), Length::px(260),
         ui::ImageFit::Cover},
        {"tall image",
         "{}",
         {{100, 2000}},
         false,
         Length::pct(100),
         Length::px(480),
         ui::ImageFit::Cover},
        {"very wide image",
         "{}",
         {{4000, 100}},
         false,
         Length::pct(100),
         Length::px(120),
         ui::ImageFit::Cover},
        {"in a row", "{}", {{720, 360}}, true, Length::px(0), Length::px(180), ui::ImageFit::Cover},
        {"maxWidth bases the height only",
         R"({"maxWidth":400})",
         {{1000, 500}},
         false,
         Length::pct(100),
         Length::px(200),
         ui::ImageFit::Cover},
        {"full height wins",
         R"({"height":" 100% "})",
         {{1000, 500}},
         false,
         Length::pct(100),
         Length::pct(100),
         ui::ImageFit::Cover},
        {"bare number string does not read",
         R"({"height":"120"})",
         {{1000, 500}},
         false,
         Length::pct(100),
         Length::px(320),
         ui::ImageFit::Cover},
        {"number height",
         R"({"height":120,"fit":"contain"})",
         {{1000, 500}},
         false,
         Length::pct(100),
         Length::px(120),
         ui::ImageFit::Contain},
        {"fractional width ignored",
         R"({"width":300.5,"fit":"fill"})",
         {{1000, 500}},
         false,
         Length::pct(100),
         Length::px(320),
         ui::ImageFit::Cover},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // All cases use the same source, so both tables are emptied first. Otherwise the case
        // without a recorded size would find the 1000 × 500 left by the one before.
        w.store->view_tables().images().with([](auto& t) { t.clear(); });
        w.store->view_tables().image_sizes().with([](auto& t) { t.clear(); });
        put_image("/pics/a.png", c.pixels);
        std::string n =
            std::string(R"({"id":"m","type":"media","src":"/pics/a.png","props":)") + c.props + "}";
        auto e = draw(n, c.in_row ? row_ctx() : core::JsonObject{});
        const auto* img = image_of(e);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->image().fit, c.fit);
        // In a row the picture starts from a zero basis with a 180 px minimum, so its width is
        // settled by the row's layout and not by a fixed value.
        if (c.in_row) {
            EXPECT_EQ(img->style.basis, Length::px(0));
            EXPECT_EQ(img->style.min_width, Length::px(180));
        } else {
            EXPECT_EQ(img->style.width, c.width);
        }
        EXPECT_EQ(img->style.height, c.height);
    }
}

TEST_F(Media, FixedWidthImageDoesNotShrinkAndRadiusClips) {
    put_image("/pics/a.png", {{1000, 500}});
    auto e = draw(
        R"({"id":"m","type":"media","src":"/pics/a.png","props":{"width":"300px","style":{"borderRadius":"12px"}}})");
    // With a border radius the picture is wrapped: the outer element has the size, the radius and
    // the zero shrink, and the picture inside fills its width. "300px" is read like the number
    // 300, and 300 × 500 / 1000 gives the 150.
    EXPECT_EQ(e.style.width, Length::px(300));
    EXPECT_EQ(e.style.height, Length::px(150));
    EXPECT_EQ(e.style.shrink, 0);
    EXPECT_EQ(e.style.radius.top_left, 12);
    ASSERT_EQ(e.children.size(), 1u);
    EXPECT_NE(e.children[0].image().image, nullptr);
    EXPECT_EQ(e.children[0].style.width, Length::pct(100));
}

TEST_F(Media, SvgDataUriHeights) {
    auto in_row =
        draw(std::string(R"({"id":"m","type":"media","props":{"src":")") + kSvg200x100 + R"("}})",
             row_ctx());
    const auto* img = image_of(in_row);
    ASSERT_NE(img, nullptr);
    // In a row the SVG gets a height of 170 instead of its own 100, and it is fitted whole rather
    // than cropped.
    EXPECT_EQ(img->style.height, Length::px(170));
    EXPECT_EQ(img->image().fit, ui::ImageFit::Contain);
    // Outside a row the SVG keeps its own height, but never below the 96 px floor.
    auto alone =
        draw(std::string(R"({"id":"m","type":"media","props":{"src":")") + kSvg200x100 + R"("}})");
    ASSERT_NE(image_of(alone), nullptr);
    EXPECT_EQ(image_of(alone)->style.height, Length::px(100));
    auto narrow = draw(std::string(R"({"id":"m","type":"media","props":{"width":40,"src":")") +
                       kSvg200x100 + R"("}})");
    ASSERT_NE(image_of(narrow), nullptr);
    // The 96 px floor does not hold once a width is given: the height follows the shape, 40 × 100
    // / 200 = 20.
    EXPECT_EQ(image_of(narrow)->style.height, Length::px(20));
}

TEST_F(Media, NotLoadedSourcesShowCardOrPlaceholder) {
    // The ending is recognised in capitals and with a query after it, so this source counts as a
    // video and gets the dark card with the play sign.
    auto video = draw(R"({"id":"m","type":"media","src":"clip.MP4?raw=1","props":{"height":200}})");
    EXPECT_NE(find_text(video, "▶"), nullptr);
    EXPECT_EQ(video.style.background, ui::Color::rgb(0x0f172a));
    EXPECT_EQ(video.style.height, Length::px(200));
    EXPECT_NE(find_text(video, "Loading image…"), nullptr);

    // A picture's ending gives the muted placeholder without a play sign, and with no height prop
    // it takes the full height.
    auto placeholder = draw(R"({"id":"m","type":"media","src":"movie.jpeg"})");
    EXPECT_EQ(find_text(placeholder, "▶"), nullptr);
    EXPECT_NE(find_text(placeholder, "Loading image…"), nullptr);
    EXPECT_EQ(placeholder.style.background, ui::Color::rgb(theme.surface_muted));
    EXPECT_EQ(placeholder.style.height, Length::pct(100));

    // A source of spaces still counts as a source here: the node shows the loading text.
    auto spaces = draw(R"({"id":"m","type":"media","src":"   "})");
    EXPECT_NE(find_text(spaces, "Loading image…"), nullptr);

    // An alt text replaces the loading text even when it is empty, so an element with empty text
    // is expected rather than none.
    auto empty_alt = draw(R"({"id":"m","type":"media","src":"a.jpg","props":{"alt":""}})");
    EXPECT_EQ(find_text(empty_alt, "Loading image…"), nullptr);
    EXPECT_NE(find_text(empty_alt, ""), nullptr);

    // The ending .bin says nothing about the kind; the entry in the context does, and it is enough
    // to give the play sign.
    core::JsonObject ctx;
    ctx.insert_or_assign("entry", json(R"({"content":{"mediaKind":"video"}})"));
    EXPECT_NE(find_text(draw(R"({"id":"m","type":"media","src":"x.bin"})", ctx), "▶"), nullptr);
}

// The media walk fetches one text per node and the node looks that same text up, so an
// overridden, templated or padded source shows once loaded.
TEST_F(Media, WalkAndRendererAgreeOnTheSource) {
    // The override is stored under the node's id, so it applies to the nodes drawn below with id
    // "m" and not to the template node "t".
    store_tests::replace_props(*w.store, "m", json(R"({"src":"/pics/override.png"})").as_object());
    auto walked = runtime::media_node_source(
        *w.store, node(R"({"id":"m","type":"media","src":"/pics/own.png"})"), {}, {});
    ASSERT_TRUE(walked);
    EXPECT_EQ(*walked, "/pics/override.png");
    // Nothing is in the image table yet, so the node must still be waiting.
    EXPECT_EQ(find_text(draw(R"({"id":"m","type":"media","src":"/pics/own.png"})"),
                        "Loading image…") != nullptr,
              true);
    // The picture is stored under the override's address and never under the node's own. That the
    // node now shows it proves the lookup went by the override.
    put_image("/pics/override.png", {{200, 100}});
    EXPECT_NE(image_of(draw(R"({"id":"m","type":"media","src":"/pics/own.png"})")), nullptr);

    // The template reads `pic` from the scope. The spaces around it in the prop must be trimmed
    // after it expands, or the text would not match the table's key.
    core::JsonObject scope;
    scope.insert_or_assign("pic", "/pics/t.png");
    put_image("/pics/t.png", {{200, 100}});
    EXPECT_NE(
        image_of(draw(R"({"id":"t","type":"media","props":{"src":" ${state.pic} "}})", {}, scope)),
        nullptr);
    auto templated = runtime::media_node_source(
        *w.store, node(R"({"id":"t","type":"media","props":{"src":" ${state.pic} "}})"), scope, {});
    EXPECT_EQ(templated.value_or(""), "/pics/t.png");
}

TEST_F(Media, QrCode) {
    struct Case {
        const char* label;
        const char* props;
        const char* override_props;
        // Whether a code picture is drawn; if not, the box shows the text "QR".
        bool code;
        // Side of the whole white square, margin included.
        float size;
    };
    // A null value draws no code even with a content prop beside it, while true does draw one. The
    // javascript scheme is refused whatever its case and with a space before it, but the check is
    // on the value after overrides, so "fine" wins over the refused one. Sizes are held between 48
    // and 800, and 10rem is 10 × 16 = 160.
    const Case cases[] = {
        {"value", R"({"type":"qr","value":"https://a.test"})", nullptr, true, 160},
        {"null", R"({"type":"qr","value":null,"content":"x"})", nullptr, false, 160},
        {"true", R"({"type":"qr","value":true})", nullptr, true, 160},
        {"javascript", R"J({"type":"qr","value":" JavaScript:alert(1)"})J", nullptr, false, 160},
        {"override wins", R"({"type":"qr","value":"JavaScript:x"})", R"({"value":"fine"})", true,
         160},
        {"size 20", R"({"type":"qr","value":"a","size":20})", nullptr, true, 48},
        {"size 1000", R"({"type":"qr","value":"a","size":1000})", nullptr, true, 800},
        {"10rem", R"({"type":"qr","value":"a","size":"10rem"})", nullptr, true, 160},
        {"nothing", R"({"type":"qr"})", nullptr, false, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share the id "q", so an override from one case would otherwise change the ones
        // after it.
        store_tests::forget_every_prop_override(*w.store);
        if (c.override_props)
            store_tests::replace_props(*w.store, "q", json(c.override_props).as_object());
        auto e = draw(std::string(R"({"id":"q","type":"media","props":)") + c.props + "}");
        EXPECT_EQ(e.style.width, Length::px(c.size));
        EXPECT_EQ(e.style.height, Length::px(c.size));
        EXPECT_EQ(e.style.background, ui::Color::rgb(0xffffff));
        const auto* code = image_of(e);
        if (c.code) {
            ASSERT_NE(code, nullptr);
            // The code leaves 24 px of the square as margin: 136 px in the default 160, and 24 px
            // in the smallest, 48.
            EXPECT_EQ(code->style.width, Length::px(c.size - 24));
        } else {
            EXPECT_EQ(code, nullptr);
            const auto* qr = find_text(e, "QR");
            ASSERT_NE(qr, nullptr);
            EXPECT_EQ(qr->style.text.size, theme.caption_size);
        }
    }
}

TEST_F(Media, Icon) {
    // The variant in the context picks the default size: 36 in a status ring and 64 in a result,
    // against 16 elsewhere.
    core::JsonObject ring;
    ring.insert_or_assign("__linkwell_variant", "linkwell-status-ring");
    core::JsonObject result;
    result.insert_or_assign("__linkwell_variant", "linkwell-result");
    struct Case {
        const char* label;
        const char* props;
        const core::JsonObject* ctx;
        float size;
    };
    // Must outlive the cases, which hold pointers to the contexts and not copies.
    const core::JsonObject none;
    // A numeric width is taken before size, and the result is held between 8 and 128: 4 becomes 8
    // and 200 becomes 128. The string "24" is not read as a size, and an unknown name still takes
    // up the default box.
    const Case cases[] = {
        {"default", R"({"type":"icon","name":"folder"})", &none, 16},
        {"ring", R"({"type":"icon","name":"folder"})", &ring, 36},
        {"result", R"({"type":"icon","name":"folder"})", &result, 64},
        {"ring, size 200", R"({"type":"icon","name":"folder","size":200})", &ring, 128},
        {"string size ignored", R"({"type":"icon","name":"folder","size":"24"})", &none, 16},
        {"size 4", R"({"type":"icon","name":"folder","size":4})", &none, 8},
        {"width before size", R"({"type":"icon","name":"folder","width":20,"size":40})", &none, 20},
        {"unknown name", R"({"type":"icon","name":"no-such-icon"})", &none, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto e = draw(std::string(R"({"id":"i","type":"media","props":)") + c.props + "}", *c.ctx);
        EXPECT_EQ(e.style.width, Length::px(c.size));
        EXPECT_EQ(e.style.height, Length::px(c.size));
    }
}

// The icon's colour shows in its pixels: the picture is drawn from the SVG in that colour.
TEST_F(Media, IconColourFollowsStyleIntentAndRing) {
    core::JsonObject ring;
    ring.insert_or_assign("__linkwell_variant", "linkwell-status-ring");
    // The pixel farthest from the magenta background is a stroke of the icon.
    auto dominant = [&](std::string_view props, const core::JsonObject& ctx) {
        // A 64 px canvas is larger than the 48 px icon, so background stays visible around it.
        // Magenta is far from the colours tested here.
        auto e = draw(
            std::string(R"({"id":"i","type":"media","props":)") + std::string(props) + "}", ctx);
        auto img = ui::render_offscreen(std::move(e), {64, 64}, QColor(255, 0, 255));
        QColor best(255, 0, 255);
        int best_distance = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                QColor c = img.pixelColor(x, y);
                // Sum of the channel differences from magenta (255, 0, 255). Magenta itself scores
                // 0 and pure green scores 255 + 255 + 255 = 765, so blended edge pixels score
                // lower than a full stroke.
                int d = std::abs(c.red() - 255) + c.green() + std::abs(c.blue() - 255);
                if (d > best_distance) {
                    best_distance = d;
                    best = c;
                }
            }
        return best;
    };
    // Allows a difference of less than 40 in each channel, since a thin stroke may not reach its
    // full colour in any pixel.
    auto near = [](QColor c, std::uint32_t rgb) {
        return std::abs(c.red() - int(rgb >> 16 & 0xff)) < 40 &&
               std::abs(c.green() - int(rgb >> 8 & 0xff)) < 40 &&
               std::abs(c.blue() - int(rgb & 0xff)) < 40;
    };
    // In a ring the icon takes the accent colour, or the danger colour when that is its intent.
    // Outside a ring the warning intent leaves it in the text colour, and a colour in the style is
    // used as given.
    EXPECT_TRUE(near(dominant(R"({"type":"icon","name":"folder","size":48})", ring), theme.accent));
    EXPECT_TRUE(
        near(dominant(R"({"type":"icon","name":"folder","size":48,"intent":"danger"})", ring),
             theme.danger));
    EXPECT_TRUE(
        near(dominant(R"({"type":"icon","name":"folder","size":48,"intent":"warning"})", {}),
             theme.text));
    EXPECT_TRUE(near(
        dominant(R"({"type":"icon","name":"folder","size":48,"style":{"color":"#00ff00"}})", {}),
        0x00ff00));
}

TEST_F(Media, InitialsAvatar) {
    struct Case {
        const char* props;
        const char* text;
        float size;
    };
    // Initials come from the first two words, with extra spaces skipped and "?" for a blank name;
    // alt serves when there is no name. The capital of ß is SS, so "ßen x" gives three letters.
    // Size names must match exactly, so " lg" falls back to 40, whereas " +48 " is read as a
    // number. A size of 300 is held at 260.
    const Case cases[] = {
        {R"({"type":"avatar","name":"mira stone"})", "MS", 40},
        {R"({"type":"avatar","name":"ada  lovelace byron"})", "AL", 40},
        {R"({"type":"avatar","name":"Plato"})", "P", 40},
        {R"({"type":"avatar","name":"  "})", "?", 40},
        {R"({"type":"avatar","alt":"ßen x"})", "SSX", 40},
        {R"({"type":"avatar","name":"a b","size":"lg"})", "AB", 56},
        {R"({"type":"avatar","name":"a b","size":" lg"})", "AB", 40},
        {R"({"type":"avatar","name":"a b","size":" +48 "})", "AB", 48},
        {R"({"type":"avatar","name":"a b","size":300})", "AB", 260},
        {R"({"type":"avatar","name":"a b","size":"xx"})", "AB", 40},
        {R"({"type":"avatar","name":"a b","size":"xs"})", "AB", 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        auto e = draw(std::string(R"({"id":"a","type":"media","props":)") + c.props + "}");
        EXPECT_EQ(e.style.width, Length::px(c.size));
        EXPECT_EQ(e.style.background, ui::Color::rgb(theme.accent_bg));
        const auto* t = find_text(e, c.text);
        ASSERT_NE(t, nullptr);
        // The letters are 0.4 of the circle but at least 10 px: 40 gives 16, while 24 would give
        // 9.6 and so gets 10.
        EXPECT_EQ(t->style.text.size, std::max(0.4f * c.size, 10.f));
        EXPECT_EQ(t->style.text.color, ui::Color::rgb(theme.accent));
    }
    // A loaded override source shows the picture in the circle.
    put_image("/me.png", std::nullopt);
    // The override has a space before the address while the table's key has none, so the source
    // must be trimmed before the lookup.
    store_tests::replace_props(*w.store, "a", json(R"({"src":" /me.png"})").as_object());
    auto pic = draw(R"({"id":"a","type":"media","props":{"type":"avatar","name":"x"}})");
    ASSERT_NE(image_of(pic), nullptr);
    EXPECT_EQ(image_of(pic)->image().fit, ui::ImageFit::Cover);
}

TEST_F(Media, DidAvatarFallbackAndChoice) {
    // A variant alone makes this a DID avatar. With no DID and no name it falls back to the letter
    // D on a fixed colour, 32 px wide.
    auto plain = draw(R"({"id":"d","type":"media","props":{"variant":"runemark"}})");
    EXPECT_EQ(plain.style.background, ui::Color::rgb(0xdb2777));
    EXPECT_NE(find_text(plain, "D"), nullptr);
    EXPECT_EQ(plain.style.width, Length::px(32));

    // A DID request wins over the avatar type; the label's first letter or digit shows.
    auto labelled = draw(
        R"J({"id":"d","type":"media","props":{"type":"avatar","name":"  (zed)","variant":"blockies","size":500}})J");
    // The spaces and the bracket are skipped to reach the z, and the size of 500 is held at 260.
    EXPECT_NE(find_text(labelled, "Z"), nullptr);
    EXPECT_EQ(labelled.style.width, Length::px(260));
    // A size given as a string is not read here, so the default 32 stays.
    auto string_size = draw(R"({"id":"d","type":"media","props":{"motifMode":"v1","size":"48"}})");
    EXPECT_EQ(string_size.style.width, Length::px(32));

    // A decodable DID draws its avatar picture; `motifMode` chooses the look before `variant`.
    auto picture = [&](const char* props) -> const void* {
        // The pointer serves as the picture's identity and is only compared, never followed,
        // because the element that held it is gone once the lambda returns.
        auto e = draw(std::string(R"({"id":"d","type":"media","props":)") + props + "}");
        const auto* img = image_of(e);
        EXPECT_NE(img, nullptr) << props;
        // An ASSERT cannot be used in a lambda that returns a value, so the null case is guarded
        // by hand after the EXPECT above.
        if (img) { EXPECT_EQ(img->style.width, Length::px(40)); }
        return img ? img->image().image.get() : nullptr;
    };
    // A fragment of props without braces; each call below adds the look it wants and closes the
    // object.
    const char* did = R"("did":"0x52908400098527886E0F7030069857D2E4169EE7","size":40)";
    const void* v1 = picture((std::string("{") + did + R"(,"variant":"runemark-v1"})").c_str());
    const void* chosen =
        picture((std::string("{") + did + R"(,"motifMode":"v1","variant":"blockies"})").c_str());
    const void* blockies = picture((std::string("{") + did + R"(,"variant":"blockies"})").c_str());
    const void* v3 = picture((std::string("{") + did + R"(,"variant":"runemark"})").c_str());
    // Equal pointers mean that both requests got the same image object: motifMode "v1" names the
    // same look as the variant "runemark-v1" and overrides "blockies".
    EXPECT_EQ(chosen, v1);
    EXPECT_NE(blockies, v1);
    EXPECT_NE(v3, v1);

    // With a DID and a non-blank source the avatar is a plain image.
    auto image = draw(
        R"({"id":"d","type":"media","src":"/me.png","props":{"type":"avatar","did":"did:x"}})");
    EXPECT_NE(find_text(image, "Loading image…"), nullptr);
}

}  // namespace

// A picture that could not be fetched says why in its own place, in the page's language, drawn
// where the picture would be, with Sign in when that is what is missing and Retry for its source.
// A failed picture without a height of its own takes, in a column, what a fixed bar beside it
// leaves: the bar keeps its 40 px.
TEST_F(Media, AFailedPictureWithoutAHeightLeavesAFixedBarItsHeight) {
    // Recorded before the node is drawn, since drawing is when the failure is looked up.
    w.store->file_cache().record_media_failure("/pics/cover.png",
                                               {runtime::LoadFailure::Kind::NotFound});
    auto surface = render_tests::lay_out(
        ui::div()
            .flex_col()
            .h(300)
            .gap(8)
            .child(draw(R"({"id":"m","type":"media","src":"/pics/cover.png"})"))
            .child(ui::div().with_id("bar").h(40)),
        {640, 400});
    // The column is 300 px high, so the bar must start at 300 − 40 = 260. The picture above gets
    // the remaining 300 − 40 − 8 = 252 px, the 8 being the gap.
    const auto bar = ui::find(surface->root(), "bar");
    ASSERT_TRUE(bar);
    EXPECT_FLOAT_EQ(bar->bounds.height, 40);
    EXPECT_FLOAT_EQ(bar->bounds.y, 260);
    ASSERT_TRUE(ui::find(surface->root(), "hox-failure-m"));
}

TEST_F(Media, AFailedPictureSaysWhyInItsPlaceWithRetry) {
    using Kind = runtime::LoadFailure::Kind;
    struct Case {
        runtime::LoadFailure failure;
        const char* locale;
        const char* headline;
        // Second line under the headline; nullopt means the case does not check one.
        std::optional<std::string> detail;
        // Whether the Sign in button must be there; it is checked in both directions.
        bool sign_in;
    };
    // A message from the daemon is quoted as it came, also on the Chinese page, with only the
    // words around it translated. If the daemon is not running, the detail is the command that
    // starts it, and the headline names the port.
    const Case cases[] = {
        {{Kind::NotSignedIn, "authentication required", 4911, 401}, "en",
         "Not signed in: sign in to see this picture", "The daemon said: authentication required", true},
        {{Kind::NotSignedIn, "authentication required", 4911, 401}, "zh", "未登录：登录后才能查看这张图片",
         "守护进程说：authentication required", true},
        {{Kind::DaemonNotRunning, "Couldn't connect", 4911}, "en", "The daemon is not running on port 4911",
         "Start it with: " + runtime::daemon_start_command(4911), false},
        {{Kind::NotFound, "no such file", 4911, 404}, "en", "This picture was not found",
         "The daemon said: no such file", false},
        {{Kind::NotFound, "no such file", 4911, 404}, "zh", "找不到这张图片", "守护进程说：no such file", false},
        {{Kind::TooLarge}, "en", "The picture is over 25 MB, more than the program reads", std::nullopt, false},
        {{Kind::NotAPicture}, "zh", "这个文件不是程序能显示的图片", std::nullopt, false},
    };
    const std::string url = "/pics/cover.png";
    const std::string page = R"({"id":"m","type":"media","src":"/pics/cover.png","props":{"width":360,"height":220}})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headline);
        // Locale and failure must be in the store before the draw below. Recording again for the
        // same address replaces the failure of the case before.
        w.store->page_session().set_locale(c.locale);
        w.store->file_cache().record_media_failure(url, c.failure);
        auto surface = render_tests::lay_out(ui::div().p(20).child(draw(page)), {640, 400});
        const auto headline = ui::find(surface->root(), "hox-failure-m");
        ASSERT_TRUE(headline);
        EXPECT_EQ(headline->text, c.headline);
        EXPECT_EQ(find_text(surface->root(), "Loading image…"), nullptr);
        if (c.detail) { EXPECT_NE(find_text(surface->root(), *c.detail), nullptr); }
        // Drawn inside the picture's 360 × 220 box, in ink a reader sees.
        const ui::Rect at = headline->bounds;
        // The 20 px padding puts the box at 20, 20, so the headline must end by 380 across and 240
        // down.
        EXPECT_GE(at.x, 20.f);
        EXPECT_GE(at.y, 20.f);
        EXPECT_LE(at.x + at.width, 20.f + 360.f);
        EXPECT_LE(at.y + at.height, 20.f + 220.f);
        const QImage image = ui::render_offscreen(*surface);
        int ink = 0;
        // Counts dark pixels in the headline's box, with a grey value under 160, so text laid out
        // but drawn too faintly would fail.
        for (int y = int(at.y); y < int(at.y + at.height); ++y)
            for (int x = int(at.x); x < int(at.x + at.width); ++x)
                if (qGray(image.pixel(x, y)) < 160) ++ink;
        EXPECT_GT(ink, 40);

        const auto retry = ui::find(surface->root(), "hox-retry-m");
        ASSERT_TRUE(retry);
        // Compared as std::string because the locale is a char pointer, and == on two of those
        // would compare addresses.
        EXPECT_NE(find_text(*retry->element, std::string(c.locale) == "zh" ? "重试" : "Retry"), nullptr);
        // The host keeps adding to its list across cases, so it is emptied to leave just the call
        // made by this click.
        w.host->calls.clear();
        ASSERT_TRUE(ui::dispatch_click(*surface, "hox-retry-m"));
        EXPECT_EQ(w.host->calls, (std::vector<render_tests::Call>{{"vop_retry_media", {url}}}));
        // ASSERT, not EXPECT, because the click below needs the button to be there.
        ASSERT_EQ(ui::find(surface->root(), "hox-sign-in-m").has_value(), c.sign_in);
        if (c.sign_in) {
            w.host->calls.clear();
            ASSERT_TRUE(ui::dispatch_click(*surface, "hox-sign-in-m"));
            EXPECT_EQ(w.host->calls, (std::vector<render_tests::Call>{{"vop_open_login", {}}}));
        }
    }
    // Once the retry clears the failure, the node waits for its picture again.
    w.store->file_cache().forget_media_failure(url);
    // The last case left the page in Chinese, so the English loading text would not be found
    // without this.
    w.store->page_session().set_locale("en");
    EXPECT_NE(find_text(draw(page), "Loading image…"), nullptr);
}
