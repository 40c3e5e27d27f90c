#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "support/test_paths.hpp"
#include "ui/decode/image_decode.hpp"
#include "ui/executor.hpp"
#include "ui/image.hpp"
#include "ui/paint/paint.hpp"
#include "ui/paint_blit.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/surface.hpp"
#include "ui/svg/svg_raster.hpp"
#include "ui/surface/testing.hpp"
#include "ui/text/text.hpp"

namespace {

using ui::Color;

struct PixelRunsCase {
    QImage::Format format;
    QPoint at;
    QRect clip;
};

QColor at(const QImage& img, int x, int y) {
    return img.pixelColor(x, y);
}

bool is_ink(QColor c) {
    return c.red() < 200 || c.green() < 200 || c.blue() < 200;
}

int ink_in(const QImage& img, QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += is_ink(img.pixelColor(x, y));
    return n;
}

TEST(Paint, RoundedCornersClipBackgroundAndChildren) {
    QImage img = ui::render_offscreen(ui::div().items_start().p(10).child(
                                          ui::div()
                                              .size(100)
                                              .rounded(30)
                                              .overflow_hidden()
                                              .bg(Color::rgb(0x0000ff))
                                              .child(ui::div().size(100).bg(Color::rgb(0xff0000)))),
                                      {200, 200});
    EXPECT_EQ(at(img, 11, 11), QColor(Qt::white));    // outside the top-left arc
    EXPECT_EQ(at(img, 60, 60), QColor(255, 0, 0));    // child inside
    EXPECT_EQ(at(img, 108, 108), QColor(Qt::white));  // child clipped at the bottom-right arc
    EXPECT_EQ(at(img, 60, 11), QColor(255, 0, 0));    // straight edge is not clipped
}

TEST(Paint, PillRadiusMakesACircle) {
    QImage img = ui::render_offscreen(
        ui::div().items_start().child(ui::div().size(40).rounded(999).bg(Color::rgb(0))), {50, 50});
    EXPECT_EQ(at(img, 20, 20), QColor(0, 0, 0));
    EXPECT_EQ(at(img, 3, 3), QColor(Qt::white));
}

TEST(Paint, PerSideBordersTakeTheirOwnColours) {
    auto el = ui::div().size(60).border_widths({4, 8, 4, 8}).bg(Color::rgb(0xffffff));
    el.style.border_color = {Color::rgb(0xff0000), Color::rgb(0x00ff00), Color::rgb(0x0000ff),
                             Color::rgb(0x000000)};
    QImage img = ui::render_offscreen(ui::div().items_start().child(std::move(el)), {80, 80});
    EXPECT_EQ(at(img, 30, 1), QColor(255, 0, 0));
    EXPECT_EQ(at(img, 57, 30), QColor(0, 255, 0));
    EXPECT_EQ(at(img, 30, 58), QColor(0, 0, 255));
    EXPECT_EQ(at(img, 3, 30), QColor(0, 0, 0));
    EXPECT_EQ(at(img, 30, 30), QColor(255, 255, 255));
}

TEST(Paint, OneSidedBorderLeavesTheOtherSidesClear) {
    // Fractional positions, as in nested text layout, once left hairlines on the bare sides.
    auto el = ui::div()
                  .padding({ui::Length::px(0.4f), {}, {}, ui::Length::px(10.3f)})
                  .child(ui::div()
                             .w(40.6f)
                             .h(20.3f)
                             .border_widths({1, 0, 0, 0})
                             .border_color(Color::rgb(0x000000)));
    QImage img = ui::render_offscreen(std::move(el), {80, 40});
    EXPECT_GT(ink_in(img, QRect(14, 1, 30, 1)), 25);  // the top rule
    EXPECT_EQ(ink_in(img, QRect(0, 3, 80, 37)), 0);   // no left, right or bottom line
}

TEST(Paint, LinearGradientFollowsTheCssAngle) {
    struct Case {
        float angle;
        QPoint black_end, white_end;
    };
    for (Case c :
         {Case{180, {50, 2}, {50, 97}}, Case{90, {2, 50}, {97, 50}}, Case{0, {50, 97}, {50, 2}}}) {
        QImage img = ui::render_offscreen(
            ui::div().bg_gradient(c.angle, {{Color::rgb(0), 0}, {Color::rgb(0xffffff), 1}}),
            {100, 100});
        EXPECT_LT(at(img, c.black_end.x(), c.black_end.y()).red(), 15) << c.angle;
        EXPECT_GT(at(img, c.white_end.x(), c.white_end.y()).red(), 240) << c.angle;
        EXPECT_NEAR(at(img, 50, 50).red(), 128, 8) << c.angle;
    }
}

TEST(Paint, GradientStopsAtAnyPosition) {
    QImage img = ui::render_offscreen(ui::div().bg_gradient(90, {{Color::rgb(0xff0000), 0},
                                                                 {Color::rgb(0xff0000), 0.5f},
                                                                 {Color::rgb(0x0000ff), 1}}),
                                      {100, 10});
    EXPECT_EQ(at(img, 40, 5), QColor(255, 0, 0));
    EXPECT_GT(at(img, 98, 5).blue(), 240);
}

TEST(Paint, ShadowsBlurOutsideTheBoxAndNegativeSpreadShrinksThem) {
    auto card = [](float spread) {
        return ui::div().p(40).items_start().child(
            ui::div()
                .size(60)
                .bg(Color::rgb(0xffffff))
                .shadow({Color::rgb(0).with_alpha(0.5f), 0, 10, 6, spread}));
    };
    QImage wide = ui::render_offscreen(card(0), {140, 160});
    QImage narrow = ui::render_offscreen(card(-8), {140, 160});
    EXPECT_LT(at(wide, 70, 104).red(), 200);         // below the box: darkened
    EXPECT_EQ(at(wide, 70, 70), QColor(Qt::white));  // the box itself covers the shadow
    EXPECT_EQ(at(wide, 70, 20), QColor(Qt::white));  // offset downwards: nothing above
    EXPECT_GT(at(narrow, 42, 104).red(), at(wide, 42, 104).red());  // spread -8 pulls the edge in
}

// A window-sized card's shadow is kept at a short length and stretched as it is drawn: cards of
// many widths share one small kept picture (drawn whole, each weighed megabytes), and every one is
// still drawn along its whole bottom edge.
TEST(Paint, ShadowsOfLongBoxesAreKeptShort) {
    const std::size_t before = ui::cached_shadow_bytes();
    std::size_t first = 0;
    for (int i = 0; i < 14; ++i) {
        const float width = 1100 + float(i) * 7;
        QImage img = ui::render_offscreen(
            ui::div().p(30).items_start().child(
                ui::div()
                    .w(width)
                    .h(800)
                    .bg(Color::rgb(0xffffff))
                    .shadow({Color::rgb(0).with_alpha(0.5f), 0, 12, 10, 0})),
            {1300, 900});
        for (int x : {40, 500, int(30 + width) - 10})
            EXPECT_LT(at(img, x, 838).red(), 220) << "no shadow below card " << i << " at " << x;
        if (i == 0) first = ui::cached_shadow_bytes() - before;
        EXPECT_EQ(ui::cached_shadow_bytes(), before + first) << "card " << i;
    }
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 256u * 1024);
}

// A shadow running past the edge of what is drawn, off whole pixels, is the same shadow cut there,
// wherever the edge falls: where its stretched side meets its drawn-whole end too.
TEST(Paint, AShadowCutByTheWindowEdgeIsTheSameShadowCut) {
    for (float nudge : {0.f, 0.18f, 0.5f}) {
        auto page = [&] {
            return ui::div().items_start().p(40).child(
                ui::div()
                    .w(240)
                    .h(300)
                    .ml(nudge)
                    .mt(nudge)
                    .rounded(12)
                    .bg(Color::rgb(0xffffff))
                    .shadow({Color::rgb(0).with_alpha(0.4f), 0, 4, 12, 0}));
        };
        const QImage whole = ui::render_offscreen(page(), {320, 400});
        int differing = 0;
        for (int height = 290; height < 360; ++height)
            differing += ui::render_offscreen(page(), {320, float(height)}) !=
                         whole.copy(0, 0, 320, height);
        EXPECT_EQ(differing, 0) << "nudged " << nudge;
    }
}

