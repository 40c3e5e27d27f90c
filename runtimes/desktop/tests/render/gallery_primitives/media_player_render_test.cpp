// The media player card: play state, progress, track list and header from overrides, state and
// props; the stage by mode and layout; the cover from the image table; what its clicks write.

#include <gtest/gtest.h>

#include "ui/image.hpp"
#include "render/widgets/widget_fixture.hpp"

namespace gallery_tests {
namespace {

using render_tests::all_ids;
using render_tests::all_text;
using render_tests::Call;
using render_tests::find_text;
using render_tests::json;
using render_tests::rgb;

// Renders a media player node from JSON props and state, with overrides kept in the store, and
// checks what is drawn and what its clicks send to the host. Most tests draw through player or
// laid, and click and fill_percent build on laid to reach elements by id. A click only records
// host calls and does not alter the store, so a test that wants to follow a sequence must write
// the result back through overrides before drawing again. Overrides last between draws within a
// test, which makes their order matter.
std::string tracks(int n) {
    std::string out = "[";
    // Titles count from one while the duration uses the zero-based index, so index 2 gives Song 3,
    // Band 3 and 02:00. The index is taken modulo ten to keep two digits: index 10 gives 00:00.
    for (int i = 0; i < n; ++i)
        out += std::string(i ? "," : "") + R"({"title":"Song )" + std::to_string(i + 1) +
               R"(","artist":"Band )" + std::to_string(i + 1) + R"(","duration":"0)" +
               std::to_string(i % 10) + R"(:00"})";
    return out + "]";
}

// The node id is m throughout. The overrides and the element ids such as mp-stage-m depend on it.
class MediaPlayer : public render_tests::WidgetTest {
protected:
    // An empty argument leaves the key out of the node altogether, which is a different case from
    // passing an empty object.
    std::string node_json(std::string_view props, std::string_view state = "") {
        std::string out = R"({"id":"m","type":"media-player")";
        if (!props.empty()) out += R"(,"props":)" + std::string(props);
        if (!state.empty()) out += R"(,"state":)" + std::string(state);
        return out + "}";
    }
    ui::Element player(std::string_view props, std::string_view state = "") {
        return draw(node_json(props, state));
    }
    // Must run before the draw it is meant for, since the card takes its values from the store
    // while it is being built.
    void overrides(std::string_view o) {
        store_tests::replace_props(*w.store, "m", json(o).as_object());
    }
    std::unique_ptr<ui::Surface> laid(std::string_view props, std::string_view state = "") {
        return surface(ui::div().w(600).child(player(props, state)), {600, 1200});
    }
    // Earlier calls are cleared and the card is drawn afresh, so the result holds just what this
    // click caused. An id that is not clickable fails the test but still returns the calls.
    std::vector<Call> click(std::string_view props, std::string_view id,
                            std::string_view state = "") {
        w.host->calls.clear();
        auto s = laid(props, state);
        EXPECT_TRUE(ui::dispatch_click(*s, id)) << id;
        return w.host->calls;
    }
    // The fill is the first child of the scrub bar, and its style width is the progress in
    // percent.
    float fill_percent(std::string_view props, std::string_view state = "") {
        auto s = laid(props, state);
        auto bar = ui::find(s->root(), "mp-scrub-m");
        const auto& fill = bar->element->children.at(0);
        return fill.style.width.value;
    }
};

TEST_F(MediaPlayer, WithoutPropsShowsThePausedMusicCard) {
    auto s = laid("");
    auto stage = ui::find(s->root(), "mp-stage-m");
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->bounds.height, 142);
    const auto& card = s->root().children.at(0);
    // The order of the texts is the order of drawing: stage, title, button, time. With no artist
    // or badge, no empty text shows up for them.
    EXPECT_EQ(all_text(card), "♪|Media Player|▶|01:24 / 04:10");
    // The disc is grey-bordered while paused and overlaps the cover by 26 px.
    const auto& art = stage->element->children.at(0);
    const auto& cover = art.children.at(0);
    const auto& disc = art.children.at(1);
    EXPECT_EQ(disc.style.border_color.top, rgb(0x334155));
    // With a cover 96 px wide, the disc starts 70 px from the cover's left edge.
    EXPECT_EQ(disc.layout.bounds.x, cover.layout.bounds.x + 96 - 26);
    // 34 is the progress shown when no source gives one. The scrub test starts from it.
    EXPECT_EQ(fill_percent(""), 34);
    EXPECT_EQ(render_tests::count_ids_with_prefix(card, "mp-trk-"), 0);
}

