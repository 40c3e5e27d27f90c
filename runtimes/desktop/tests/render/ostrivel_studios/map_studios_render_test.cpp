// The map studio dispatcher, the camera-forensics studio and the privacy panel, drawn over small
// photo fixtures with the recording host.

#include <gtest/gtest.h>

#include <QImage>

#include "map_studio_fixture.hpp"
#include "ui/image.hpp"
#include "render/ostrivel_studios/camera_forensics.hpp"
#include "render/ostrivel_studios/map_studio.hpp"
#include "render/ostrivel_studios/privacy_guardrails.hpp"

namespace studio_tests {
namespace {

// A match anywhere in the tree is enough, so a test can tell which studio was drawn without
// knowing its layout.
bool has_id_prefix(const ui::Element& e, std::string_view prefix) {
    for (const auto& id : all_ids(e))
        if (id.starts_with(prefix)) return true;
    return false;
}

// Variant text is matched exactly: a capital letter, a leading or trailing space or an extra
// suffix gives no studio. The override is JSON text, so a quoted name is a string while 3 and null
// are not. A string override replaces the node's variant; the other two leave it in force, as the
// geo-footprint cases show.
TEST_F(MapStudio, TheVariantTextChoosesAStudioExactlyElseThePlainMap) {
    trip();
    struct Case {
        std::string node;
        std::optional<std::string> variant_override;
        std::optional<std::string> drawn;  // an id prefix of the studio; none: the plain map
    };
    for (const auto& c : std::vector<Case>{
             {R"({"variant":"camera-forensics"})", {}, "cam-unit-m-"},
             {R"({"variant":"Camera-Forensics"})", {}, {}},
             {R"({"variant":" places-hero"})", {}, {}},
             {R"({"variant":"places-hero "})", {}, {}},
             {R"({"variant":"places-hero-2"})", {}, {}},
             {R"({"variant":"places-hero"})", {}, "places-mode-m-"},
             {R"({"variant":"geo-footprint"})", {}, "geo-crumb-m-"},
             {R"({"variant":"privacy-guardrails"})", {}, "priv-rule-m-"},
             {R"({"variant":"flighty-passport"})", {}, "fp-kpi-m-"},
             {R"({"variant":"time-capsule"})", {}, "tc-card-m-"},
             {R"({"variant":"local-ai-impression"})", {}, "ai-run-m"},
             {R"({"variant":"Local-AI-Impression"})", {}, {}},
             {R"({"variant":"places-hero"})", R"("privacy-guardrails")", "priv-rule-m-"},
             {R"({"variant":"places-hero"})", R"("time-capsule")", "tc-card-m-"},
             {R"({"variant":"geo-footprint"})", "3", "geo-crumb-m-"},
             {R"({"variant":"geo-footprint"})", "null", "geo-crumb-m-"},
             {R"({"variant":"places-hero"})", R"("")", {}},
             {R"({"variant":7})", {}, {}},
             {R"({})", {}, {}},
         }) {
        SCOPED_TRACE(c.node + " / " + c.variant_override.value_or("-"));
        // The cases share the id m and overrides are stored by node id, so one left from the case
        // before would choose this case's studio.
        store_tests::forget_every_prop_override(*w.store);
        if (c.variant_override) override_prop("m", "variant", *c.variant_override);
        const VopJsonNode& n = keep(R"({"id":"m","type":"map","props":)" + c.node + "}");
        const auto drawn = studio(n);
        // Fatal on a mismatch, because the next check dereferences the studio's element.
        ASSERT_EQ(drawn.has_value(), c.drawn.has_value());
        if (c.drawn) { EXPECT_TRUE(has_id_prefix(*drawn, *c.drawn)); }

        // The node dispatch draws the studio, or the plain map on nothing.
        const ui::Element dispatched =
            renderer::render_vop_node_with_ctx(n, *w.store, theme, {}, {}, w.cx());
        if (!c.drawn) {
            EXPECT_EQ(dispatched.id, "map-m");
        } else if (c.drawn->empty()) {
            EXPECT_TRUE(dispatched.children.empty());
        } else {
            EXPECT_TRUE(has_id_prefix(dispatched, *c.drawn));
        }
    }
    // A map without props at all.
    const VopJsonNode& bare = keep(R"({"id":"m","type":"map"})");
    // This node has the id m too, so overrides are dropped once more to leave nothing that names a
    // variant.
    store_tests::forget_every_prop_override(*w.store);
    EXPECT_FALSE(studio(bare));
}

// No photos are stored before the loop, so each studio is asked with an empty corpus. It must
// still return an element, since returning nothing makes the dispatch fall back to the plain map.
TEST_F(MapStudio, AStudioWithoutPhotosStillDrawsItsOwnElement) {
    for (std::string_view variant :
         {"camera-forensics", "places-hero", "geo-footprint", "privacy-guardrails",
          "flighty-passport", "local-ai-impression"}) {
        SCOPED_TRACE(variant);
        const VopJsonNode& n =
            keep(R"({"id":"m","type":"map","props":{"variant":")" + std::string(variant) + "\"}}");
        const auto drawn = studio(n);
        ASSERT_TRUE(drawn);
        EXPECT_NE(drawn->id, "map-m");  // not the plain map
    }
    // A corpus whose photos name no camera is still the studio's (empty) element.
    photos({R"({"city":"Oslo"})"});
    const auto cams =
        studio(keep(R"({"id":"m","type":"map","props":{"variant":"camera-forensics"}})"));
    ASSERT_TRUE(cams);
    EXPECT_TRUE(cams->children.empty());
    EXPECT_EQ(all_text(*cams), "");
}

// Bodies: Zeta 6 (its first photo without a lens, its first two without thumbnails), Alpha 2,
// alpha 2, Beta 1 and solo 1, plus a photo naming no camera.
std::vector<std::string> camera_photos() {
    std::vector<std::string> out;
    // A photo made here carries all three keys; a lens or thumbnail it lacks is an empty text, not
    // a missing key.
    auto cam = [&](std::string model, std::string lens, std::string thumb) {
        out.push_back(R"({"cameraModel":")" + model + R"(","lensSummary":")" + lens +
                      R"(","thumbUrl":")" + thumb + R"("})");
    };
    // The bodies are interleaved, so grouping has to gather frames by model over the whole list. A
    // thumbnail's name tells its body and its place there: /z3 is Zeta's third frame.
    cam("Zeta", "", "");
    cam("alpha", "A lens", "/a1");
    cam("Zeta", "50mm", "");
    cam("Alpha", "", "/A1");
    cam("Zeta", "50mm", "/z3");
    cam("Beta", "B lens", "/b1");
    cam("Zeta", "", "/z4");
    cam("alpha", "", "/a2");
    cam("Zeta", "", "/z5");
    cam("Alpha", "", "/A2");
    cam("Zeta", "", "/z6");
    cam("solo", "S", "/s1");
    // With no cameraModel key this photo joins no body: there are 13 photos, yet the counts add up
    // to 12.
    out.push_back(R"({"lensSummary":"orphan","thumbUrl":"/o"})");
    return out;
}