TEST(Paint, OpacityBlendsWithTheBackground) {
    QImage img = ui::render_offscreen(ui::div().bg(Color::rgb(0)).opacity(0.5f), {10, 10});
    EXPECT_NEAR(at(img, 5, 5).red(), 128, 2);
}

// A translucent box dims itself and its children, never the boxes painted after it.
TEST(Paint, OpacityStopsAtTheEndOfItsSubtree) {
    QImage img = ui::render_offscreen(
        ui::div()
            .flex_row()
            .items_start()
            .child(ui::div()
                       .size(20)
                       .bg(Color::rgb(0))
                       .opacity(0.5f)
                       .child(ui::div().size(10).bg(Color::rgb(0)).opacity(0.5f)))
            .child(ui::div().size(20).bg(Color::rgb(0))),
        {40, 20});
    EXPECT_NEAR(at(img, 15, 15).red(), 128, 2);   // the box alone
    EXPECT_NEAR(at(img, 5, 5).red(), 96, 3);      // a quarter of black over the box's grey
    EXPECT_EQ(at(img, 30, 10), QColor(0, 0, 0));  // the sibling after it is opaque
}

TEST(Paint, NowrapTextIsCutWithAnEllipsisInsideItsBox) {
    QImage img = ui::render_offscreen(
        ui::div().items_start().child(
            ui::div().w(120).child(ui::text("A long line of text that cannot fit in this box")
                                       .truncate()
                                       .text_size(16)
                                       .with_id("t"))),
        {300, 40});
    EXPECT_GT(ink_in(img, {100, 0, 20, 24}), 0);   // text reaches the end of the box
    EXPECT_EQ(ink_in(img, {121, 0, 179, 40}), 0);  // and stops there
}

TEST(Paint, CjkAndEmojiDrawWithFallbackFonts) {
    QImage img = ui::render_offscreen(ui::div()
                                          .items_start()
                                          .flex_col()
                                          .child(ui::text("漢字かな").text_size(24))
                                          .child(ui::text("😀").text_size(32)),
                                      {200, 100});
    EXPECT_GT(ink_in(img, {0, 0, 120, 34}), 40);
    bool coloured = false;
    for (int y = 34; y < 90 && !coloured; ++y)
        for (int x = 0; x < 60; ++x) {
            QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - c.blue()) > 60) coloured = true;  // colour glyph, not a box
        }
    EXPECT_TRUE(coloured);
}

TEST(Paint, ImagesFitByContainAndCover) {
    QImage src(200, 100, QImage::Format_ARGB32);
    src.fill(QColor(255, 0, 0));
    auto image = std::make_shared<const ui::Image>(src);
    QImage contain = ui::render_offscreen(
        ui::div().items_start().child(ui::img(image, ui::ImageFit::Contain).size(100)), {100, 100});
    QImage cover = ui::render_offscreen(
        ui::div().items_start().child(ui::img(image, ui::ImageFit::Cover).size(100)), {100, 100});
    EXPECT_EQ(at(contain, 50, 10), QColor(Qt::white));  // letterboxed: 100 x 50 centred
    EXPECT_EQ(at(contain, 50, 50), QColor(255, 0, 0));
    EXPECT_EQ(at(cover, 50, 10), QColor(255, 0, 0));
}

TEST(Images, SvgIsRasterisedAtTheAskedSizeWithoutExternalReferences) {
    // A red picture on disk that the SVG tries to draw over its green rectangle.
    test_support::TempDir dir;
    QImage red(10, 10, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    std::string file = (dir.path() / "red.png").string();
    ASSERT_TRUE(red.save(QString::fromStdString(file)));
    std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 10 10">
      <rect width="10" height="10" fill="#00ff00"/>
      <image xlink:href="file://)" +
        file + R"(" width="10" height="10"/>
      <image xlink:href="red.png" width="10" height="10"/></svg>)";
    auto img = ui::rasterize_svg(svg, 40, 20);
    ASSERT_TRUE(img.has_value()) << img.error();
    EXPECT_EQ((*img)->qimage().size(), QSize(40, 20));
    EXPECT_EQ((*img)->qimage().pixelColor(20, 10), QColor(0, 255, 0));
    auto again = ui::rasterize_svg(svg, 40, 20);
    EXPECT_EQ(again->get(), img->get());  // cached per size
    EXPECT_NE(ui::rasterize_svg(svg, 20, 20)->get(), img->get());
}

TEST(Images, RastersDecodeOnceAndAreShared) {
    QImage src(3, 2, QImage::Format_ARGB32);
    src.fill(QColor(10, 20, 30));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(src.save(&buf, "PNG"));
    auto a = ui::decode_image(std::string_view(png.constData(), std::size_t(png.size())));
    ASSERT_TRUE(a.has_value()) << a.error();
    EXPECT_EQ((*a)->natural_size(), (ui::Size{3, 2}));
    EXPECT_EQ((*a)->qimage().pixelColor(1, 1), QColor(10, 20, 30));
    auto b = ui::decode_image(std::string_view(png.constData(), std::size_t(png.size())));
    EXPECT_EQ(a->get(), b->get());
}

TEST(Paint, DeferredLayersStackByPriority) {
    QImage img = ui::render_offscreen(
        ui::div()
            .child(ui::div().absolute().size(50).deferred(30).bg(Color::rgb(0x0000ff)))
            .child(ui::div().absolute().size(50).deferred(20).bg(Color::rgb(0xff0000))),
        {60, 60});
    EXPECT_EQ(at(img, 25, 25), QColor(0, 0, 255));
}

TEST(Images, BadInputIsRefusedWithAMessage) {
    EXPECT_FALSE(ui::rasterize_svg("<svg", 10, 10).has_value());
    EXPECT_FALSE(
        ui::rasterize_svg("<svg xmlns='http://www.w3.org/2000/svg'/>", 100000, 10).has_value());
    EXPECT_FALSE(ui::decode_image("not an image").has_value());
    EXPECT_EQ(ui::decode_image(std::string(ui::kMaxEncodedImageBytes + 1, 'x')).error(),
              "image is larger than 25 MiB");
}

TEST(Paint, OverflowFromAnOffscreenBoxStillShowsButClippedContentDoesNot) {
    auto tree = [](bool clip) {
        auto parent = ui::div().size(50).ml(-80).bg(Color::rgb(0x0000ff));
        if (clip) parent.overflow_hidden();
        return ui::div().items_start().child(std::move(parent).child(
            ui::div().absolute().left(90).top(0).size(20).bg(Color::rgb(0xff0000))));
    };
    EXPECT_EQ(at(ui::render_offscreen(tree(false), {100, 60}), 15, 10), QColor(255, 0, 0));
    EXPECT_EQ(at(ui::render_offscreen(tree(true), {100, 60}), 15, 10), QColor(Qt::white));
}

