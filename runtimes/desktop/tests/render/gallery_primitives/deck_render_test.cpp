// The deck: which slide is active, its header, stage, rail and notes, and what its clicks write.

#include <gtest/gtest.h>

#include "render/widgets/widget_fixture.hpp"

namespace gallery_tests {
namespace {

using render_tests::all_ids;
using render_tests::all_text;
using render_tests::Call;
using render_tests::find_text;
using render_tests::json;
using render_tests::rgb;

// Builds a JSON array of n text slides. Ids count from zero and bodies from one, so slide "s0"
// reads "Body 1" and the body number matches the deck's counter; n = 0 gives "[]". The extra text
// is pasted inside props after the content, so it must start with a comma.
std::string slides(int n, std::string_view extra = "") {
    std::string out = "[";
    for (int i = 0; i < n; ++i) {
        out += std::string(i ? "," : "") + R"({"id":"s)" + std::to_string(i) +
               R"(","type":"text","props":{"content":"Body )" + std::to_string(i + 1) + R"(")" +
               std::string(extra) + "}}";
    }
    return out + "]";
}

// Each test draws a deck with the id "d", then either inspects the element tree or clicks a button
// and compares the recorded host calls with goes_to().
class Deck : public render_tests::WidgetTest {
protected:
    // Both arguments are raw JSON. The fixed node id "d" is what ends the button ids, as in
    // "deck-prev-d", and what the expected writes name.
    ui::Element deck(std::string_view props, std::string_view children = "[]") {
        return draw(std::string(R"({"id":"d","type":"deck","props":)") + std::string(props) +
                    R"(,"children":)" + std::string(children) + "}");
    }
    // The writes of one click on the element of that id.
    std::vector<Call> click(ui::Element root, std::string_view id) {
        // The host keeps its calls from one click to the next, so they are cleared first;
        // otherwise a second click would return the earlier writes too.
        w.host->calls.clear();
        // The element is moved into the surface, which is why callers draw a fresh deck for each
        // click.
        auto s = surface(std::move(root), {1100, 900});
        EXPECT_TRUE(ui::dispatch_click(*s, id)) << id;
        return w.host->calls;
    }
    // One navigation writes the same zero-based index to both props, as text. The vectors are
    // compared in order, so activeIndex must be written first.
    static std::vector<Call> goes_to(int i) {
        const std::string v = std::to_string(i);
        return {{"vop_set_node_prop", {"d", "activeIndex", v}},
                {"vop_set_node_prop", {"d", "activeSlide", v}}};
    }
};

TEST_F(Deck, WithoutChildrenShowsSlideOneOfOneAndBothButtonsGoToZero) {
    // Split mode normally brings a rail, so the second case shows that an empty deck leaves it out
    // in that mode as well.
    for (auto props : {"{}", R"({"deckMode":"split"})"}) {
        auto el = deck(props);
        EXPECT_TRUE(find_text(el, "Presentation Deck"));
        EXPECT_TRUE(find_text(el, "Slide 1 / 1"));
        EXPECT_EQ(el.children.size(), 1u) << "no stage and no rail";
        // The empty deck counts as one slide, so a step either way from index 0 wraps back to 0.
        EXPECT_EQ(click(deck(props), "deck-prev-d"), goes_to(0));
        EXPECT_EQ(click(deck(props), "deck-next-d"), goes_to(0));
    }
}

TEST_F(Deck, ActiveSlideIsClampedAndTheButtonsWrap) {
    struct Case {
        const char* props;
        int n;
        const char* counter;
        const char* body;
        int prev, next;
    } cases[] = {
        {R"({"activeIndex":99})", 5, "Slide 5 / 5", "Body 5", 3, 0},
        {"{}", 5, "Slide 1 / 5", "Body 1", 4, 1},
        {R"({"activeIndex":7})", 3, "Slide 3 / 3", "Body 3", 1, 0},
        {R"({"activeSlide":2})", 4, "Slide 3 / 4", "Body 3", 1, 3},
        {R"({"activeIndex":1,"activeSlide":3})", 4, "Slide 2 / 4", "Body 2", 0, 2},
        {R"({"activeIndex":"2"})", 4, "Slide 1 / 4", "Body 1", 3, 1},  // a text prop is no index
    };
    // The props are zero-based and the counter is one-based. With five slides, activeIndex 99 is
    // clamped to 4 and shows "Slide 5 / 5"; previous goes to 3 and next wraps to 0. When both
    // props are given, activeIndex wins: 1 beats 3, so slide 2 shows.
    for (const auto& c : cases) {
        auto el = deck(c.props, slides(c.n));
        EXPECT_TRUE(find_text(el, c.counter)) << c.props;
        EXPECT_TRUE(find_text(el, c.body)) << c.props;
        // The deck is drawn again for each button, so both clicks start from the same active
        // slide, not from where the other led.
        EXPECT_EQ(click(deck(c.props, slides(c.n)), "deck-prev-d"), goes_to(c.prev)) << c.props;
        EXPECT_EQ(click(deck(c.props, slides(c.n)), "deck-next-d"), goes_to(c.next)) << c.props;
    }
    // The node state's `__deck_idx` asks when no prop does.
    auto el =
        draw(R"({"id":"d","type":"deck","state":{"__deck_idx":2},"children":)" + slides(4) + "}");
    EXPECT_TRUE(find_text(el, "Slide 3 / 4"));
}

TEST_F(Deck, AnOverrideWinsOverTheNodesOwnIndex) {
    // The override is text, as the deck's own clicks write it, and here "1" does count as an
    // index. The same text in the node's own props would not.
    store_tests::replace_props(*w.store, "d", json(R"({"activeIndex":"1"})").as_object());
    EXPECT_TRUE(find_text(deck(R"({"activeIndex":3})", slides(4)), "Slide 2 / 4"));
    // An override of 0 must still win over the node's 3, so what matters is that it is present,
    // not that it is nonzero.
    store_tests::replace_props(*w.store, "d", json(R"({"activeIndex":0})").as_object());
    EXPECT_TRUE(find_text(deck(R"({"activeIndex":3})", slides(4)), "Slide 1 / 4"));
}

TEST_F(Deck, FifteenSlidesInSplitModeShowTwelveThumbnails) {
    // Index 12 is the thirteenth slide, the first one past the twelve thumbnails.
    auto ids = all_ids(deck(R"({"deckMode":"split","activeIndex":12})", slides(15)));
    std::vector<std::string> jumps;
    for (const auto& id : ids)
        if (id.starts_with("deck-jmp-")) jumps.push_back(id);
    // A wrong count must stop the test, since front() and back() need a list that is not empty.
    ASSERT_EQ(jumps.size(), 12u);
    EXPECT_EQ(jumps.front(), "deck-jmp-d-0");
    EXPECT_EQ(jumps.back(), "deck-jmp-d-11");
    auto el = deck(R"({"deckMode":"split","activeIndex":12})", slides(15));
    // The counter uses the full number of slides; only the rail is capped.
    EXPECT_TRUE(find_text(el, "Slide 13 / 15"));
    EXPECT_TRUE(find_text(el, "01"));
    EXPECT_TRUE(find_text(el, "12"));
    // While the thirteenth is active no thumbnail is highlighted.
    auto s = surface(std::move(el), {1100, 1400});
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(ui::find(s->root(), "deck-jmp-d-" + std::to_string(i))->style->background,
                  rgb(theme.surface_muted));
    // A thumbnail writes its own index directly, whichever slide is active.
    EXPECT_EQ(click(deck(R"({"deckMode":"split"})", slides(15)), "deck-jmp-d-7"), goes_to(7));
}

TEST_F(Deck, ThumbnailLabelsAndTheActiveHighlight) {
    // The three slides cover the order of label sources: title before label, label when there is
    // no title, and a numbered fallback when the title is not text.
    const char* kids = R"([{"id":"a","type":"text","props":{"title":"Intro","label":"L"}},
                           {"id":"b","type":"text","props":{"label":"Agenda"}},
                           {"id":"c","type":"text","props":{"title":5}}])";
    // The side layout draws the rail without any deckMode being set.
    auto s = surface(deck(R"({"slidesLayout":"side","activeIndex":1})", kids), {1100, 900});
    const auto active = ui::find(s->root(), "deck-jmp-d-1");
    EXPECT_EQ(active->style->background, rgb(theme.accent_bg));
    EXPECT_EQ(all_text(*active->element), "02|Agenda");
    EXPECT_EQ(all_text(*ui::find(s->root(), "deck-jmp-d-0")->element), "01|Intro");
    // The number 5 is not taken as a title, so the label is built from the slide's one-based
    // position in two digits.
    EXPECT_EQ(all_text(*ui::find(s->root(), "deck-jmp-d-2")->element), "03|Slide 03");
}

