// Holo card, metal card pass, ontology graph, tile map stage, immersive slideshow and swipe card
// stack.

#include "view_widgets_fixture.hpp"
#include "render/widgets/view_widgets.hpp"
#include "runtime/gesture_states.hpp"

namespace {

using namespace widget_tests;
using render_tests::Call;

// Only the exact strings "mythic" and "epic" have colours of their own. Another case, an unknown
// word or a number falls back to the default background, with the theme's accent for both border
// and stripe.
TEST_F(WidgetTest, HoloCardColoursFollowTheRarity) {
    // Set before rendering, so that the fallback rows can tell the theme's accent from a fixed
    // colour.
    theme.accent = 0x2ec8ae;
    struct Row {
        std::string rarity;
        std::uint32_t background, border, stripe;
    } rows[] = {
        {R"("rarity":"mythic")", 0x16102b, 0xc084fc, 0xf59e0b},
        {R"("rarity":"epic")", 0x0f172a, 0x38bdf8, 0x6366f1},
        {R"("rarity":"Mythic")", 0x111827, 0x2ec8ae, 0x2ec8ae},
        {R"("rarity":"rare")", 0x111827, 0x2ec8ae, 0x2ec8ae},
        {R"("rarity":5)", 0x111827, 0x2ec8ae, 0x2ec8ae},
    };
    for (const auto& r : rows) {
        auto el = render(view("holo", R"("variant":"holo-card",)" + r.rarity, probes(1)));
        EXPECT_EQ(el.style.background, rgb(r.background)) << r.rarity;
        EXPECT_EQ(el.style.border_color.top, rgb(r.border)) << r.rarity;
        EXPECT_EQ(el.style.border_width.top, 2) << r.rarity;
        EXPECT_EQ(el.children[0].style.background, rgb(r.stripe)) << r.rarity;
        // The theme the child was rendered with. Its surface and border follow the card, so nested
        // widgets blend in, but its accent stays that of the page even on a mythic card with an
        // amber stripe.
        const auto& child = seen()["p0"].theme;
        EXPECT_EQ(child.text, 0xf8fafcu);
        EXPECT_EQ(child.text_muted, 0xcbd5e1u);
        EXPECT_EQ(child.surface, r.background);
        EXPECT_EQ(child.border, r.border);
        EXPECT_EQ(child.accent, 0x2ec8aeu);
    }
    // Without children: the stripe over an empty 18 px body, 44 px in all.
    EXPECT_EQ(size_in_column(view("holo", R"("variant":"holo-card")", "")).height, 44);
}

TEST_F(WidgetTest, MetalCardPassIsAtMost420WideAndSpreadsItsChildren) {
    // Lays the card out in a parent of the given width and returns the card's size. The viewport
    // stays at 1280, so the parent alone limits the card.
    auto width_in = [&](float available) {
        auto page = R"({"type":"view","props":{"style":{"width":")" +
                    std::to_string(int(available)) + R"(px"}},"children":[)" +
                    view("metal", R"("variant":"metal-card-pass")", probes(3)) + "]}";
        auto s = lay_out(page, {1280, 800});
        return s->root().children.front().layout.size;
    };
    // A wide parent leaves the card at its cap of 420, and a parent of 300 is filled completely.
    EXPECT_EQ(width_in(900).width, 420);
    EXPECT_EQ(width_in(300).width, 300);
    EXPECT_EQ(width_in(900).height, 232);
    // Read from the last layout above; the middle probe stands for the children, which get the
    // card's fixed colours.
    const auto& child = seen()["p1"].theme;
    EXPECT_EQ(child.text_muted, 0x94a3b8u);
    EXPECT_EQ(child.accent, 0x28d6c5u);
    EXPECT_EQ(child.surface, 0x1a1f27u);
    // Three 40 px children spread over the 186 px inside the border and padding: 14 px gaps
    // and 19 px of free space between each.
    auto s = render_tests::lay_out(ui::div().flex_col().w_full().child(render(
                                       view("metal", R"("variant":"metal-card-pass")", probes(3)))),
                                   {1280, 3000});
    // The column around it is far taller, yet the card keeps its height; without that the spread
    // measured next would be different.
    EXPECT_EQ(s->root().children.front().layout.size.height, 232);
    // Three children take 120 and two gaps take 28, which leaves 38 of the 186 px, or 19 for each
    // space. From one top to the next is 40 + 14 + 19 = 73.
    EXPECT_EQ(ui::find(s->root(), "p1")->bounds.y - ui::find(s->root(), "p0")->bounds.y, 73);
}