// Painting passes by a subtree whose reach lies out of view, so each way a part of one can still
// show must count in its reach: a grandchild placed into view from two boxes outside it, a
// child's shadow, a layer drawn above everything from inside a box a list's clip hides, and rows
// with children that a wheel scrolls into view without a new layout.
TEST(Paint, WhatReachesIntoViewFromASubtreeOutsideItStillPaints) {
    const Color red = Color::rgb(0xff0000);
    struct ReachCase {
        const char* name;
        ui::Element tree;
        const char* wheel = nullptr;  // the list to scroll down by 100 px first
    };
    auto list = ui::div().with_id("list").flex_col().w(80).h(40).overflow_y_scroll();
    for (int i = 0; i < 20; ++i)
        list.child(ui::div().h(10).flex_none().child(
            ui::div().h(10).w(40).bg(i == 12 ? red : Color::rgb(0x00ff00)).with_id(
                i == 12 ? "ink" : "")));
    ReachCase cases[] = {
        {"grandchild placed into view",
         ui::div().items_start().child(ui::div().size(50).ml(-200).child(
             ui::div().size(40).child(ui::div().absolute().left(210).top(5).size(20).bg(red).with_id(
                 "ink"))))},
        {"child's shadow", ui::div().items_start().child(ui::div().size(50).ml(-200).child(
                               ui::div().size(40).with_id("shade").shadow(
                                   ui::BoxShadow{red, 0, 0, 0, 240})))},
        {"layer above a list's clip",
         ui::div().items_start().child(ui::div().w(80).h(30).overflow_hidden().child(
             ui::div().mt(60).size(40).child(ui::div().size(20).deferred(1).bg(red).with_id(
                 "ink"))))},
        {"rows scrolled into view", ui::div().items_start().child(std::move(list)), "list"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Surface s;
        s.set_viewport({120, 120});
        s.set_root(std::move(c.tree));
        if (c.wheel) ui::dispatch_wheel(s, c.wheel, 0, 100);
        QImage img = ui::render_offscreen(s);
        if (auto shade = ui::find(s.root(), "shade")) {
            // The shadow spreads 240 px around a box ending 160 px left of the view.
            EXPECT_EQ(at(img, 60, 60), QColor(255, 0, 0));
            EXPECT_EQ(at(img, 100, 60), QColor(Qt::white));
            continue;
        }
        auto ink = ui::find(s.root(), "ink");
        ASSERT_TRUE(ink);
        const ui::Point centre = ink->bounds.center();
        ASSERT_TRUE(ui::Rect({0, 0, 120, 120}).contains(centre));
        EXPECT_EQ(at(img, int(centre.x), int(centre.y)), QColor(255, 0, 0));
    }
}

// A hovered box's own style may reach past where the laid-out tree says it reaches: its shadow
// still paints into an update region that leaves the box out.
TEST(Paint, AHoverShadowPaintsIntoARegionLeavingItsBoxOut) {
    ui::Surface s;
    s.set_viewport({200, 100});
    s.set_root(ui::div().items_start().child(ui::div().size(40).m(10).bg(Color::rgb(0x0000ff)).hover(
        [](ui::Style& st) {
            st.shadows_mut() = {ui::BoxShadow{Color::rgb(0xff0000), 0, 0, 0, 60}};
        })));
    s.mouse_move({30, 30});
    QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setClipRect(QRect(100, 0, 100, 100));
        s.paint(p);
    }
    EXPECT_EQ(at(img, 105, 30), QColor(255, 0, 0));  // the spread reaches 110 px across
    EXPECT_EQ(at(img, 30, 30), QColor(Qt::white));   // the box itself lies outside the region
}

TEST(Paint, ScrolledListPaintsRowsAtTheirOffset) {
    auto list = ui::div().with_id("list").flex_col().w(50).h(40).overflow_y_scroll();
    for (int i = 0; i < 20; ++i)
        list.child(
            ui::div().h(10).flex_none().bg(i == 12 ? Color::rgb(0xff0000) : Color::rgb(0x00ff00)));
    ui::Surface s;
    s.set_viewport({60, 60});
    s.set_root(ui::div().items_start().child(std::move(list)));
    ui::dispatch_wheel(s, "list", 0, 100);
    QImage img = ui::render_offscreen(s);
    EXPECT_EQ(at(img, 25, 25), QColor(255, 0, 0));  // row 12 now sits at 120 - 100
    EXPECT_EQ(at(img, 25, 45), QColor(Qt::white));  // nothing below the list's box
}

// A list long enough that painting and hit testing look only at the rows meeting the view: what
// lies past the first screenful, what paints out of tree order and what a hover style spreads
// from a row scrolled away are still drawn and hit where they lie.
TEST(Paint, ALongListPaintsAndHitsWhatMeetsTheViewWhereverItLies) {
    const Color red = Color::rgb(0xff0000), green = Color::rgb(0x00ff00);
    struct LongListCase {
        const char* name;
        std::function<void(ui::Element& list, int row)> row;  // changes row `row` of 200
        std::function<void(ui::Element& list)> extra;          // adds children after the rows
        float scroll;                                          // by the touchpad, at once
        const char* hover;   // the row the pointer rests on before the scroll, if any
        ui::Point probe;     // in the window
        const char* hit;     // the element the probe hits (null: the probe only paints)
    };
    const LongListCase cases[] = {
        {"a row past the first screenful",
         [&](ui::Element& r, int i) {
             if (i == 155) r.bg(red).with_id("ink");
         },
         {}, 1500, nullptr, {25, 55}, "ink"},
        {"a row raised by its z-index over the next",
         [&](ui::Element& r, int i) {
             if (i == 163) r.bg(red).mb(-10).z(1).with_id("ink");
         },
         {}, 1600, nullptr, {25, 35}, "ink"},
        {"an absolute child over the rows",
         {},
         [&](ui::Element& list) {
             list.child(ui::div().absolute().left(0).top(1750).w(50).h(10).bg(red).with_id("ink"));
         },
         1700, nullptr, {25, 55}, "ink"},
        {"a hovered row's shadow after the row scrolled away",
         [&](ui::Element& r, int i) {
             r.style.background = {};
             if (i == 2)
                 r.with_id("lit").hover([red](ui::Style& st) {
                     st.shadows_mut() = {ui::BoxShadow{red, 0, 0, 0, 40}};
                 });
         },
         {}, 60, "lit", {25, 5}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = ui::div().with_id("list").flex_col().relative().w(50).h(100).overflow_y_scroll();
        for (int i = 0; i < 200; ++i) {
            ui::Element row = ui::div().h(10).flex_none().bg(green);
            if (c.row) c.row(row, i);
            list.child(std::move(row));
        }
        if (c.extra) c.extra(list);
        ui::Surface s;
        s.set_viewport({60, 120});
        s.set_root(ui::div().items_start().child(std::move(list)));
        if (c.hover) ASSERT_TRUE(ui::dispatch_move(s, c.hover));
        ASSERT_TRUE(ui::dispatch_wheel(s, "list", 0, c.scroll));
        const QImage img = ui::render_offscreen(s);
        EXPECT_EQ(at(img, int(c.probe.x), int(c.probe.y)), QColor(255, 0, 0));
        if (!c.hit) continue;
        const auto path = s.hit_path(c.probe);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path.back()->id, c.hit);
        // Found where it stands, wherever the list had been scrolled when it was laid out.
        const auto ink = ui::find(s.root(), c.hit);
        ASSERT_TRUE(ink);
        EXPECT_TRUE(ink->bounds.contains(c.probe));
    }
}

// A long list's index lets painting and hit tests enter only the rows meeting the view, which
// holds only while every row's reach is known: one row holding a layer drawn above the page
// reaches anywhere, and then every row is entered.
TEST(Paint, ALongListIsEnteredWholeWhereARowsReachIsNotKnown) {
    struct ReachCase {
        const char* name;
        bool layer_in_row;  // row 5 holds a deferred layer
        std::size_t begin, end;
    };
    const ReachCase cases[] = {
        {"every row's reach known", false, 99, 101},
        {"a row reaching anywhere", true, 0, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = ui::div().with_id("list").flex_col().w(50).h(100).overflow_y_scroll();
        for (int i = 0; i < 200; ++i) {
            ui::Element row = ui::div().h(10).flex_none();
            if (c.layer_in_row && i == 5) row.child(ui::div().deferred(1).w(20).h(20));
            list.child(std::move(row));
        }
        ui::Surface s;
        s.set_viewport({60, 120});
        s.set_root(ui::div().items_start().child(std::move(list)));
        s.complete_layout();
        const auto found = ui::find(s.root(), "list");
        ASSERT_TRUE(found);
        const ui::Element* laid = found->element;
        const float top = laid->layout.bounds.y + 995, bottom = laid->layout.bounds.y + 1005;
        const ui::ChildRange range = ui::children_meeting(*laid, top, bottom);
        EXPECT_EQ(range.begin, c.begin);
        EXPECT_EQ(range.end, c.end);
    }
}

TEST(Paint, CustomPainterDrawsInsideTheContentBox) {
    QImage img = ui::render_offscreen(
        ui::div().items_start().child(
            ui::div().size(40).p(10).paint_with([](QPainter& p, const ui::Rect& r) {
                p.fillRect(QRectF(r.x, r.y, r.width, r.height), QColor(0, 0, 255));
            })),
        {60, 60});
    EXPECT_EQ(at(img, 20, 20), QColor(0, 0, 255));
    EXPECT_EQ(at(img, 5, 5), QColor(Qt::white));  // padding stays clear
}

TEST(Paint, TextRunsKeepTheirOwnStyles) {
    ui::TextRefinement red;
    red.color = Color::rgb(0xff0000);
    QImage img = ui::render_offscreen(
        ui::div().items_start().child(ui::div().text_size(20).run("black ").run("RED", red)),
        {200, 40});
    int reds = 0, blacks = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            QColor c = img.pixelColor(x, y);
            reds += c.red() > 200 && c.green() < 60;
            blacks += c.red() < 60 && c.green() < 60 && c.blue() < 60;
        }
    EXPECT_GT(reds, 20);
    EXPECT_GT(blacks, 20);
}