// Models are compared with their case kept, so Alpha and alpha are two bodies. Both have 2 frames,
// and the tie goes to Alpha because 'A' comes before 'a' in bytes; Beta precedes solo for the same
// reason.
TEST_F(MapStudio, CameraBodiesRankByCountThenByteOrder) {
    photos(camera_photos());
    const auto groups =
        ostrivel_studios::group_camera_bodies(ostrivel_studios::load_photo_corpus(*w.store));
    std::vector<std::string> order;
    for (const auto& g : groups) order.push_back(g.model + "=" + std::to_string(g.count));
    EXPECT_EQ(order,
              (std::vector<std::string>{"Zeta=6", "Alpha=2", "alpha=2", "Beta=1", "solo=1"}));
    // The lens is the one of the body's first frame, even a blank one: Zeta's second frame says
    // 50mm, but its first says nothing.
    EXPECT_EQ(groups[0].lens, "");
    // Three thumbnails are kept, and frames without one take up no place: Zeta's first two are
    // skipped and /z6 is left out.
    EXPECT_EQ(groups[0].thumbnails, (std::vector<std::string>{"/z3", "/z4", "/z5"}));
    EXPECT_EQ(groups[2].lens, "A lens");
}

// The header counts all five bodies, but cards are drawn for the first four in rank, so solo gets
// none.
TEST_F(MapStudio, CameraCardsShowFourBodiesAndDrillIntoOne) {
    photos(camera_photos());
    std::vector<ui::ImageRef> pictures;
    // Pictures are loaded for Zeta's thumbnails alone, so the other cards show ▣ for each of
    // theirs. /z6 is loaded too, yet must not appear, as it is the fourth thumbnail.
    for (std::string key : {"/z3", "/z4", "/z5", "/z6"}) {
        pictures.push_back(std::make_shared<ui::Image>(QImage(8, 8, QImage::Format_RGB32)));
        w.store->view_tables().images().with(
            [&](auto& t) { t.insert_or_assign(key, pictures.back()); });
    }
    const VopJsonNode& n =
        keep(R"({"id":"cams","type":"map","props":{"variant":"camera-forensics"}})");
    // The reference points into the surface lay() has just built. The next lay() replaces that
    // surface, so panel must not be read after it.
    const auto& panel = lay(*studio(n));
    EXPECT_EQ(panel.children[0].children[1].text(), "5 Distinct Bodies Indexed");
    EXPECT_EQ(panel.children[0].children[0].text(),
              "Camera Bodies & Zero-Cloud EXIF Optics Forensics");
    EXPECT_EQ(panel.style.radius.top_left, theme.radius_md);
    const auto ids = all_ids(panel);
    EXPECT_EQ(ids, (std::vector<std::string>{"cam-unit-cams-0", "cam-unit-cams-1",
                                             "cam-unit-cams-2", "cam-unit-cams-3"}));

    // The text is the card's texts joined by "|", and thumbs counts the cells of its thumbnail
    // row, picture or placeholder. Zeta has 3 cells but no ▣ in its text, since all three pictures
    // are loaded.
    struct Card {
        std::string text;
        std::size_t thumbs;
    };
    const std::vector<Card> cards{{"Zeta|6 frames|Lens not recorded", 3},
                                  {"Alpha|2 frames|Lens not recorded|▣|▣", 2},
                                  {"alpha|2 frames|A lens|▣|▣", 2},
                                  {"Beta|1 frames|B lens|▣", 1}};
    // A Chinese page says the same in Chinese; the camera and lens names are data.
    w.store->page_session().set_locale("zh");
    {
        const auto& zh_panel = lay(*studio(n));
        EXPECT_EQ(zh_panel.children[0].children[0].text(), "相机机身与本地 EXIF 镜头鉴定");
        EXPECT_EQ(zh_panel.children[0].children[1].text(), "已索引 5 台机身");
        const auto zeta = ui::find(surface->root(), "cam-unit-cams-0");
        ASSERT_TRUE(zeta);
        EXPECT_EQ(all_text(*zeta->element), "Zeta|6 张|未记录镜头");
        EXPECT_EQ(all_text(*ui::find(surface->root(), "cam-unit-cams-2")->element), "alpha|2 张|A lens|▣|▣");
    }
    w.store->page_session().set_locale("en");
    // Laid out again because the surface still holds the Chinese panel.
    lay(*studio(n));
    for (std::size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(i);
        const auto found = ui::find(surface->root(), "cam-unit-cams-" + std::to_string(i));
        ASSERT_TRUE(found);
        EXPECT_EQ(all_text(*found->element), cards[i].text);
        const ui::Element& row = found->element->children[2];
        EXPECT_EQ(row.children.size(), cards[i].thumbs);
        EXPECT_EQ(found->element->style.min_width, ui::Length::px(220));
    }
    // The first body shows the pictures of its third, fourth and fifth photos, in equal shares.
    const ui::Element& zeta_row =
        ui::find(surface->root(), "cam-unit-cams-0")->element->children[2];
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(zeta_row.children[i].children.at(0).image().image, pictures[i]);
        EXPECT_FLOAT_EQ(zeta_row.children[i].layout.size.width,
                        zeta_row.children[0].layout.size.width);
    }

    // Card 3 is Beta. The last lay() emptied the host's records, so the call and steps compared
    // below come from this click.
    ASSERT_TRUE(click("cam-unit-cams-3"));
    EXPECT_EQ(w.host->calls, (std::vector<Call>{{"vop_dispatch_events", {"cams", "1", "{}"}}}));
    // The steps open the library drilled to one camera: drillValue carries the model and the
    // subtitle its frame count. The search text and coordinates are set blank, so values already
    // in the shell's state do not linger.
    EXPECT_EQ(w.host->dispatched_steps.at(0),
              R"([{"target":"ostrivel-shell","set":{"state":{"view":"library","searchQuery":"",)"
              R"("drillOrigin":"cameras","drillLabel":"Cameras","drillTitle":"Beta",)"
              R"("drillSubtitle":"1 EXIF-verified frames","drillKind":"camera",)"
              R"("drillValue":"Beta","drillLat":"","drillLng":""}}}])");
}