// The nodes have no name, so their ids serve as labels. The edge's midpoint is (200, 150), which
// makes the label position easy to check by hand.
constexpr const char* kAbGraph =
    R"({"nodes":[{"id":"a","x":100,"y":100},{"id":"b","x":300,"y":200}],
        "edges":[{"from":"a","to":"b","label":"is-a"}]})";

core::JsonObject graph(std::string_view text) {
    return render_tests::json(text).as_object();
}

// The whole text is compared, so attribute order and the single decimal of the coordinates count.
// Edges with their labels come before the nodes, because SVG paints in document order and the
// circles have to cover the line ends.
TEST_F(WidgetTest, OntologySvgIsWrittenByteForByte) {
    const std::string head =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="860" height="460" viewBox="0 0 860 460">)"
        R"(<rect x="0" y="0" width="860" height="460" rx="14" fill="#f8fafc"/>)";
    // The edge label sits 5 above the midpoint, 150 - 5 = 145. A node's name sits 14 below the rim
    // of its circle: 100 + 13 + 14 = 127.
    EXPECT_EQ(
        renderer::build_ontology_svg(graph(kAbGraph), "", false),
        head +
            R"(<line x1="100.0" y1="100.0" x2="300.0" y2="200.0" stroke="#94a3b8" stroke-width="1.4" stroke-opacity="0.82"/>)"
            R"(<text x="200.0" y="145.0" text-anchor="middle" fill="#94a3b8" font-family="sans-serif" font-size="9.5">is-a</text>)"
            R"(<circle cx="100.0" cy="100.0" r="13" fill="#10b981" stroke="#ffffff" stroke-width="2"/>)"
            R"(<text x="100.0" y="127.0" text-anchor="middle" fill="#0f172a" font-family="sans-serif" font-size="11.5" font-weight="600">a</text>)"
            R"(<circle cx="300.0" cy="200.0" r="13" fill="#10b981" stroke="#ffffff" stroke-width="2"/>)"
            R"(<text x="300.0" y="227.0" text-anchor="middle" fill="#0f172a" font-family="sans-serif" font-size="11.5" font-weight="600">b</text>)"
            "</svg>");
    // Selecting a adds a halo of radius 25 beneath its circle, which grows from 13 to 18 and moves
    // the name to 100 + 18 + 14 = 132. The edge that touches it turns green and thickens from 1.4
    // to 2.4, while b stays as it was.
    EXPECT_EQ(
        renderer::build_ontology_svg(graph(kAbGraph), "a", false),
        head +
            R"(<line x1="100.0" y1="100.0" x2="300.0" y2="200.0" stroke="#10b981" stroke-width="2.4" stroke-opacity="0.82"/>)"
            R"(<text x="200.0" y="145.0" text-anchor="middle" fill="#94a3b8" font-family="sans-serif" font-size="9.5">is-a</text>)"
            R"(<circle cx="100.0" cy="100.0" r="25" fill="#10b981" fill-opacity="0.22"/>)"
            R"(<circle cx="100.0" cy="100.0" r="18" fill="#10b981" stroke="#ffffff" stroke-width="2"/>)"
            R"(<text x="100.0" y="132.0" text-anchor="middle" fill="#0f172a" font-family="sans-serif" font-size="11.5" font-weight="600">a</text>)"
            R"(<circle cx="300.0" cy="200.0" r="13" fill="#10b981" stroke="#ffffff" stroke-width="2"/>)"
            R"(<text x="300.0" y="227.0" text-anchor="middle" fill="#0f172a" font-family="sans-serif" font-size="11.5" font-weight="600">b</text>)"
            "</svg>");
}