TEST_F(Deck, LayoutsPlaceTheRailBesideOrBeforeTheStage) {
    struct Case {
        const char* props;
        bool rail;
        bool rail_first;
    } cases[] = {
        {R"({"slidesLayout":"side"})", true, false},
        {R"({"slidesLayout":"side-reverse"})", true, true},
        {R"({"deckMode":"player","slidesLayout":"side-reverse"})", true, true},
        {R"({"deckMode":"player"})", true, false},
        {R"({"deckMode":"embed","slidesLayout":"side"})", false, false},
        {R"({"deckMode":"Split"})", false, false},
        {"{}", false, false},
    };
    // An explicit "embed" drops the rail even when a side layout is asked for, and "Split" with a
    // capital is not recognised, so it has none either. Player mode has a rail by default and
    // still obeys side-reverse.
    for (const auto& c : cases) {
        // The order is judged from real positions, so the deck has to be laid out, not just drawn.
        auto s = surface(deck(c.props, slides(3)), {1100, 900});
        const auto jump = ui::find(s->root(), "deck-jmp-d-0");
        ASSERT_EQ(jump.has_value(), c.rail) << c.props;
        const auto* stage_text = find_text(s->root(), "Body 1");
        ASSERT_TRUE(stage_text) << c.props;
        if (c.rail) {
            // The rail comes first when its first thumbnail starts left of the slide's body text.
            // The thumbnail is read only when a rail is expected, because otherwise it holds no
            // value.
            EXPECT_EQ(jump->bounds.x < stage_text->layout.bounds.x, c.rail_first) << c.props;
        }
    }
}