TEST_F(MediaPlayer, ModeAndLayoutChooseTheStage) {
    // The mode is compared without regard to case but is not trimmed, so a leading space turns
    // music into the video stage. The layout must be exactly dock. It changes the height alone:
    // audio and video keep their own content at 104 px.
    struct Case {
        const char* props;
        float height;
        bool audio;
    } cases[] = {
        {R"({"mode":"Podcast"})", 142, true}, {R"({"mode":"AUDIO"})", 142, true},
        {R"({"mode":"video"})", 228, false},  {R"({"mode":" music"})", 228, false},
        {R"({"layout":"dock"})", 104, true},  {R"({"mode":"video","layout":"dock"})", 104, false},
        {R"({"layout":"Dock"})", 142, true},
    };
    for (const auto& c : cases) {
        auto s = laid(c.props);
        auto stage = ui::find(s->root(), "mp-stage-m");
        EXPECT_EQ(stage->bounds.height, c.height) << c.props;
        EXPECT_EQ(all_text(*stage->element), c.audio ? "♪" : "▶") << c.props;
        if (!c.audio) {
            // The play circle is the stage's first child here because no poster is set. With a
            // poster it comes second.
            EXPECT_EQ(stage->element->children.at(0).layout.bounds.width, 52) << c.props;
        }
    }
}

TEST_F(MediaPlayer, PlayingComesFromTheOverrideThenStateThenProp) {
    // An override may be the boolean or the exact text true. The text TRUE counts as false and
    // still hides the state, while the number 1 is passed over and the state decides. A prop must
    // be a real boolean, so the text true in a prop leaves the player paused.
    struct Case {
        const char* overrides;
        const char* state;
        const char* props;
        bool playing;
    } cases[] = {
        {R"({"playing":"TRUE"})", R"({"__playing":true})", "{}", false},
        {R"({"playing":"true"})", "", "{}", true},
        {R"({"playing":false})", R"({"__playing":true})", R"({"playing":true})", false},
        {R"({"playing":1})", R"({"__playing":true})", "{}", true},
        {"{}", "", R"({"playing":true})", true},
        {"{}", "", R"({"playing":"true"})", false},
    };
    for (const auto& c : cases) {
        // Each row sets its overrides first, even when they are empty, because those of the row
        // before are still in the store.
        overrides(c.overrides);
        auto el = player(c.props, c.state);
        EXPECT_EQ(find_text(el, c.playing ? "❚❚" : "▶") != nullptr, true) << c.overrides;
        // While playing, LIVE takes the place of the elapsed time and the duration stays.
        EXPECT_EQ(find_text(el, c.playing ? "LIVE / 04:10" : "01:24 / 04:10") != nullptr, true)
            << c.overrides;
        // Both controls write the opposite of what is drawn.
        const Call flip{"vop_set_node_prop", {"m", "playing", c.playing ? "false" : "true"}};
        // The host gets the value as text, which is why an override holding the text true has to
        // be understood as playing.
        EXPECT_EQ(click(c.props, "mp-play-m", c.state), std::vector<Call>{flip}) << c.overrides;
        EXPECT_EQ(click(c.props, "mp-stage-m", c.state), std::vector<Call>{flip}) << c.overrides;
    }
}

TEST_F(MediaPlayer, ProgressIsClampedAndScrubsStepByEighteen) {
    // Values are held between 4 and 98. Override text is parsed as a number: abc fails and passes
    // the choice on to the state and then the prop, but nan is taken as a value and ends at the
    // default 34, not at the prop's 50. A text with a leading space does not parse, and a prop
    // given as text is not read at all.
    struct Case {
        const char* overrides;
        const char* state;
        const char* props;
        float fill;
    } cases[] = {
        {"{}", "", R"({"progress":120})", 98},
        {"{}", "", R"({"progress":-5})", 4},
        {R"({"progress":"nan"})", "", R"({"progress":50})", 34},
        {R"({"progress":"abc"})", R"({"__progress":60})", R"({"progress":50})", 60},
        {R"({"progress":"abc"})", "", R"({"progress":50})", 50},
        {"{}", "", R"({"progress":"70"})", 34},
        {R"({"progress":" 70"})", "", "{}", 34},
        {R"({"progress":"72.5"})", "", "{}", 72.5f},
    };
    for (const auto& c : cases) {
        overrides(c.overrides);
        EXPECT_FLOAT_EQ(fill_percent(c.props, c.state), c.fill) << c.overrides << c.props;
    }
    // The last row's 72.5 would otherwise be the starting point instead of 34.
    w.store->node_states().forget_prop_overrides("m");
    // Successive clicks from 34, each override fed back as the next render's progress.
    std::vector<std::string> written;
    for (int i = 0; i < 4; ++i) {
        auto calls = click("{}", "mp-scrub-m");
        // Stops the test here if the click sent nothing, before the first call is read.
        ASSERT_EQ(calls.size(), 1u);
        written.push_back(calls[0].args[2]);
        // The written text, such as 52.0, goes in without quotes and so comes back as a JSON
        // number.
        overrides(R"({"progress":)" + calls[0].args[2] + "}");
    }
    EXPECT_EQ(written, (std::vector<std::string>{"52.0", "70.0", "88.0", "14.0"}));
    // The results fit one rule: drop the fraction, add 18, take off 92 once the sum reaches 92,
    // and go no lower than 12. So 73 gives 91, 74 gives 92 and wraps to 0, raised to 12, and 87
    // gives 105 and wraps to 13. From 52.9 the result is 52 + 18 = 70.
    for (auto [from, to] : {std::pair{"98", "24.0"},
                            {"74", "12.0"},
                            {"86", "12.0"},
                            {"87", "13.0"},
                            {"73", "91.0"},
                            {"4", "22.0"},
                            {"52.9", "70.0"}}) {
        overrides(std::string(R"({"progress":)") + from + "}");
        EXPECT_EQ(click("{}", "mp-scrub-m").at(0).args[2], to) << from;
    }
}