TEST_F(WidgetTest, OntologySvgRules) {
    // Each row needs some fragments present and others absent. In the coordinates row the centre
    // is (860 / 2, 460 / 2) = (430, 230), so the name is at 230 + 27 = 257. Node b has only an x,
    // so it keeps 100 and takes 230 for y. A node that lacks either coordinate cannot anchor an
    // edge, and the target 7 is not a string id, so no line is drawn at all.
    struct Row {
        std::string name, graph, selected;
        bool dark;
        std::vector<std::string> contains, absent;
    } rows[] = {
        {"domains match exactly",
         R"({"nodes":[{"id":"v","domain":"vop"},{"id":"w","domain":"VOP"},{"id":"x","domain":"vopx"},{"id":"h","domain":"hox"},{"id":"d","domain":"did"}]})",
         "",
         false,
         {R"(r="13" fill="#8b5cf6")", R"(r="13" fill="#0ea5e9")", R"(r="13" fill="#f59e0b")"},
         {}},
        {"labels are escaped",
         R"({"nodes":[{"id":"q","name":"Q&A <x>","x":1,"y":2}],"edges":[{"from":"q","to":"q","label":"a<b"}]})",
         "",
         false,
         {">Q&amp;A &lt;x&gt;</text>", ">a&lt;b</text>"},
         {}},
        {"missing coordinates draw at the centre and take no edges",
         R"({"nodes":[{"id":"a"},{"id":"b","x":100},{"id":"c","x":5,"y":5}],"edges":[{"from":"a","to":"c"},{"from":"b","to":"c"},{"from":"c","to":7}]})",
         "",
         false,
         {R"(cx="430.0" cy="230.0")", R"(y="257.0")", R"(cx="100.0" cy="230.0")"},
         {"<line"}},
        {"dark colours",
         kAbGraph,
         "",
         true,
         {R"(fill="#0f141d")", R"(stroke="#475569")", R"(fill="#f1f5f9")"},
         {"#f8fafc"}},
        // With no selection an unnamed node is not the selected one.
        {"an unnamed node is never selected",
         R"({"nodes":[{"x":10,"y":10}]})",
         "",
         false,
         {R"(r="13")"},
         {R"(r="25")", R"(r="18")"}},
        {"an edge to an empty id is not lit without a selection",
         R"({"nodes":[{"id":"","x":1,"y":1},{"id":"b","x":9,"y":9}],"edges":[{"from":"","to":"b"}]})",
         "",
         false,
         {R"(stroke-width="1.4")"},
         {R"(stroke-width="2.4")", R"(r="25")"}},
    };
    for (const auto& r : rows) {
        auto svg = renderer::build_ontology_svg(graph(r.graph), r.selected, r.dark);
        for (const auto& c : r.contains)
            EXPECT_NE(svg.find(c), std::string::npos) << r.name << ": " << c;
        for (const auto& a : r.absent)
            EXPECT_EQ(svg.find(a), std::string::npos) << r.name << ": " << a;
    }
    // Only the first 64 nodes and 128 edges count.
    std::string nodes, edges;
    // Six nodes over the limit; the comma goes before each item but the first, to keep the JSON
    // valid.
    for (int i = 0; i < 70; ++i)
        nodes +=
            std::string(i ? "," : "") + R"({"id":"n)" + std::to_string(i) + R"(","x":1,"y":1})";
    // Two edges over the limit. Both ends are among the first nodes, so the node limit cannot be
    // what removes an edge.
    for (int i = 0; i < 130; ++i) edges += std::string(i ? "," : "") + R"({"from":"n0","to":"n1"})";
    // Nothing is selected, so each node draws exactly one circle and no halo, and counting circles
    // counts nodes.
    auto svg = renderer::build_ontology_svg(
        graph(R"({"nodes":[)" + nodes + R"(],"edges":[)" + edges + "]}"), "", false);
    auto count = [&](std::string_view what) {
        int n = 0;
        for (auto pos = svg.find(what); pos != std::string::npos; pos = svg.find(what, pos + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<circle"), 64);
    EXPECT_EQ(count("<line"), 128);
}

TEST_F(WidgetTest, OntologyNamesAreTextsOfThePage) {
    w.reload_bundle([](VopAppBundle& b) {
        b.locales["en"] = {{"g.person", "Person"}};
        b.locales["zh"] = {{"g.person", "人"}};
    });
    // The custom raw string delimiter is needed because $t(g.person) is followed directly by a
    // quote, which would end a plain raw string.
    const std::string graph =
        R"j("variant":"ontology-graph","graph":{"nodes":[{"id":"a","name":"$t(g.person)"},)j"
        R"j({"id":"b","name":"Plain $t"}]})j";
    // A pill's name is its only child's text.
    auto pill = [&](std::string_view id) {
        // Renders anew on each call, so a locale set just before it takes effect.
        const auto el = render(view("ont", graph, ""));
        const auto found = ui::find(el, id);
        // A missing pill gives an empty string, so the comparison fails with a message instead of
        // dereferencing nothing.
        return found ? found->element->children.front().text() : std::string();
    };
    // The same bundle and view are used for both locales, so only the session's locale can change
    // the name. "Plain $t" has no key in parentheses and stays literal text.
    w.store->page_session().set_locale("zh");
    EXPECT_EQ(pill("onto-pill-ont-a"), "人");
    EXPECT_EQ(pill("onto-pill-ont-b"), "Plain $t");
    w.store->page_session().set_locale("en");
    EXPECT_EQ(pill("onto-pill-ont-a"), "Person");
}

TEST_F(WidgetTest, OntologyPillsSelectANodeAndFollowTheSelection) {
    std::string nodes;
    for (int i = 0; i < 70; ++i)
        nodes += std::string(i ? "," : "") + R"({"id":"n)" + std::to_string(i) + R"(","name":"N)" +
                 std::to_string(i) + R"("})";
    auto big =
        render(view("ont", R"("variant":"ontology-graph","graph":{"nodes":[)" + nodes + "]}", ""));
    // Pills stop at the same 64 nodes as the picture, so no pill stands for a node that is not
    // drawn.
    EXPECT_EQ(render_tests::count_ids_with_prefix(big, "onto-pill-ont-"), 64);

    // The outer view has a click handler of its own, so a click that went past the pill would show
    // up as an additional call.
    auto page =
        R"({"id":"outer","type":"view","events":{"click":{"target":"x","set":{"a":1}}},
        "children":[)" +
        view("ont", R"("variant":"ontology-graph","selected":"a","graph":)" + std::string(kAbGraph),
             "") +
        "]}";
    auto s = lay_out(page);
    EXPECT_EQ(ui::find(s->root(), "onto-pill-ont-a")->style->background, rgb(theme.accent));
    EXPECT_EQ(ui::find(s->root(), "onto-pill-ont-b")->style->background, rgb(theme.surface_muted));
    ASSERT_TRUE(ui::dispatch_click(*s, "onto-pill-ont-b"));
    // The value is passed as JSON text, which is why b carries its own quotes. This is the only
    // call, so the outer handler did not run.
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_set_node_prop", {"ont", "selected", "\"b\""}}}));
    // The override wins over the prop on the next frame.
    override_prop("ont", "selected", "b");
    // The view's own prop still says a, so a lit b can only come from the override.
    auto el = render(
        view("ont", R"("variant":"ontology-graph","selected":"a","graph":)" + std::string(kAbGraph),
             ""));
    EXPECT_EQ(ui::find(el, "onto-pill-ont-b")->style->background, rgb(theme.accent));
    // The picture is rasterised and fitted whole into its box.
    const auto& picture = el.children.front();
    EXPECT_TRUE(picture.image().image);
    EXPECT_EQ(picture.image().fit, ui::ImageFit::Contain);
    // Without a graph object the view is an ordinary one.
    EXPECT_EQ(render(view("ont", R"("variant":"ontology-graph","graph":[])", probes(1))).id,
              "view-ont");
}