TEST_F(Deck, StageSurfaceAndTransitionPill) {
    // One slide is needed, since a deck without children draws no stage. The header is child 0
    // and, with no rail in these cases, the stage is child 1.
    auto stage_bg = [&](std::string_view props) {
        auto el = deck(props, slides(1));
        return el.children.at(1).style.background;
    };
    EXPECT_EQ(stage_bg(R"({"deckSurface":"cinema"})"), rgb(0x0b1120));
    EXPECT_EQ(stage_bg(R"({"deckSurface":"stage"})"), rgb(0x0b1120));
    // "Dark" with a capital gets the same surface as no prop at all.
    EXPECT_EQ(stage_bg(R"({"deckSurface":"Dark"})"), rgb(theme.surface_muted));
    EXPECT_EQ(stage_bg("{}"), rgb(theme.surface_muted));
    // The pill joins the mode in effect and the transition. The mode is "embed" by default, and a
    // side layout turns it into "split".
    EXPECT_TRUE(find_text(deck(R"({"transition":"fade"})"), "embed · fade"));
    EXPECT_TRUE(find_text(deck(R"({"transition":"fade","slidesLayout":"side"})"), "split · fade"));
    EXPECT_FALSE(find_text(deck("{}"), "embed"));
}

TEST_F(Deck, NotesOfTheActiveSlide) {
    // Draws a one-slide deck, so that slide is the active one, and returns its notes line, or
    // "none" when no text starts with the prefix.
    auto notes_of = [&](std::string_view slide_props) {
        auto el =
            deck(R"({"deckMode":"split"})", std::string(R"([{"id":"a","type":"text","props":)") +
                                                std::string(slide_props) + "}]");
        const auto* n = render_tests::find_element(el, [](const ui::Element& e) {
            return e.has_text() && e.text().starts_with("Notes: ");
        });
        // The text is returned as a string of its own, because n points into the local element,
        // which is gone after the return.
        return n ? n->text() : std::string("none");
    };
    // Notes come before speaker notes, and speaker notes before the subtitle.
    EXPECT_EQ(notes_of(R"({"notes":"Say hi","speakerNotes":"x"})"), "Notes: Say hi");
    EXPECT_EQ(notes_of(R"({"speakerNotes":"Pause","subtitle":"x"})"), "Notes: Pause");
    EXPECT_EQ(notes_of(R"({"subtitle":"Sub"})"), "Notes: Sub");
    // An empty text still counts as the slide's notes: it ends the search and draws no line. A
    // number, as in the next case, is passed over in favour of the next prop.
    EXPECT_EQ(notes_of(R"({"notes":"","speakerNotes":"not this"})"), "none");
    EXPECT_EQ(notes_of(R"({"notes":3,"speakerNotes":"Numbers skip"})"), "Notes: Numbers skip");
    EXPECT_EQ(notes_of(R"({"text":"no notes"})"), "none");
}

}  // namespace
}  // namespace gallery_tests