// A rule with no value is on, and an override in the store comes before the node's own prop. Rows
// 0 to 3 are stripNearHomeAndSchool, protectChildrenPhotos, blockIntimateOrPrivate and
// warnCloseUpPortraits. A click asks the host to store the opposite of what the badge shows.
TEST_F(MapStudio, PrivacyRulesAreSavedPreferencesThatToggle) {
    const VopJsonNode& priv =
        keep(R"({"id":"priv","type":"map","props":{"variant":"privacy-guardrails",)"
             R"("stripNearHomeAndSchool":false}})");
    // Each call lays out a fresh panel and empties the host's records. It must run after an
    // override changes and before the next click, which acts on the panel last laid out.
    const auto badges = [&] {
        const auto& panel = lay(*studio(priv));
        std::vector<std::string> out;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto row = ui::find(surface->root(), "priv-rule-priv-" + std::to_string(i));
            // A fatal assertion needs a function returning void, so a missing row is reported here
            // and the lambda leaves early with the badges read so far.
            EXPECT_TRUE(row);
            if (!row) return out;
            const ui::Element& badge = row->element->children[1];
            const bool on = badge.text() == "ON";
            EXPECT_EQ(badge.style.background, rgb(on ? theme.accent : theme.surface));
            EXPECT_EQ(badge.style.text.color, rgb(on ? theme.on_accent : theme.text_muted));
            out.push_back(badge.text());
        }
        EXPECT_EQ(panel.children.size(), 6u);  // header, four rules, the note
        return out;
    };
    using Badges = std::vector<std::string>;
    EXPECT_EQ(badges(), (Badges{"OFF", "ON", "ON", "ON"}));  // the node's own prop presets a rule
    // Belongs to the surface badges() has just laid out, so it is good only until badges() runs
    // again.
    const auto& panel = surface->root().children.front();
    EXPECT_EQ(panel.children[0].children[1].text(), "Preferences · not enforced");
    EXPECT_EQ(panel.children[1].children[0].text(),
              "Strip GPS coordinates near Home & School geofences");
    const ui::Element& note = panel.children.back();
    EXPECT_EQ(note.text(),
              "Saved in this window only; nothing applies these rules to shares or exports yet.");
    EXPECT_EQ(note.style.text.size, 11);
    EXPECT_EQ(note.style.text.color, rgb(theme.text_muted));

    ASSERT_TRUE(click("priv-rule-priv-1"));
    EXPECT_EQ(
        w.host->calls,
        (std::vector<Call>{{"vop_set_node_prop", {"priv", "protectChildrenPhotos", "false"}}}));
    // The click is checked only as a recorded call, so the test writes the override itself. The
    // badge then reads OFF, and the next click asks for true.
    override_prop("priv", "protectChildrenPhotos", "false");
    EXPECT_EQ(badges(), (Badges{"OFF", "OFF", "ON", "ON"}));
    ASSERT_TRUE(click("priv-rule-priv-1"));
    EXPECT_EQ(
        w.host->calls,
        (std::vector<Call>{{"vop_set_node_prop", {"priv", "protectChildrenPhotos", "true"}}}));

    // A text or number is no rule state: the rule reads ON and a click stores the boolean false.
    override_prop("priv", "warnCloseUpPortraits", R"("false")");
    override_prop("priv", "blockIntimateOrPrivate", "0");
    EXPECT_EQ(badges(), (Badges{"OFF", "OFF", "ON", "ON"}));
    // A switch set at run time beats the node's own.
    override_prop("priv", "stripNearHomeAndSchool", "true");
    EXPECT_EQ(badges(), (Badges{"ON", "OFF", "ON", "ON"}));
    ASSERT_TRUE(click("priv-rule-priv-3"));
    EXPECT_EQ(
        w.host->calls,
        (std::vector<Call>{{"vop_set_node_prop", {"priv", "warnCloseUpPortraits", "false"}}}));

    // Another node keeps its own rules; a node of the same id shares them.
    const VopJsonNode& other =
        keep(R"({"id":"other","type":"map","props":{"variant":"privacy-guardrails"}})");
    const VopJsonNode& twin = keep(R"({"id":"priv","type":"map"})");
    // The false was stored for the id priv. The node other has no value and reads on, while twin,
    // which has no such prop either, reads off through the shared id.
    EXPECT_TRUE(ostrivel_studios::privacy_rule_on(other, *w.store, "protectChildrenPhotos"));
    EXPECT_FALSE(ostrivel_studios::privacy_rule_on(twin, *w.store, "protectChildrenPhotos"));
}