// The view sets nothing but its variant, so the caption shows the default projection and fog.
TEST_F(WidgetTest, TileMapStageIsTheWorldStagesElement) {
    auto el = render(view("stage", R"("variant":"tile-map-stage")", probes(2)));
    EXPECT_TRUE(render_tests::find_text(el, "WORLD STAGE · orthogonal · fog:none"));
}

TEST_F(WidgetTest, ImmersiveSlideshowWrapsItsIndex) {
    // The index wraps by the number of children: 6 % 4 = 2 draws p2 alone.
    EXPECT_EQ(probes_drawn(render(
                  view("show", R"("variant":"immersive-slideshow","activeIndex":6)", probes(4)))),
              "p2");
    // A missing index counts as 0.
    EXPECT_EQ(probes_drawn(render(view("show", R"("variant":"immersive-slideshow")", probes(4)))),
              "p0");
    // With no children there is nothing to wrap around, and the view is drawn as an ordinary one.
    EXPECT_EQ(render(view("show", R"("variant":"immersive-slideshow")", "")).id, "view-show");
}

// Two steps for swipe-right, and one for swipe given as a single object instead of an array. The
// text ends in a comma because deck() puts the props directly after it.
constexpr const char* kDeckEvents =
    R"("events":{"swipe-right":[{"target":"x","set":{"a":1}},{"target":"x","set":{"b":1}}],
                 "swipe":{"target":"x","set":{"c":1}}},)";

// The extra text is appended inside the props object, so it has to begin with its own comma.
std::string deck(int children, std::string_view extra = "") {
    return R"({"id":"deck","type":"view",)" + std::string(kDeckEvents) +
           R"("props":{"variant":"swipe-card-stack")" + std::string(extra) + R"(},"children":[)" +
           probes(children) + "]}";
}