TEST(Paint, TruncatedLineKeepsEachRunsStyleUpToTheEllipsis) {
    ui::TextRefinement red;
    red.color = Color::rgb(0xff0000);
    QImage img = ui::render_offscreen(
        ui::div().items_start().child(ui::div().w(150).text_size(20).truncate().run("ab ").run(
            "RED RED RED RED RED RED RED", red)),
        {300, 40});
    int reds = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 60; x < 150; ++x) {
            QColor c = img.pixelColor(x, y);
            reds += c.red() > 200 && c.green() < 60;
        }
    EXPECT_GT(reds, 40);                           // the cut line is still red where the red run is
    EXPECT_GT(ink_in(img, {130, 0, 20, 30}), 0);   // the ellipsis sits at the end of the box
    EXPECT_EQ(ink_in(img, {151, 0, 149, 40}), 0);  // and nothing passes it
}

// A frame drawn from the caches is the frame drawn from scratch, pixel for pixel: kept fills
// copied at fractions of a pixel, translucent, under a scroll area's clip, beside fills that may
// not be copied (a translucent card, rounded clips), a kept fill's uniform middle skipped or
// filled, and border sides kept as pieces.
TEST(Paint, CachesLeaveEveryPixelAsItWas) {
    auto page = [] {
        ui::TextRefinement bold;
        bold.weight = 700;
        bold.color = Color::rgb(0x2563eb);
        auto card = [&](int i) {
            auto box = ui::div();
            // Odd cards clip their children to the rounded corners; one is translucent.
            if (i % 2 == 1) box.overflow_hidden();
            if (i == 4) box.opacity(0.6f);
            return std::move(box)
                .flex_col()
                .gap(4)
                .p(10)
                .rounded(float(4 + i * 3))
                .bg(i == 2 ? Color::rgba(0xfde68ab0) : Color::rgb(0xffffff))
                .border(1, Color::rgb(0xe5e7eb))
                .shadows({ui::BoxShadow{Color::rgba(0x0000003c), 0, float(i + 1), float(2 + 3 * i),
                                        float(i % 2)},
                          ui::BoxShadow{Color::rgba(0x2563eb30), 2, 2, 0, -1}})
                .child(ui::div().h(20).rounded(6).bg_gradient(
                    float(45 * i), {{Color::rgb(0xf97316), 0}, {Color::rgb(0x7c3aed), 1}}))
                .child(ui::div()
                           .text_size(float(12 + 2 * i))
                           .run("Card " + std::to_string(i) + " ")
                           .run("bold words", bold))
                .child(ui::text("A long caption that will not fit on one line of this card")
                           .truncate())
                .child(ui::text("你好，世界 wraps onto a second line here")
                           .text_size(13)
                           .text_color(Color::rgb(0x6b7280)))
                // Borders cut into pieces per side: one side only, and a colour per side.
                .child(ui::div()
                           .h(12.5f)
                           .rounded(float(i))
                           .border_widths({0, 0, 2, 0})
                           .border_color(Color::rgb(0x9333ea)))
                .child([&] {
                    auto sides = ui::div().h(16).rounded(5).border_widths({1, 2, 3, 1.5f});
                    sides.style.border_color = {Color::rgb(0xef4444), Color::rgb(0x22c55e),
                                                Color::rgb(0x3b82f6), Color::rgb(0xeab308)};
                    return sides;
                }())
                // Wider than the card: a rounded clip cuts it off whole pixels.
                .child(ui::div()
                           .h(14)
                           .ml(-12)
                           .mr(-12)
                           .rounded(7)
                           .bg(Color::rgb(0x10b981))
                           .border(1, Color::rgb(0x047857)))
                .child(ui::div()
                           .flex_row()
                           .gap(3.3f)
                           .child(ui::div().size(9.5f).rounded(999).bg(Color::rgba(0x2563eb99)))
                           .child(ui::text("tag")
                                      .text_size(11)
                                      .px(5.25f)
                                      .rounded(999)
                                      .bg(Color::rgb(0xeef2ff))
                                      .border(1, Color::rgb(0xc7d2fe))));
        };
        // Off whole pixels: the cards' edges fall at thirds of a pixel.
        auto grid = ui::div().grid_cols(3).gap(16.5f).p(15.25f).bg(Color::rgb(0xf3f4f6));
        for (int i = 0; i < 9; ++i) grid.child(card(i));
        return ui::div().h(400.5f).overflow_y_scroll().child(std::move(grid));
    };
    ui::set_paint_caches(false);
    QImage fresh = ui::render_offscreen(page(), {640, 420});
    ui::set_paint_caches(true);
    const std::size_t kept = ui::kept_fill_bytes();
    ui::render_offscreen(page(), {640, 420});  // fills the caches
    // A fill is kept the second time it is drawn and copied from the third on.
    for (int frame = 2; frame <= 3; ++frame) {
        QImage cached = ui::render_offscreen(page(), {640, 420});
        EXPECT_GT(ui::kept_fill_bytes(), kept);  // fills were copied
        ASSERT_EQ(fresh.size(), cached.size());
        int differing = 0;
        for (int y = 0; y < fresh.height(); ++y)
            for (int x = 0; x < fresh.width(); ++x)
                differing += fresh.pixel(x, y) != cached.pixel(x, y);
        EXPECT_EQ(differing, 0) << "frame " << frame;
        EXPECT_GT(ink_in(cached, {0, 0, 640, 420}), 10000);  // the page did draw
    }
}