TEST_F(MapStudio, PrivacyPanelTextsFollowThePageLanguage) {
    const VopJsonNode& priv = keep(
        R"({"id":"priv","type":"map","props":{"variant":"privacy-guardrails"}})");
    struct Case {
        const char *locale, *subtitle, *first_rule, *badge;
    };
    for (const auto& c : std::vector<Case>{
             {"en", "Preferences · not enforced",
              "Strip GPS coordinates near Home & School geofences", "OFF"},
             {"zh", "偏好设置 · 尚未执行", "去除家和学校地理围栏附近的 GPS 坐标", "关"}}) {
        SCOPED_TRACE(c.locale);
        // The locale is set before the studio is built, because the texts are chosen while the
        // panel is drawn.
        w.store->page_session().set_locale(c.locale);
        // A boolean false turns the first rule off, so its badge shows each language's word for
        // off.
        override_prop("priv", "stripNearHomeAndSchool", "false");
        const auto& panel = lay(*studio(priv));
        EXPECT_EQ(panel.children[0].children[1].text(), c.subtitle);
        EXPECT_EQ(panel.children[1].children[0].text(), c.first_rule);
        EXPECT_EQ(panel.children[1].children[1].text(), c.badge);
    }
}

}  // namespace
}  // namespace studio_tests