// A press hands over everything the drag needs: the stack's id, the step counts, the index that
// follows and the pointer position. For activeIndex 5 with three cards, 5 % 3 = 2 shows p2 and (2
// + 1) % 3 = 0 comes next; a single card is followed by itself.
TEST_F(WidgetTest, SwipeCardPressStartsADragWithTheStepsAndTheNextIndex) {
    struct Row {
        int children;
        std::string extra, shown, next;
    } rows[] = {
        {3, R"(,"activeIndex":2)", "p2", "0"},
        {3, R"(,"activeIndex":5)", "p2", "0"},
        {3, R"(,"activeIndex":1)", "p1", "2"},
        {1, "", "p0", "0"},
    };
    for (const auto& r : rows) {
        // The host outlives each row, so calls from the row before must be cleared for the count
        // of one to hold.
        w.host->calls.clear();
        auto page = R"({"id":"outer","type":"view","events":{"click":{"target":"x","set":{"a":1}}},
            "children":[)" +
                    deck(r.children, r.extra) + "]}";
        auto s = lay_out(page, {800, 600});
        EXPECT_EQ(probes_drawn(s->root()), r.shown);
        auto card = ui::find(s->root(), "swipe-top-deck");
        ASSERT_TRUE(card);
        // The expected press position is the middle of the card. It is sent twice, as the start
        // and the current x, so a new drag begins with no offset.
        const float x = card->bounds.x + card->bounds.width / 2;
        ASSERT_TRUE(ui::dispatch_press(*s, "swipe-top-deck"));
        // Exactly one call also shows that the click steps of the outer view were not run.
        ASSERT_EQ(calls().size(), 1u) << r.extra;
        // The counts are 2 for swipe-right and 1 for swipe; the 0 between them matches no event in
        // kDeckEvents.
        EXPECT_EQ(calls()[0],
                  (Call{"vop_begin_swipe_drag",
                        {"deck", "2", "0", "1", r.next, std::to_string(x), std::to_string(x)}}));
    }
    // A right-button press starts nothing.
    w.host->calls.clear();
    auto s = lay_out(deck(3), {800, 600});
    // The press still reports true although no call follows, so the empty list comes from the
    // choice of button and not from a missed card.
    ASSERT_TRUE(ui::dispatch_press(*s, "swipe-top-deck", ui::MouseButton::Right));
    EXPECT_TRUE(calls().empty());
}

// The card moves by the drag distance, held within 140 either way, so -200 gives -140. The badge
// is absent at 20 and present at 22, and the border still has its normal colour at 22 but has
// changed at 30. A drag stored under another stack's key moves nothing.
TEST_F(WidgetTest, SwipeCardFollowsTheStoredDragOfItsOwnStack) {
    struct Row {
        std::string key;
        float dx;
        float margin;
        std::uint32_t border;
        std::string badge;
    } rows[] = {
        {"deck", 30, 30, 0x10b981, "LIKE ♥"},
        {"deck", 22, 22, 0, "LIKE ♥"},
        {"deck", 20, 20, 0, ""},
        {"deck", -22, -22, 0, "PASS ✕"},
        {"deck", -200, -140, 0xf43f5e, "PASS ✕"},
        {"deck", 300, 140, 0x10b981, "LIKE ♥"},
        {"other", 30, 0, 0, ""},
    };
    for (const auto& r : rows) {
        // The drag starts at x = 100 and is now at 100 + dx, so the offset is the difference of
        // the two. Each row stores a new drag in place of the last one.
        w.store->gesture_views().begin_swipe_drag(std::make_shared<SwipeDragState>(
            SwipeDragState{r.key, {}, {}, {}, 1, 100, 100 + r.dx}));
        auto el = render(deck(2));
        auto card = ui::find(el, "swipe-top-deck");
        ASSERT_TRUE(card);
        EXPECT_EQ(card->style->margin.left, ui::Length::px(r.margin)) << r.dx;
        // A border of 0 in the table stands for the theme's own border colour.
        EXPECT_EQ(card->style->border_color.top, rgb(r.border ? r.border : theme.border)) << r.dx;
        // Both badges are looked up in each row, so an empty badge means that neither is shown and
        // a set one also excludes its opposite.
        const bool like = render_tests::find_text(*card->element, "LIKE ♥");
        const bool pass = render_tests::find_text(*card->element, "PASS ✕");
        EXPECT_EQ(like, r.badge == "LIKE ♥") << r.dx;
        EXPECT_EQ(pass, r.badge == "PASS ✕") << r.dx;
    }
}

}  // namespace