// A window's or a panel's background is left unfilled under the boxes drawn over it whole, and
// only there: each page puts an opaque box over a red panel where the box does not, or not
// everywhere, paint over it, and must look as it does with the panel filled whole.
TEST(Paint, ABackgroundIsLeftUnfilledOnlyWhereABoxPaintsOverIt) {
    const Color red = Color::rgb(0xef4444), white = Color::rgb(0xffffff);
    const auto opaque = [&] { return ui::div().w(120).h(70).bg(white); };
    struct Case {
        const char* name;
        std::function<ui::Element()> over;  // what the panel holds
        const char* hover = nullptr;        // the element under the pointer
        const char* wheel = nullptr;        // the list scrolled by `scrolled`
        float scrolled = 30;
    };
    const std::vector<Case> cases = {
        {"rounded at thirds of a pixel",
         [&] { return ui::div().ml(10.33f).mt(7.67f).child(opaque().w(120.5f).rounded(12)); }},
        {"a translucent background",
         [&] { return ui::div().child(opaque().bg(Color::rgba(0xffffff80))); }},
        {"inside a translucent box", [&] { return ui::div().opacity(0.5f).child(opaque()); }},
        {"past the box scrolling it",
         [&] {
             return ui::div().with_id("list").h(40.5f).overflow_y_scroll().child(opaque().h(150));
         },
         nullptr, "list"},
        {"clipped to rounded corners",
         [&] { return ui::div().rounded(20).overflow_hidden().child(opaque()); }},
        // A rounded box covers all but its corners: its neighbours and what scrolls or stacks
        // over it must blend over what lay there when the panel was filled whole.
        {"rounded, scrolled to a fraction of a pixel",
         [&] {
             return ui::div().with_id("list").h(120).overflow_y_scroll().child(
                 opaque().h(200).rounded(16).mt(3));
         },
         nullptr, "list", 12.4f},
        {"under a shadow of the box after it",
         [&] {
             return ui::div().flex_row().gap(2).child(opaque().rounded(10)).child(
                 opaque().rounded(10).shadows(
                     {ui::BoxShadow{Color::rgba(0x00000080), -6, 4, 8, 2}}));
         }},
        {"under a translucent box stacked above it",
         [&] {
             return ui::div()
                 .child(ui::div()
                            .absolute()
                            .left(30)
                            .top(-10)
                            .w(60)
                            .h(90)
                            .rounded(20)
                            .bg(Color::rgba(0x2563eb60))
                            .z(1))
                 .child(opaque().rounded(24));
         }},
        {"restyled under the pointer",
         [&] {
             return ui::div().child(opaque().with_id("card").hover(
                 [](ui::Style& st) { st.background = Color::rgba(0xffffff40); }));
         },
         "card"},
    };
    for (const Case& c : cases) {
        ui::Surface s;
        s.set_viewport({300, 200});
        s.set_root(ui::div().size_full().bg(red).p(20).items_start().child(c.over()));
        if (c.hover) ui::dispatch_move(s, c.hover);
        if (c.wheel) ui::dispatch_wheel(s, c.wheel, 0, c.scrolled);
        ui::set_paint_caches(false);
        const QImage filled = ui::render_offscreen(s);
        ui::set_paint_caches(true);
        const QImage painted = ui::render_offscreen(s);
        EXPECT_EQ(painted, filled) << c.name;
        EXPECT_EQ(at(painted, 5, 5), QColor(0xef4444)) << c.name;
    }
}

// A line of text drawn again over one colour is copied from the pixels it left there only where
// drawing it would leave the same: frame after frame the line moves by a fraction of a pixel,
// changes colour, or lies on another colour, a gradient or a run background, or is scrolled
// under a clip, and each frame must match the same page drawn from scratch.
TEST(Paint, AKeptLineOfTextIsCopiedOnlyWhereItWouldBeDrawnTheSame) {
    struct Frame {
        const char* name;
        float left = 10;
        Color ink = Color::rgb(0x111827);
        Color under = Color::rgb(0xffffff);
        bool gradient = false, run_background = false;
        float scrolled = 0;
    };
    const std::vector<Frame> frames = {
        {"first"},
        {"kept"},
        {"copied"},
        {"a third of a pixel on", 10.33f},
        {"another colour", 10, Color::rgb(0x2563eb)},
        {"on another colour", 10, Color::rgb(0x111827), Color::rgb(0xfde68a)},
        {"on a gradient", 10, Color::rgb(0x111827), Color::rgb(0xffffff), true},
        {"with a run background", 10, Color::rgb(0x111827), Color::rgb(0xffffff), false, true},
        {"scrolled under a clip", 10, Color::rgb(0x111827), Color::rgb(0xffffff), false, false,
         9},
        {"copied again"},
    };
    const auto page = [](const Frame& f) {
        ui::TextRefinement marked;
        auto line = ui::div()
                        .text_size(15)
                        .text_color(f.ink)
                        .run("Quarterly figures, ")
                        .run("revised", marked)
                        .run(" 你好");
        if (f.run_background) line.runs[1].background = Color::rgb(0xfef08a);
        auto card = ui::div().p(8).bg(f.under).child(std::move(line));
        if (f.gradient)
            card.bg_gradient(90, {{Color::rgb(0xffffff), 0},  // white where the line starts
                                  {Color::rgb(0xffffff), 0.4f},
                                  {Color::rgb(0xbfdbfe), 1}});
        auto list = ui::div().with_id("list").h(30.5f).overflow_y_scroll().child(
            std::move(card)).child(ui::div().h(40));
        return ui::div().size_full().bg(Color::rgb(0xf3f4f6)).items_start().child(
            std::move(list).w(260).mt(6.5f).ml(f.left));
    };
    for (const Frame& f : frames) {
        ui::Surface s;
        s.set_viewport({300, 60});
        s.set_root(page(f));
        if (f.scrolled) ui::dispatch_wheel(s, "list", 0, f.scrolled);
        ui::set_paint_caches(false);
        const QImage drawn = ui::render_offscreen(s);
        ui::set_paint_caches(true);
        EXPECT_EQ(ui::render_offscreen(s), drawn) << f.name;
        EXPECT_GT(ink_in(drawn, {0, 0, 300, 60}), 60) << f.name;  // the line did draw
    }
    EXPECT_GT(ui::kept_line_bytes(), 0u);
    ui::drop_kept_fills();
    EXPECT_EQ(ui::kept_line_bytes(), 0u);
}

// A settled window drops the lines the thread that paints it kept; a picture drawn on another
// thread (a diagram's labels) keeps none there, where nothing would drop them.
TEST(Paint, OnlyTheThreadThatPaintsTheWindowsKeepsLinesOfText) {
    const std::vector<ui::TextRun> runs = {{"Quarterly figures, revised"}};
    ui::TextStyle style;
    style.size = 15;
    style.color = Color::rgb(0x111827);
    const auto draw_twice = [&] {
        QImage picture(240, 40, QImage::Format_ARGB32_Premultiplied);
        for (int i = 0; i < 2; ++i) {
            picture.fill(Qt::white);
            QPainter p(&picture);
            ui::draw_text(p, runs, style, ui::Rect{4, 4, 232, 32}, nullptr, {.allowed = true});
        }
        return picture;
    };
    ui::drop_kept_fills();
    QImage on_worker;
    std::size_t kept_on_worker = 1;
    std::thread worker([&] {
        on_worker = draw_twice();
        kept_on_worker = ui::kept_line_bytes();
    });
    worker.join();
    EXPECT_EQ(kept_on_worker, 0u);
    EXPECT_EQ(on_worker, draw_twice()) << "the line drew otherwise on the other thread";
    EXPECT_GT(ui::kept_line_bytes(), 0u) << "the painting thread kept nothing: the test shows nothing";
    EXPECT_GT(ink_in(on_worker, {0, 0, 240, 40}), 60);
    ui::drop_kept_fills();
}

// A box filled again at the same place copies the picture of its last fill only in that fill's
// colour: a box whose colour changed, or whose pictures were let go, is filled anew.
TEST(Paint, AKeptFillIsCopiedOnlyInItsOwnColour) {
    auto page = [](Color c) {
        return ui::div().items_start().p(10.5f).child(
            ui::div().w(120.25f).h(60).rounded(9).bg(c).border(2, Color::rgb(0x111827)));
    };
    const Color red = Color::rgb(0xef4444), blue = Color::rgb(0x3b82f6);
    ui::set_paint_caches(false);
    const QImage fresh_red = ui::render_offscreen(page(red), {160, 90});
    const QImage fresh_blue = ui::render_offscreen(page(blue), {160, 90});
    ui::set_paint_caches(true);
    ui::Surface s;
    s.set_viewport({160, 90});
    for (int i = 0; i < 3; ++i) {  // kept from the second fill on, copied on the third
        s.set_root(page(red));
        EXPECT_EQ(ui::render_offscreen(s), fresh_red) << "frame " << i;
    }
    s.set_root(page(blue));
    EXPECT_EQ(ui::render_offscreen(s), fresh_blue);
    s.set_root(page(red));
    EXPECT_EQ(ui::render_offscreen(s), fresh_red);
    ui::drop_kept_fills();
    EXPECT_EQ(ui::kept_fill_bytes(), 0u);
    s.set_root(page(red));
    EXPECT_EQ(ui::render_offscreen(s), fresh_red);
}