TEST_F(MediaPlayer, TracksFillTheListAndTheHeader) {
    const std::string three = tracks(3);
    // A track click selects it and starts playing.
    EXPECT_EQ(click(R"({"tracks":)" + three + "}", "mp-trk-m-2"),
              (std::vector<Call>{{"vop_set_node_prop", {"m", "activeTrack", "2"}},
                                 {"vop_set_node_prop", {"m", "playing", "true"}}}));
    overrides(R"({"activeTrack":2,"playing":true})");
    // The node has a title of its own, which must give way to that of the active track.
    auto s = laid(R"({"title":"Own","tracks":)" + three + "}");
    const auto& card = s->root().children.at(0);
    EXPECT_TRUE(find_text(card, "Song 3"));
    EXPECT_TRUE(find_text(card, "Band 3"));
    // The duration comes from the track at index 2, not from the node's default 04:10.
    EXPECT_TRUE(find_text(card, "LIVE / 02:00"));
    EXPECT_TRUE(find_text(card, "❚❚"));
    EXPECT_EQ(ui::find(s->root(), "mp-trk-m-2")->style->background, rgb(theme.accent_bg));
    EXPECT_EQ(ui::find(s->root(), "mp-trk-m-0")->style->background, rgb(theme.surface_muted));

    // A requested track past the end shows the last one.
    overrides(R"({"activeTrack":7})");
    // Index 7 of three tracks is brought down to 2, the last valid one.
    EXPECT_TRUE(find_text(player(R"({"tracks":)" + three + "}"), "Band 3"));

    // Twelve tracks: ten rows; with the eleventh active the header shows it and no row is lit.
    overrides(R"({"activeTrack":10})");
    // Index 10 is valid among twelve tracks but has no row, as rows stop at index 9. The limit on
    // rows must not limit which track can be active.
    auto twelve = laid(R"({"tracks":)" + tracks(12) + "}");
    EXPECT_EQ(render_tests::count_ids_with_prefix(twelve->root(), "mp-trk-m-"), 10);
    EXPECT_TRUE(find_text(twelve->root(), "Song 11"));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ui::find(twelve->root(), "mp-trk-m-" + std::to_string(i))->style->background,
                  rgb(theme.surface_muted));
    EXPECT_TRUE(find_text(twelve->root(), "10"));
}

