// The slippy-map island document in a real web view with every tile service off: the coastline
// layer alone shows land and sea where they are, and the single pin's popup shows at once.

#include <gtest/gtest.h>
#include <QImage>
#include <QTest>
#include <QWebEngineView>

#include "render/renderer/render_fixture.hpp"
#include "render/spatial_astral/map_island.hpp"

namespace spatial_tests {
namespace {

TEST(MapIslandDocument, CoastlinesAndThePopupShowWithoutTiles) {
    render_tests::StoreWorld w{render_tests::kOneViewApp};
    w.store->page_chrome().set_dark(false);
    // Centred on the Gulf of Guinea at zoom 3: Africa to the east, the Atlantic to the west.
    const auto node = render_tests::node(
        R"({"id":"m","type":"map","props":{"lat":5,"lng":0,"zoom":3,
            "markers":[{"label":"Kyoto <b>","popup":"Kinkaku-ji","lat":35.0116,"lng":135.7681}]}})");
    const std::string html = spatial_astral::build_slippy_map_island_document(
        node, *w.store, {}, {}, VopTheme{}, spatial_astral::MapTileHosts{});

    QWebEngineView view;
    view.resize(560, 320);
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    view.setHtml(QString::fromStdString(html));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 30000));

    QString popup;
    auto read_popup = [&] {
        view.page()->runJavaScript(
            "(() => { const p = document.getElementById('popup');"
            " return (p.hidden ? 'hidden' : 'shown') + '|' +"
            " Array.from(p.children).map((c) => c.tagName + ':' + c.textContent).join('|'); })()",
            [&](const QVariant& v) { popup = v.toString(); });
    };
    read_popup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup.isEmpty(); }, 10000));
    EXPECT_EQ(popup.toStdString(),
              "shown|STRONG:Kyoto <b>|DIV:Kinkaku-ji|SMALL:35.0116°, 135.7681°");

    // On the centre's parallel: land over Africa at 20° E in the light coastline fill, sea over
    // the Atlantic at 25° W, 114 and 142 pixels from the centre at zoom 3.
    auto colour_at = [&](int x, int y) {
        return view.grab().toImage().pixelColor(x, y).rgb() & 0xffffff;
    };
    const QRgb land = 0xf1f5f9, sea = 0xdbeafe;
    EXPECT_TRUE(QTest::qWaitFor([&] { return colour_at(280 + 114, 160) == land; }, 10000))
        << std::hex << colour_at(280 + 114, 160);
    EXPECT_EQ(colour_at(280 - 142, 160), sea);
}

}  // namespace
}  // namespace spatial_tests