// A glide passes places between whole pixels that come back only by chance (its float offsets
// land on a few values near the start): its frames make no kept pictures of lines or fills even
// where a place comes back, so a notch's first frame never pays for a screenful of them, while
// the frames at rest go on keeping theirs.
TEST(Paint, AGlideMakesNoKeptPicturesWhereItsPlacesComeBack) {
    using namespace std::chrono_literals;
    ui::ScrollClock::time_point now{};
    ui::Surface s;
    s.scrolling().clock = [&] { return now; };
    s.set_viewport({300, 200});
    auto list = ui::div().with_id("list").flex_col().h(200).overflow_y_scroll();
    for (int i = 0; i < 30; ++i)
        list.child(ui::div().mb(4).p(6).rounded(6).bg(Color::rgb(0xe0e7ff)).child(
            ui::div().text_size(15).text_color(Color::rgb(0x111827)).run(
                "Row " + std::to_string(i) + " of the notes")));
    s.set_root(ui::div().size_full().bg(Color::rgb(0xffffff)).child(std::move(list).w(280)));
    ui::drop_kept_fills();
    ui::render_offscreen(s);
    ui::render_offscreen(s);  // kept from the second frame at rest on
    const std::size_t lines_at_rest = ui::kept_line_bytes(), fills_at_rest = ui::kept_fill_bytes();
    ASSERT_GT(lines_at_rest, 0u);
    ASSERT_GT(fills_at_rest, 0u);

    s.wheel({150, 100}, 0, 48, true);
    now += 7ms;
    s.advance_animations();
    ASSERT_TRUE(s.scrolling().gliding());
    const float offset = s.scroll_handle("list")->offset().y;
    ASSERT_GT(offset, 0.f);
    ASSERT_NE(offset, std::floor(offset)) << "the glide stands on a whole pixel: the test shows nothing";
    ui::set_paint_caches(false);
    const QImage fresh = ui::render_offscreen(s);
    ui::set_paint_caches(true);
    for (int frame = 0; frame < 3; ++frame)  // the same place met again and again
        EXPECT_EQ(ui::render_offscreen(s), fresh) << "frame " << frame;
    EXPECT_EQ(ui::kept_line_bytes(), lines_at_rest);
    EXPECT_EQ(ui::kept_fill_bytes(), fills_at_rest);

    now += 300ms;
    s.advance_animations();
    ASSERT_FALSE(s.scrolling().gliding());
    ui::render_offscreen(s);
    ui::render_offscreen(s);
    EXPECT_GT(ui::kept_line_bytes(), lines_at_rest) << "the rows scrolled into view were not kept at rest";
    ui::drop_kept_fills();
}

// A picture written from its runs leaves what the painter leaves drawing it: every alpha, over
// opaque and translucent pixels of both 32-bit formats, runs of one value and rows that repeat
// the row above (cut by the clip inside them), and nothing outside the clip or the target.
TEST(Paint, APictureWrittenFromItsRunsBlendsAsThePainterDoes) {
    QImage picture(256 + 40, 11, QImage::Format_ARGB32_Premultiplied);
    picture.fill(0);
    // Rows 5 to 10 alike in their runs, as a box's sides are: one opaque pixel, a translucent one,
    // a run of one translucent value, a run of one opaque value, a run of changing translucent
    // pixels, the same on rows 5 to 7 and another on each row after.
    for (int y = 5; y < 11; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        row[2] = qRgb(229, 231, 235);
        row[9] = qPremultiply(qRgba(37, 99, 235, 101));
        for (int x = 20; x < 31; ++x) row[x] = qPremultiply(qRgba(0, 0, 0, 60));
        for (int x = 40; x < 47; ++x) row[x] = qRgb(255, 255, 255);
        for (int x = 60; x < 71; ++x)
            row[x] = qPremultiply(qRgba(16, 185, 129, 20 * (x - 59) + (y < 8 ? 0 : y)));
        // Short runs of changing opaque pixels, two to eight long.
        for (const int start : {100, 110, 120, 130})
            for (int x = start; x < start + 2 + (start - 100) / 5; ++x)
                row[x] = qRgb(x, 255 - x, 7 * x % 256);
    }
    // Row 10 cuts that last run short.
    reinterpret_cast<QRgb*>(picture.scanLine(10))[70] = qRgb(1, 2, 3);
    for (int y = 0; y < 4; ++y)
        for (int a = 0; a < 256; ++a) {  // one column per alpha, channels up to it
            const auto channel = [&](int k) {
                return a * ((a * 7 + y * 61 + k * 101) % 256) / 255;
            };
            picture.setPixel(a, y, qRgba(channel(0), channel(1), channel(2), a));
        }
    for (int x = 256; x < 280; ++x) picture.setPixel(x, 4, qRgb(16, 185, 129));  // one colour
    for (int x = 280; x < 296; ++x) picture.setPixel(x, 4, qRgb(x, 255 - x, 3 * x % 256));
    const PixelRunsCase cases[] = {
        {QImage::Format_ARGB32_Premultiplied, QPoint(3, 1), QRect(0, 0, 400, 12)},
        {QImage::Format_RGB32, QPoint(3, 1), QRect(0, 0, 400, 12)},
        // Cut by the clip on every side, and by the target's left edge.
        {QImage::Format_ARGB32_Premultiplied, QPoint(-9, 1), QRect(20, 2, 230, 3)},
        // One of the repeated rows alone: the clip cuts them above and below, and through their
        // runs.
        {QImage::Format_ARGB32_Premultiplied, QPoint(3, 0), QRect(8, 6, 60, 1)},
        // Through the short opaque runs.
        {QImage::Format_ARGB32_Premultiplied, QPoint(3, 0), QRect(114, 5, 12, 6)},
        // The target's bottom edge cuts the repeated rows.
        {QImage::Format_RGB32, QPoint(5, 4), QRect(0, 0, 400, 12)},
    };
    const ui::PixelRuns runs(picture);
    for (const PixelRunsCase& c : cases) {
        QImage under(320, 12, c.format);
        for (int y = 0; y < under.height(); ++y)
            for (int x = 0; x < under.width(); ++x) {
                const int a = c.format == QImage::Format_RGB32 || y % 3 == 0 ? 255 : (x * 5) % 256;
                under.setPixel(x, y,
                               qRgba(a * (x % 7) / 6, a * (y % 5) / 4, a * ((x + y) % 3) / 2, a));
            }
        QImage drawn = under.copy();
        {
            QPainter p(&drawn);
            p.setClipRect(c.clip);
            p.drawImage(c.at, picture);
        }
        QImage written = under.copy();
        runs.blend(picture, written, c.at, c.clip);
        EXPECT_EQ(written, drawn) << "at " << c.at.x() << "," << c.at.y();
        EXPECT_NE(written, under);
    }
}

// Kept fills, shadows and lines written straight into the target, where the clip is known in
// whole device pixels, leave the frame drawn from scratch: cards cut by a scrolling list's edge,
// a painter clipped and moved by whole pixels before the page paints, a target of opaque pixels.
TEST(Paint, KeptPicturesWrittenIntoTheTargetLeaveEveryPixelAsItWas) {
    const auto page = [] {
        auto list = ui::div().with_id("list").h(150).overflow_y_scroll().grid_cols(3).gap(10).p(8);
        for (int i = 0; i < 12; ++i)
            list.child(ui::div()
                           .flex_col()
                           .p(8)
                           .rounded(8)
                           .bg(Color::rgb(0xffffff))
                           .border(1, Color::rgb(0xe5e7eb))
                           .shadows(i % 3 == 0 ? ui::shadow_sm() : std::vector<ui::BoxShadow>{})
                           .child(ui::text("Item " + std::to_string(i)).font_weight(600))
                           .child(ui::text("tag").text_size(11).px(6).rounded(999).bg(
                               Color::rgb(0xeef2ff))));
        return ui::div().size_full().bg(Color::rgb(0xf3f4f6)).p(10).child(std::move(list));
    };
    struct Case {
        const char* name;
        QImage::Format format = QImage::Format_ARGB32_Premultiplied;
        float scrolled = 0;
        QPoint moved;
        std::optional<QRect> clip;  // set on the painter before the page paints
    };
    const std::vector<Case> cases = {
        {"cut by the list's edges", QImage::Format_ARGB32_Premultiplied, 37},
        {"on opaque pixels", QImage::Format_RGB32, 37},
        {"clipped and moved before painting",
         QImage::Format_ARGB32_Premultiplied,
         37,
         {7, -3},
         QRect(31, 44, 250, 97)},
    };
    for (const Case& c : cases) {
        ui::Surface s;
        s.set_viewport({360, 200});
        s.set_root(page());
        if (c.scrolled) ui::dispatch_wheel(s, "list", 0, c.scrolled);
        const auto frame = [&] {
            QImage img(360, 200, c.format);
            img.fill(Qt::white);
            QPainter p(&img);
            p.translate(c.moved);
            if (c.clip) p.setClipRect(*c.clip);
            s.paint(p);
            return img;
        };
        ui::set_paint_caches(false);
        const QImage fresh = frame();
        ui::set_paint_caches(true);
        for (int i = 0; i < 3; ++i)  // kept on the second, copied from the third
            EXPECT_EQ(frame(), fresh) << c.name << ", frame " << i;
        EXPECT_GT(ink_in(fresh, {0, 0, 360, 200}), 1000) << c.name;
    }
}

}  // namespace