TEST_F(MediaPlayer, TrackFieldsAndListSources) {
    w.store->node_states().forget_prop_overrides("m");
    // `tracks` of another kind: no list, `chapters` not read, the header from the node.
    auto el = player(R"({"title":"Own","tracks":"x","chapters":[{"title":"Ch"}]})");
    EXPECT_EQ(render_tests::count_ids_with_prefix(el, "mp-trk-"), 0);
    EXPECT_TRUE(find_text(el, "Own"));
    // Without `tracks`, `chapters` is the list.
    EXPECT_TRUE(find_text(player(R"({"chapters":[{"title":"Ch"}]})"), "Ch"));

    // A non-object item: the node's fields in the header, "Track n" and no duration in its row.
    el = player(R"({"title":"Own","artist":"Me","duration":"09:09","tracks":["str"]})");
    EXPECT_TRUE(find_text(el, "Own"));
    EXPECT_TRUE(find_text(el, "Me"));
    // The time line follows the same rule as the title and artist: an item without fields leaves
    // the node's duration in place.
    EXPECT_TRUE(find_text(el, "01:24 / 09:09"));
    EXPECT_TRUE(find_text(el, "Track 1"));

    // A number title hides the label: "Track n" in the row, the node's title in the header.
    el = player(
        R"({"title":"Own","tracks":[{"title":5,"label":"Lab","duration":"${$state.who}"}]})");
    EXPECT_TRUE(find_text(el, "Track 1"));
    // The label is not tried once a title is present, even though that title is unusable.
    EXPECT_FALSE(find_text(el, "Lab"));
    EXPECT_TRUE(find_text(el, "Own"));
    // Durations are shown unexpanded, titles expanded.
    EXPECT_TRUE(find_text(el, "${$state.who}"));
    EXPECT_TRUE(find_text(el, "01:24 / ${$state.who}"));
    // Supplies the value that the title's placeholder expands to.
    core::JsonObject scope{{"who", core::JsonValue("Ada")}};
    el =
        draw(render_tests::node(node_json(R"({"tracks":[{"title":"${$state.who}"}]})")), {}, scope);
    EXPECT_EQ(
        render_tests::find_element(
            el, [](const ui::Element& e) { return e.has_text() && e.text() == "Ada"; }) != nullptr,
        true);
    // An empty track artist still draws its (empty) line.
    EXPECT_TRUE(find_text(player(R"({"artist":"Node","tracks":[{"artist":""}]})"), ""));
    // An empty artist on the track counts as given, so the node's artist must not fill in for it.
    EXPECT_FALSE(find_text(player(R"({"artist":"Node","tracks":[{"artist":""}]})"), "Node"));
}

TEST_F(MediaPlayer, BadgeAndArtistLines) {
    auto el = player(R"({"badge":"HI-FI","artist":"Band"})");
    EXPECT_TRUE(find_text(el, "HI-FI"));
    EXPECT_TRUE(find_text(el, "Band"));
    EXPECT_EQ(all_text(player("{}")), "♪|Media Player|▶|01:24 / 04:10");
}

TEST_F(MediaPlayer, CoverComesFromTheImageTableOnlyWhenItIsThere) {
    // The test compares image references and does not look at the pixels, so a tiny image will do.
    ui::ImageRef cover = std::make_shared<ui::Image>(QImage(4, 4, QImage::Format_ARGB32));
    // The poster has spaces around it while the table key below has none, so the address must be
    // trimmed before the lookup. The poster is also preferred to the cover next to it.
    const char* props =
        R"({"poster":"  https://img.test/poster.jpg ","cover":"https://c.test/c.jpg"})";
    // A miss: the placeholder note.
    auto el = player(props);
    EXPECT_TRUE(find_text(el, "♪"));
    // After the image arrives: the framed image, cropped to cover.
    w.store->view_tables().images().with(
        [&](auto& t) { t.insert_or_assign("https://img.test/poster.jpg", cover); });
    el = player(props);
    EXPECT_FALSE(find_text(el, "♪"));
    const auto* img = render_tests::find_element(
        el, [](const ui::Element& e) { return static_cast<bool>(e.image().image); });
    ASSERT_TRUE(img);
    EXPECT_EQ(img->image().image, cover);
    EXPECT_EQ(img->image().fit, ui::ImageFit::Cover);
    // A track's cover wins over the node's poster.
    ui::ImageRef track_cover = std::make_shared<ui::Image>(QImage(2, 2, QImage::Format_ARGB32));
    // The poster's image is still in the table. Finding the track's image therefore shows a
    // preference, not a lookup that missed.
    w.store->view_tables().images().with(
        [&](auto& t) { t.insert_or_assign("https://t.test/1.jpg", track_cover); });
    el = player(
        R"({"poster":"https://img.test/poster.jpg","tracks":[{"cover":"https://t.test/1.jpg"}]})");
    img = render_tests::find_element(
        el, [](const ui::Element& e) { return static_cast<bool>(e.image().image); });
    ASSERT_TRUE(img);
    EXPECT_EQ(img->image().image, track_cover);
    // Video with an image: the poster under the play circle.
    el = player(R"({"mode":"video","poster":"https://img.test/poster.jpg"})");
    const auto& stage = el.children.at(0);
    // The image comes first and the circle second, so the circle is painted on top.
    ASSERT_EQ(stage.children.size(), 2u);
    EXPECT_EQ(stage.children.at(0).image().image, cover);
    EXPECT_TRUE(find_text(stage.children.at(1), "▶"));
}

}  // namespace
}  // namespace gallery_tests