namespace {

// Rows (top to bottom) where nearly every pixel across the ink's width is the ink colour.
std::vector<int> solid_rows(const QImage& img, QColor ink) {
    int left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (is_ink(img.pixelColor(x, y))) left = std::min(left, x), right = std::max(right, x);
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y) {
        int n = 0;
        for (int x = left; x <= right; ++x) n += img.pixelColor(x, y) == ink;
        if (right >= left && n >= (right - left + 1) * 9 / 10) rows.push_back(y);
    }
    return rows;
}


// The paths of boxes are kept by their place in the window; a drop lets go those no paint asked for
// since the drop before, so the boxes of a view left go, those still drawn stay, and a box drawn
// again after its path went draws the same pixels.
TEST(Paint, ADropLetsGoThePathsOfBoxesNotDrawnSinceTheDropBefore) {
    auto cards = [](float top) {
        auto column = ui::div().p(4).mt(top);
        for (int i = 0; i < 3; ++i)
            column.child(ui::div().w(90.5f).h(30).rounded(8).bg(Color::rgb(0x3b82f6)).border(1, Color::rgb(0x1e3a8a)));
        return column;
    };
    ui::set_paint_caches(true);
    ui::drop_unasked_paths();
    ui::drop_unasked_paths();
    ASSERT_EQ(ui::kept_path_count(), 0u);
    const QImage first = ui::render_offscreen(cards(3), {120, 140});
    const std::size_t one_view = ui::kept_path_count();
    ASSERT_GT(one_view, 0u);
    ui::drop_unasked_paths();
    EXPECT_EQ(ui::kept_path_count(), one_view) << "drawn since the drop before: kept";
    ui::render_offscreen(cards(7.25f), {120, 140});  // another view, its boxes elsewhere
    EXPECT_EQ(ui::kept_path_count(), 2 * one_view);
    ui::drop_unasked_paths();
    EXPECT_EQ(ui::kept_path_count(), one_view) << "the first view's boxes were not drawn";
    ui::drop_unasked_paths();
    EXPECT_EQ(ui::kept_path_count(), 0u);
    EXPECT_EQ(ui::render_offscreen(cards(3), {120, 140}), first);
}

// Kept shadows go once no paint drew them since the drop before: a view left lets its shadows go,
// the view shown keeps its own, and a shadow drawn again after it went draws the same pixels.
TEST(Paint, ADropLetsGoTheShadowsNotDrawnSinceTheDropBefore) {
    auto card = [](float blur) {
        return ui::div().p(30).items_start().child(
            ui::div().size(80).bg(Color::rgb(0xffffff)).shadow({Color::rgb(0).with_alpha(0.5f), 0, 6, blur, 0}));
    };
    ui::set_paint_caches(true);
    ui::drop_undrawn_shadows();
    ui::drop_undrawn_shadows();
    ASSERT_EQ(ui::cached_shadow_bytes(), 0u);
    const QImage first = ui::render_offscreen(card(10), {140, 160});
    const std::size_t one = ui::cached_shadow_bytes();
    ASSERT_GT(one, 0u);
    ui::drop_undrawn_shadows();
    EXPECT_EQ(ui::cached_shadow_bytes(), one) << "drawn since the drop before: kept";
    ui::render_offscreen(card(10), {140, 160});  // the view shown, drawn again
    ui::render_offscreen(card(16), {140, 160});  // another view's shadow
    const std::size_t both = ui::cached_shadow_bytes();
    EXPECT_GT(both, one);
    ui::drop_undrawn_shadows();
    EXPECT_EQ(ui::cached_shadow_bytes(), both) << "both drawn since the drop before";
    ui::render_offscreen(card(16), {140, 160});
    ui::drop_undrawn_shadows();
    EXPECT_EQ(ui::cached_shadow_bytes(), both - one) << "the first view's shadow was not drawn";
    ui::drop_undrawn_shadows();
    EXPECT_EQ(ui::cached_shadow_bytes(), 0u);
    EXPECT_EQ(ui::render_offscreen(card(10), {140, 160}), first);
}

}  // namespace

TEST(Paint, UnderlineAndLineThroughAreOnePixelLinesInTheTextColour) {
    auto draw = [](auto decorate) {
        return ui::render_offscreen(
            ui::div().items_start().p(10).child(
                decorate(ui::text("ooooo").text_size(20).text_color(Color::rgb(0xff0000)))),
            {200, 60});
    };
    const QColor red(255, 0, 0);
    EXPECT_TRUE(solid_rows(draw([](ui::Element e) { return e; }), red).empty());
    const auto under =
        solid_rows(draw([](ui::Element e) { return std::move(e).underline(); }), red);
    const auto through =
        solid_rows(draw([](ui::Element e) { return std::move(e).line_through(); }), red);
    ASSERT_EQ(under.size(), 1u);
    ASSERT_EQ(through.size(), 1u);
    EXPECT_GT(under[0], through[0] + 4);  // below the glyphs' middle, through it
    EXPECT_GT(through[0], 15);
}

// A long box's shadow is its short twin's stretched along the straight edges: the same corners
// at both ends and, in between, every column (row) the same as the twin's middle one. A box of
// no radius and one with large corners, a blur, a spread and an offset; a box far off its shadow,
// whose own corners must not fall in the stretched part; screens of two and one and a half pixels
// per px, where the stretched pieces must meet their ends to the pixel.
TEST(Paint, ALongShadowIsItsShortTwinStretchedAlongItsStraightEdges) {
    struct ShadowCase {
        const char* name;
        float radius;
        ui::BoxShadow shadow;
        double ratio = 1;
        float nudge = 0;  // the box's place off whole pixels
    };
    const ShadowCase cases[] = {
        {"square, blurred", 0, {ui::Color::rgb(0x102030).with_alpha(0.6f), 0, 0, 24, 0}},
        {"rounded, offset and spread", 18,
         {ui::Color::rgb(0x000000).with_alpha(0.5f), 7, 11, 16, 4}},
        {"far offset", 20, {ui::Color::rgb(0x000000).with_alpha(0.5f), 30, 20, 6, 8}},
        {"shrunk, at two pixels per px", 0,
         {ui::Color::rgb(0x102030).with_alpha(0.6f), -25, 0, 16, -6}, 2},
        {"sharp, at two pixels per px", 8, {ui::Color::rgb(0x000000).with_alpha(0.5f), 0, 0, 0, 4},
         2},
        {"at one and a half pixels per px", 30,
         {ui::Color::rgb(0x000000).with_alpha(0.5f), 14, -9, 24, 0}, 1.5},
        {"between pixels", 12, {ui::Color::rgb(0x000000).with_alpha(0.5f), 0, 6, 10, 0}, 1, 0.5f},
        {"between pixels at two per px", 12,
         {ui::Color::rgb(0x000000).with_alpha(0.5f), 3, 6, 10, 2}, 2, 0.3f},
    };
    constexpr int kShort = 180, kLong = 620, kPad = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto draw = [&](int width, int height) {
            ui::Surface surface;
            surface.set_viewport({float(width + 2 * kPad), float(height + 2 * kPad)});
            surface.set_root(ui::div().items_start().p(float(kPad)).child(
                ui::div()
                    .w(float(width))
                    .h(float(height))
                    .ml(c.nudge)
                    .mt(c.nudge)
                    .rounded(c.radius)
                    .shadow(c.shadow)));
            QImage img(int((width + 2 * kPad) * c.ratio), int((height + 2 * kPad) * c.ratio),
                       QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(c.ratio);
            img.fill(Qt::white);
            QPainter p(&img);
            surface.paint(p);
            return img;
        };
        const QImage twin = draw(kShort, kShort);
        const QImage wide = draw(kLong, kShort);
        const QImage tall = draw(kShort, kLong);
        // In the screen's pixels.
        const int half = int((kPad + kShort / 2) * c.ratio), extra = int((kLong - kShort) * c.ratio);
        // Ends alike.
        EXPECT_EQ(wide.copy(0, 0, half, twin.height()), twin.copy(0, 0, half, twin.height()));
        EXPECT_EQ(wide.copy(half + extra, 0, twin.width() - half, twin.height()),
                  twin.copy(half, 0, twin.width() - half, twin.height()));
        EXPECT_EQ(tall.copy(0, 0, twin.width(), half), twin.copy(0, 0, twin.width(), half));
        EXPECT_EQ(tall.copy(0, half + extra, twin.width(), twin.height() - half),
                  twin.copy(0, half, twin.width(), twin.height() - half));
        // The middle repeats the twin's middle column (row).
        const QImage column = twin.copy(half, 0, 1, twin.height());
        const QImage row = twin.copy(0, half, twin.width(), 1);
        for (int x = half; x < half + extra; x += 37)
            EXPECT_EQ(wide.copy(x, 0, 1, wide.height()), column) << "column " << x;
        for (int y = half; y < half + extra; y += 37)
            EXPECT_EQ(tall.copy(0, y, tall.width(), 1), row) << "row " << y;
        // The shadow is drawn, and never beneath its box (its corners aside).
        const int inset = int(std::ceil((c.radius + 1) * c.ratio));
        const QRect beneath(int(kPad * c.ratio) + inset, int(kPad * c.ratio) + 2,
                            int(kLong * c.ratio) - 2 * inset, int(kShort * c.ratio) - 3);
        int shaded_beneath = 0;
        for (int y = beneath.top(); y <= beneath.bottom(); ++y)
            for (int x = beneath.left(); x <= beneath.right(); ++x)
                shaded_beneath += wide.pixelColor(x, y) != QColor(Qt::white);
        EXPECT_EQ(shaded_beneath, 0);
        const int below = int((kPad + kShort + 2) * c.ratio);
        EXPECT_LT(wide.pixelColor(half + extra / 2, below).red(), 250);
        // A blurred shadow changes smoothly along its edge: a piece drawn a pixel off leaves a
        // light or doubled line where it meets the next.
        if (c.shadow.blur > 0) {
            int steepest = 0;
            for (int x = 0; x + 1 < wide.width(); ++x)
                steepest = std::max(steepest, std::abs(wide.pixelColor(x, below).red() -
                                                       wide.pixelColor(x + 1, below).red()));
            for (int y = 0; y + 1 < tall.height(); ++y)
                steepest = std::max(steepest, std::abs(tall.pixelColor(below, y).red() -
                                                       tall.pixelColor(below, y + 1).red()));
            EXPECT_LT(steepest, 40);
        }
    }
}

namespace {

// A picture drawn when a screen shows it, its text new to the process (the cache would hand back
// one another test drew); no text, so no font enters it.
ui::ImageRef picture_on_demand(int n) {
    static int made = 0;
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='60'><!--" +
        std::to_string(n) + "/" + std::to_string(++made) +
        "--><rect width='120' height='60' fill='#0b1d3a'/><circle cx='40' cy='30' r='24' "
        "fill='#38bdf8'/><path d='M70 10 L110 50 L70 50 Z' fill='#f472b6'/></svg>";
    auto raster = ui::render_svg_trusted(svg);
    return raster ? raster->image : nullptr;
}

// The page holding the picture in a box of 150 x 90 (fitted inside it: 150 x 75), `above` pixels
// below the top of a box of `clip` height that clips what passes it (none: no such box).
ui::Element page_with(const ui::ImageRef& picture, float above, std::optional<float> clip) {
    auto column = ui::div()
                      .flex_col()
                      .items_start()
                      .child(ui::div().w(10).h(above).shrink(0))
                      .child(ui::div().w(150).h(90).shrink(0).child(ui::img(picture).size_full()));
    if (clip) column.h(*clip).overflow_hidden();
    return ui::div().items_start().child(std::move(column));
}

// Background work queued until the test runs it, for as long as the test.
struct QueuedBackground {
    ui::ManualExecutor tasks;
    QueuedBackground() { ui::Executor::install(&tasks); }
    ~QueuedBackground() { ui::Executor::install(nullptr); }
};

QImage painted(const ui::Surface& s, double ratio) {
    QImage image(int(s.viewport().width * ratio), int(s.viewport().height * ratio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter p(&image);
    s.paint(p);
    p.end();
    return image;
}

TEST(PicturesDrawnAhead, AreDrawnOnceBesideTheFrameWhichThenOnlyCopiesThem) {
    QueuedBackground queued;
    ui::ManualExecutor& background = queued.tasks;
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const ui::ImageRef picture = picture_on_demand(1);
        ASSERT_TRUE(picture && picture->draws_on_demand());
        ui::Surface s;
        s.set_viewport({300, 200});
        s.draw_pictures_ahead(true);
        // The pixels pictures are drawn ahead at are those of the surface's last paint.
        s.set_root(ui::div());
        painted(s, ratio);
        const std::size_t before = ui::svg_rasterisations();
        s.set_root(page_with(picture, 20, std::nullopt));
        // Laying the tree out only asks for the drawing; the thread setting the tree draws nothing.
        EXPECT_EQ(ui::svg_rasterisations(), before);
        EXPECT_EQ(background.pending(), 1u);
        background.run_pending();
        EXPECT_EQ(ui::svg_rasterisations(), before + 1);
        const QImage frame = painted(s, ratio);
        EXPECT_EQ(ui::svg_rasterisations(), before + 1);  // the frame drew it no more
        // A rebuild of the same page finds it drawn and asks for nothing.
        s.set_root(page_with(picture, 20, std::nullopt));
        EXPECT_EQ(background.pending(), 0u);
        painted(s, ratio);
        EXPECT_EQ(ui::svg_rasterisations(), before + 1);

        // The same picture on a surface that draws as it paints: the same pixels.
        ui::Surface plain;
        plain.set_viewport({300, 200});
        plain.set_root(page_with(picture_on_demand(1), 20, std::nullopt));
        EXPECT_EQ(background.pending(), 0u);
        EXPECT_EQ(painted(plain, ratio), frame);
    }
}

TEST(PicturesDrawnAhead, OnlyThoseTheFrameShows) {
    struct Case {
        const char* name;
        float above;
        std::optional<float> clip;
        bool drawn;
    };
    const Case cases[] = {
        {"in view", 20, std::nullopt, true},
        {"partly in view at the window's foot", 150, std::nullopt, true},
        {"below the window", 240, std::nullopt, false},
        {"in view inside its clipping box", 20, 200, true},
        {"past the foot of its clipping box", 120, 100, false},
    };
    QueuedBackground queued;
    ui::ManualExecutor& background = queued.tasks;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Surface s;
        s.set_viewport({300, 200});
        s.draw_pictures_ahead(true);
        s.set_root(ui::div());
        painted(s, 1);
        s.set_root(page_with(picture_on_demand(2), c.above, c.clip));
        EXPECT_EQ(background.pending(), c.drawn ? 1u : 0u);
        background.run_pending();
        // The frame draws nothing more: what it shows was drawn ahead, and it passes by the rest.
        const std::size_t before = ui::svg_rasterisations();
        painted(s, 1);
        EXPECT_EQ(ui::svg_rasterisations(), before);
    }
}

}  // namespace
