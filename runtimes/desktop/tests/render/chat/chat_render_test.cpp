// The chat renderers against store fixtures and the recording host: the agent panel, the shared
// channel surface, the context chrome and panel handles, the mode icons and the comments card.

#include <gtest/gtest.h>

#include <cmath>

#include "render/renderer/render_fixture.hpp"
#include "ui/native.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/chat/chat_surface.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"

namespace {

using render_tests::Call;
using render_tests::find_text;
using render_tests::StoreWorld;
using Calls = std::vector<Call>;

// Tests pick nodes of the home page by position: 1 is the agent with a template as its model, 2
// the agent with a number, 3 the chat on `general`. Adding a child before them or reordering them
// breaks `draw_node(w, 1)` and the like. `hero` comes first because the block pick test expects it
// as the page's first block, and the `bare` page has no ids at all so that a pick there finds no
// block.
constexpr const char* kChatApp = R"({
  "manifest": {"defaultPage": "home", "palette": "blue", "wrapper": "wrapper.json",
               "contextChat": {"enabled": true, "defaultChannel": "room"},
               "pages": {"home": {"tree": "home.json"}, "bare": {"tree": "bare.json"}}},
  "pages": {
    "home": {"id": "home-root", "type": "view", "children": [
      {"id": "hero", "type": "text"},
      {"id": "bot", "type": "agent", "props": {"model": "${$state.m}"}},
      {"id": "counted", "type": "agent", "props": {"model": 7}},
      {"id": "room", "type": "chat", "props": {"channel": "general"}},
      {"id": "notes", "type": "comments-surface"}]},
    "bare": {"type": "view", "children": [{"type": "text"}]}
  },
  "wrapper": {"id": "wrap", "type": "view", "children": [{"id": "slot", "type": "view", "$ref": "content"}]}
})";

// Reads the page that is active at the time of the call, so the same index means another node
// after `navigate_to_page`. Nothing is checked: the page must have children and `i` must be below
// their count.
const VopJsonNode& page_child(const VopRuntimeStore& s, std::size_t i) {
    return (*s.active_page_root()->children)[i];
}

// Owns the laid-out surface that `root()` and `find()` look into. Assigning a new drawing to the
// same variable destroys the old surface, and element pointers taken from it dangle, so a test
// looks its elements up again after each redraw.
struct Drawn {
    std::unique_ptr<ui::Surface> surface;
    const ui::Element& root() const { return surface->root(); }
    std::optional<ui::Found> find(std::string_view id) const { return ui::find(root(), id); }
};

// Lays the element out at once, so bounds can be read from the result. The size matters only to
// tests that check positions, widths or pixels.
Drawn draw(ui::Element e, ui::Size size = {900, 800}) {
    return Drawn{render_tests::lay_out(std::move(e), size)};
}

// Calls the chat renderer directly, without the dispatch by node type, so no registration is
// needed first. The drawing shows the store as it is now: a test changes lines, locale or composer
// before it draws, and draws again to see a later change.
Drawn draw_node(StoreWorld& w, std::size_t child) {
    const VopJsonNode& node = page_child(*w.store, child);
    return draw(renderer::render_chat_primitive(node, *w.store, renderer::page_theme(*w.store), {},
                                                {}, w.cx()));
}

// Dereferences the manifest's `contextChat`, so it works only with a bundle that has one, as
// `kChatApp` does.
Drawn draw_panel(StoreWorld& w, ui::Size size = {420, 700}) {
    return draw(
        renderer::render_context_chat_panel(*w.store->bundle().manifest.context_chat, *w.store,
                                            renderer::page_theme(*w.store), w.cx()),
        size);
}

// For presses whose exact place is checked; `dispatch_press` takes an id instead. The position is
// in surface coordinates, so callers add their offset to an element's bounds.
ui::MouseEvent press_at(float x, float y) {
    ui::MouseEvent e;
    e.position = {x, y};
    return e;
}

// The element that holds `child` among its children.
const ui::Element* parent_of(const ui::Element& e, const ui::Element* child) {
    // Compares addresses, not contents, so `child` must point into this same tree. The search goes
    // depth first; a null `child` or the root itself gives null, which lets a failed `find_text`
    // be passed straight in.
    for (const auto& c : e.children) {
        if (&c == child) return &e;
        if (const auto* f = parent_of(c, child)) return f;
    }
    return nullptr;
}

// Works out the expected blend apart from the renderer's `mix_rgb`, so that an error there can't
// hide in the expectation. Each channel is weighted and rounded by itself: white at 0.88 with
// black at 0.12 gives 255 * 0.88 = 224.4, so 0xE0. Nothing is clamped, so the weights must add up
// to no more than 1, or a channel would spill into its neighbour.
std::uint32_t mix_by_hand(std::uint32_t a, double wa, std::uint32_t b, double wb) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        double v = ((a >> shift) & 0xFF) * wa + ((b >> shift) & 0xFF) * wb;
        out |= static_cast<std::uint32_t>(std::lround(v)) << shift;
    }
    return out;
}

// Without a `seq` the message has no number at all, which differs from number 0: only a numbered
// line gets a `#` label in its bubble.
ChatMessage line(std::string author, std::string text, bool mine,
                 std::optional<std::uint64_t> seq = std::nullopt) {
    return ChatMessage{std::move(author), std::move(text), mine, seq};
}

// ---- agent panel ----

TEST(AgentPanel, ChineseForEveryChineseLocaleLikeTheRestOfThePage) {
    struct Case {
        const char* locale;
        const char* greeting;
        const char* pill;
        const char* placeholder;
    };
    // The locale stays empty here and is filled in for each row by `in`, so the two sets of texts
    // are written once.
    const Case chinese{"", "有什么可以帮你？", "运行常用技能", "输入指令或问题…"};
    const Case english{"", "How can I help?", "Run a quick skill", "Ask anything…"};
    // Takes the row by value, so filling in the locale leaves `chinese` and `english` unchanged
    // for the next row.
    auto in = [](const char* locale, Case texts) {
        texts.locale = locale;
        return texts;
    };
    for (auto c : {in("zh", chinese), in("zh-CN", chinese), in("zh-TW", chinese),
                   in("zh-Hant", chinese), in("en", english), in("", english),
                   in("ZH", english)}) {
        // A new world for each row keeps one row's locale from reaching the next. The rows pin the
        // rule for choosing the language: tags such as `zh-Hant` get Chinese, while the upper-case
        // `ZH` and an empty locale get English.
        StoreWorld w(kChatApp);
        w.store->page_session().set_locale(c.locale);
        auto d = draw_node(w, 1);
        EXPECT_TRUE(find_text(d.root(), c.greeting)) << c.locale;
        EXPECT_TRUE(find_text(d.root(), c.pill)) << c.locale;
        EXPECT_TRUE(find_text(d.root(), c.placeholder)) << c.locale;
    }
}

TEST(AgentPanel, ModelLineAndFirstBubble) {
    StoreWorld w(kChatApp);
    // A string is shown as written, a template included; a number shows "balanced".
    EXPECT_TRUE(find_text(draw_node(w, 1).root(), "${$state.m}"));
    // This node's model is the number 7, which is not a string and so gives way to the default.
    EXPECT_TRUE(find_text(draw_node(w, 2).root(), "balanced"));

    // The surface key is part of the element ids and of the host calls, so the test asks the store
    // for it instead of writing it out.
    const std::string key = w.store->chat_surface_key(page_child(*w.store, 1));
    // A fetched but empty channel is the empty state.
    w.store->chat_dock().receive_lines("agent-bot", {});
    EXPECT_TRUE(find_text(draw_node(w, 1).root(), "How can I help?"));
    // The channel name is `agent-` followed by the node's id, `bot`. The first line is the user's
    // own and the second the agent's, which is what decides the two backgrounds checked below.
    w.store->chat_dock().receive_lines("agent-bot",
                                       {line("You", "hello", true), line("bot", "hi", false, 4)});
    // Bubble ids end in the position of the line in the channel, counted from 0, not in its `seq`:
    // the second line has seq 4 but the id ends in `-1`.
    auto d = draw_node(w, 1);
    auto first = d.find("vop-agent-msg-" + key + "-0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->style->background, ui::Color::rgb(renderer::page_theme(*w.store).accent_bg));
    auto second = d.find("vop-agent-msg-" + key + "-1");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->style->background, ui::Color::rgb(renderer::page_theme(*w.store).surface));
    EXPECT_FALSE(find_text(d.root(), "How can I help?"));
    EXPECT_FALSE(find_text(d.root(), "${$state.m}")) << "the model shows only while empty";
    // A later empty fetch keeps the lines shown.
    w.store->chat_dock().receive_lines("agent-bot", {});
    EXPECT_FALSE(find_text(draw_node(w, 1).root(), "How can I help?"));
}

// Clicks the same pill without and then with an attached composer. The request to the host is the
// same both times; only the text put into the editor differs.
TEST(AgentPanel, PillSetsTheComposerAndSends) {
    StoreWorld w(kChatApp);
    const std::string key = w.store->chat_surface_key(page_child(*w.store, 1));
    {
        // No composer yet: nothing to fill, the host is still asked (and finds nothing).
        auto d = draw_node(w, 1);
        ASSERT_TRUE(ui::dispatch_click(*d.surface, "vop-agent-pill-" + key + "-2"));
        // The arguments are the surface key, the channel and the place the composer is drawn in.
        // The message text is not among them, so the host has to find it through the key.
        EXPECT_EQ(w.host->calls,
                  (Calls{{"vop_submit_chat_composer", {key, "agent-bot", "inline"}}}));
    }
    // The host goes on adding to its list, so it is emptied before the second half compares the
    // whole list again.
    w.host->calls.clear();
    auto editor = std::make_shared<ui::NativeEditor>(ui::NativeKind::LineEditor, nullptr);
    // The composer is attached under the surface key, the same one the pill uses to find it. It
    // must be attached before the draw below for the input to take the placeholder's place.
    w.store->chat_dock().attach_composer(key, editor);
    auto d = draw_node(w, 1);
    ASSERT_TRUE(ui::dispatch_click(*d.surface, "vop-agent-pill-" + key + "-2"));
    EXPECT_EQ(editor->text(), "Run a quick skill");
    EXPECT_EQ(w.host->calls, (Calls{{"vop_submit_chat_composer", {key, "agent-bot", "inline"}}}));
    ASSERT_TRUE(ui::dispatch_click(*d.surface, "vop-agent-send-" + key));
    // The calls are not cleared between the two clicks: one comes from the pill and one from the
    // send button.
    EXPECT_EQ(w.host->calls.size(), 2u);
    EXPECT_FALSE(find_text(d.root(), "Ask anything…")) << "the input replaces the placeholder";
}

// ---- shared surface ----

TEST(ChatSurface, Initials) {
    struct Case {
        const char* author;
        const char* initial;
    };
    // The initial is the first whole character, not the first byte: `é` takes two bytes in UTF-8
    // and `中` three, and cutting either would leave invalid text. ASCII letters are raised to
    // capitals while `é` stays as written, and an empty author gives the fallback passed as the
    // second argument.
    for (auto c : {Case{"bob", "B"}, Case{"éva", "é"}, Case{"", "A"}, Case{"中文", "中"},
                   Case{"Zed", "Z"}, Case{"1x", "1"}})
        EXPECT_EQ(renderer::chat_initial(c.author, "A"), c.initial) << c.author;
}

TEST(ChatSurface, MixesRoundHalvesAwayFromZero) {
    // The channels come to 1.5, 2.5 and 3.5 and must round to 2, 3 and 4. The middle one tells the
    // rules apart, since rounding halves to even would give 2 there.
    EXPECT_EQ(renderer::mix_rgb(0x010203, 0.5f, 0x020304, 0.5f), 0x020304u);
    EXPECT_EQ(renderer::mix_rgb(0xFFFFFF, 0.88f, 0x000000, 0.12f), 0xE0E0E0u);
    // Weights that add up to 2 bring red to 510, which has to stop at 255 and not carry out of its
    // byte.
    EXPECT_EQ(renderer::mix_rgb(0xFF0000, 1.f, 0xFF0000, 1.f), 0xFF0000u) << "clamped";
}

// Sends one line from another author and one of the user's own, then compares the two bubbles in
// label, initial, background and border.
TEST(ChatSurface, BubblesLabelsAndColours) {
    StoreWorld w(kChatApp);
    const std::string key = w.store->chat_surface_key(page_child(*w.store, 3));
    w.store->chat_dock().receive_lines(
        "general", {line("bob", "**hi**", false, 0), line("You", "mine", true)});
    VopTheme theme = renderer::page_theme(*w.store);
    auto d = draw_node(w, 3);
    auto other = d.find("vop-cb-msg-" + key + "-0");
    auto own = d.find("vop-cb-msg-" + key + "-1");
    ASSERT_TRUE(other && own);
    // Number 0 is a real sequence number, so the label must depend on whether a number is there
    // and not on its being nonzero.
    EXPECT_TRUE(find_text(*other->element, "#0")) << "seq 0 is a label";
    EXPECT_TRUE(find_text(*other->element, "B"));
    EXPECT_FALSE(find_text(*own->element, "#0"));
    EXPECT_EQ(other->style->background, ui::Color::rgb(theme.surface));
    // The user's own bubble has a blended background and border, not plain theme colours, so both
    // are compared with values worked out by hand.
    EXPECT_EQ(own->style->background,
              ui::Color::rgb(mix_by_hand(theme.accent_bg, 0.55, theme.surface, 0.45)));
    EXPECT_EQ(own->style->border_color.top,
              ui::Color::rgb(mix_by_hand(theme.accent, 0.35, theme.border, 0.65)));
    EXPECT_EQ(own->style->radius.top_left, std::max(theme.radius_md, 8.f));
    EXPECT_TRUE(find_text(d.root(), "#general"));
    EXPECT_TRUE(find_text(d.root(), "HOX /channels"));
    EXPECT_TRUE(find_text(d.root(), "Message #general…")) << "no composer yet";

    auto send = d.find("vop-cb-send-" + key);
    // All three links are checked before use, since a button without handlers or without a hover
    // style would otherwise crash the test instead of failing it.
    ASSERT_TRUE(send && send->element->handlers && send->element->handlers->hover_style);
    EXPECT_EQ(send->style->background, ui::Color::rgb(theme.text));
    // `hover_style` changes the style it is given. Working on a copy leaves the drawn button as it
    // was and lets the hover colours be read without moving a pointer.
    ui::Style hovered = *send->style;
    send->element->handlers->hover_style(hovered);
    EXPECT_EQ(hovered.background, ui::Color::rgb(mix_by_hand(theme.text, 0.88, theme.bg, 0.12)));
    ASSERT_TRUE(ui::dispatch_click(*d.surface, "vop-cb-send-" + key));
    EXPECT_EQ(w.host->calls, (Calls{{"vop_submit_chat_composer", {key, "general", "inline"}}}));
}

// The radius of bubbles and send button is the theme's medium one but at least 8, so a theme with
// 4 still gets 8. The surface is rendered directly because `draw_node` takes its theme from the
// store and would miss the changed copy.
TEST(ChatSurface, SmallRadiusThemesStillDrawEight) {
    StoreWorld w(kChatApp);
    w.store->chat_dock().receive_lines("c", {line("a", "x", false)});
    VopTheme theme = renderer::page_theme(*w.store);
    theme.radius_md = 4;
    // `k` is the surface key that ends up in the ids and `c` the channel. The `false` leaves the
    // context chrome out, so the empty list of channels to choose from is not needed.
    auto d =
        draw(renderer::render_canonical_chat_surface("k", "c", {}, false, *w.store, theme, w.cx()));
    EXPECT_EQ(d.find("vop-cb-msg-k-0")->style->radius.top_left, 8);
    EXPECT_EQ(d.find("vop-cb-send-k")->style->radius.top_left, 8);
}

TEST(ChatSurface, LocaleTexts) {
    struct Case {
        const char* locale;
        const char* send;
        const char* empty;
    };
    // `zh-TW` gets the same simplified texts as any Chinese locale. A lone `z` is only the start
    // of `zh` and must stay English.
    for (auto c :
         {Case{"zh-TW", "发送", "当前在 `#c` 频道中。可直接输入消息或点击麦克风语音输入。"},
          Case{"z", "Send", "Connected to `#c`. Type a message or use voice input below."},
          Case{"en", "Send", "Connected to `#c`. Type a message or use voice input below."}}) {
        StoreWorld w(kChatApp);
        w.store->page_session().set_locale(c.locale);
        // Receiving an empty list marks the channel as fetched, so the empty-state text is what
        // gets drawn.
        w.store->chat_dock().receive_lines("c", {});
        auto d = draw(renderer::render_canonical_chat_surface(
            "k", "c", {}, false, *w.store, renderer::page_theme(*w.store), w.cx()));
        EXPECT_TRUE(find_text(d.root(), c.send)) << c.locale;
        EXPECT_TRUE(find_text(d.root(), c.empty)) << c.locale;
    }
}

// Pixels of the box whose colour is within a few steps of the colour.
int pixels_near(const QImage& image, const ui::Rect& r, std::uint32_t colour) {
    // Takes one image pixel for one layout unit. The right and bottom edges are cut to the image,
    // but the left and top are used as they are, so the box must not begin at a negative
    // coordinate.
    int count = 0;
    const QColor want(QRgb(colour | 0xFF000000u));
    for (int y = int(r.y); y < int(r.y + r.height) && y < image.height(); ++y)
        for (int x = int(r.x); x < int(r.x + r.width) && x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            // The differences of the three channels are added up: 13 off in each makes 39 and
            // counts, 14 in each makes 42 and does not. This lets in slightly blended glyph edges
            // but not the bubble's background, if that is far enough from the text colour.
            if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                    std::abs(c.blue() - want.blue()) < 40)
                ++count;
        }
    return count;
}

TEST(ChatSurface, AnUndeliveredLineSaysNotSentAndWhyInBothBubbleKinds) {
    StoreWorld w(kChatApp);
    VopTheme theme = renderer::page_theme(*w.store);
    ChatMessage failed = line("You", "lost", true);
    // The reason travels with the message itself; setting it is what brings out both the mark and
    // the line with the reason.
    failed.undelivered = "no chat service answers on port 4995";
    w.store->chat_dock().receive_lines("general", {failed});
    w.store->chat_dock().receive_lines("agent-bot", {failed});
    struct BubbleCase {
        std::size_t child;
        const char* bubble;
    };
    // The same failed line sits in both channels, so each pass checks one of the two bubble
    // renderers: child 3 is the chat, child 1 the agent.
    for (auto c : {BubbleCase{3, "vop-cb-msg-"}, BubbleCase{1, "vop-agent-msg-"}}) {
        auto d = draw_node(w, c.child);
        const ui::Element* mark = find_text(d.root(), "Not sent");
        ASSERT_TRUE(mark) << c.child;
        EXPECT_EQ(mark->style.text.color, ui::Color::rgb(theme.danger));
        // The reason is drawn in the bubble, under the message, in the danger colour.
        const ui::Element* why = find_text(d.root(), "Reason: no chat service answers on port 4995");
        ASSERT_TRUE(why) << c.child;
        ASSERT_TRUE(why->id.starts_with(c.bubble) && why->id.ends_with("-why")) << why->id;
        const ui::Element* body = find_text(d.root(), "lost");
        ASSERT_TRUE(body);
        const ui::Rect& b = why->layout.bounds;
        EXPECT_GE(b.y, body->layout.bounds.y + body->layout.bounds.height);
        // Dropping the four characters of `-why` from the reason's id leaves the id of the bubble
        // that holds it.
        const auto bubble = d.find(why->id.substr(0, why->id.size() - 4));
        ASSERT_TRUE(bubble);
        EXPECT_LE(b.y + b.height, bubble->bounds.y + bubble->bounds.height);
        // Right bounds alone would not show that the text is visible, as it could be clipped or
        // painted over. The surface is therefore rendered and pixels of the danger colour are
        // counted inside the reason's box.
        EXPECT_GT(pixels_near(ui::render_offscreen(*d.surface), b, theme.danger), 20) << c.child;
    }
    // The mark and the word before the reason follow the locale, while the reason itself is shown
    // as it was received.
    w.store->page_session().set_locale("zh");
    for (std::size_t child : {3u, 1u}) {
        auto d = draw_node(w, child);
        EXPECT_TRUE(find_text(d.root(), "未发送"));
        EXPECT_TRUE(find_text(d.root(), "原因：no chat service answers on port 4995"));
    }
}

// What a message body leaves out of a table too wide is said under it in the page's language,
// in both bubble kinds.
TEST(ChatSurface, WhatABodyLeavesOutIsSaidInThePagesLanguage) {
    // Builds a Markdown table with a header of 65 columns, `c0` to `c64`, a rule row and one body
    // row. That is one column more than the 64 a body shows, the smallest table that brings out
    // the note.
    std::string wide = "|", rule = "|", row = "|";
    for (int c = 0; c < 65; ++c) {
        wide += " c" + std::to_string(c) + " |";
        rule += "---|";
        row += " v |";
    }
    StoreWorld w(kChatApp);
    const VopTheme theme = renderer::page_theme(*w.store);
    const std::string text = wide + "\n" + rule + "\n" + row + "\n";
    w.store->chat_dock().receive_lines("general", {line("bob", text, false, 0)});
    w.store->chat_dock().receive_lines("agent-bot", {line("bot", text, false, 0)});
    w.store->page_session().set_locale("zh");
    for (std::size_t child : {3u, 1u}) {
        SCOPED_TRACE(child);
        auto d = draw_node(w, child);
        EXPECT_FALSE(find_text(d.root(), "Showing the first 64 of 65 columns."));
        const ui::Element* note = find_text(d.root(), "仅显示前 64 列，共 65 列。");
        ASSERT_TRUE(note);
        // Counting starts at `c0`, so `c63` is the 64th column and the last one kept.
        const ui::Element* last_head = find_text(d.root(), "c63");
        ASSERT_TRUE(last_head);
        const ui::Rect& b = note->layout.bounds;
        // Headers and note are compared by their laid-out boxes, with y growing downwards: the
        // note must begin below the header row, and further down it must end inside the bubble.
        EXPECT_GT(b.y, last_head->layout.bounds.y + last_head->layout.bounds.height);
        const std::string key = w.store->chat_surface_key(page_child(*w.store, child));
        // The two renderers use different id prefixes, so the prefix is chosen by the child being
        // drawn; the `-0` is the only line in the channel.
        const auto bubble =
            d.find(std::string(child == 3 ? "vop-cb-msg-" : "vop-agent-msg-") + key + "-0");
        ASSERT_TRUE(bubble);
        EXPECT_LE(b.y + b.height, bubble->bounds.y + bubble->bounds.height);
        EXPECT_GT(pixels_near(ui::render_offscreen(*d.surface), b, theme.text_muted), 20);
    }
}

TEST(ChatSurface, ChatNodeOffersItsChannelFirst) {
    StoreWorld w(kChatApp);
    w.store->chat_dock().toggle_open();
    auto d = draw_node(w, 3);
    // A chat node never draws the context chrome.
    EXPECT_FALSE(d.find("vop-cb-context-bar-row"));
    EXPECT_FALSE(d.find("vop-cb-composer-context-chip"));
}

// ---- context chrome ----

TEST(ContextBar, MenusRowsAndMarks) {
    StoreWorld w(kChatApp);
    // Menus are state in the store, not in the drawing, so the test opens one there and then
    // draws.
    w.store->chat_dock().toggle_channel_menu();
    auto d = draw_panel(w);
    ASSERT_TRUE(d.find("vop-cb-channel-menu"));
    EXPECT_FALSE(d.find("vop-cb-context-mode-menu"));
    // `room` is the manifest's default channel and therefore the current one, which is why its row
    // carries the mark.
    auto current = d.find("vop-cb-chan-opt-room");
    ASSERT_TRUE(current);
    EXPECT_TRUE(find_text(*current->element, "✓"));
    ASSERT_TRUE(ui::dispatch_click(*d.surface, "vop-cb-chan-opt-general"));
    EXPECT_EQ(w.host->calls, (Calls{{"vop_select_context_chat_channel", {"general"}}}));

    // No candidate is the current channel: no mark anywhere.
    d = draw(renderer::render_canonical_chat_surface("k", "elsewhere", {"room", "general"}, true,
                                                     *w.store, renderer::page_theme(*w.store),
                                                     w.cx()));
    ASSERT_TRUE(d.find("vop-cb-chan-opt-general"));
    // The search covers only the menu, so a mark elsewhere on the surface could not affect the
    // result.
    EXPECT_FALSE(find_text(*d.find("vop-cb-channel-menu")->element, "✓"));

    w.store->chat_dock().set_panel_mode(kChatPanelOverlay);
    // The channel menu opened at the start was never closed by the test. Opening the mode menu has
    // to close it, which the next draw confirms.
    w.store->chat_dock().toggle_mode_menu();
    d = draw_panel(w);
    EXPECT_FALSE(d.find("vop-cb-channel-menu"));
    auto ov = d.find("ctx-mode-ov");
    ASSERT_TRUE(ov);
    EXPECT_TRUE(find_text(*ov->element, "✓"));
    EXPECT_FALSE(find_text(*d.find("ctx-mode-dock")->element, "✓"));
    EXPECT_TRUE(find_text(d.root(), "Floating window"));
    w.host->calls.clear();
    ASSERT_TRUE(ui::dispatch_click(*d.surface, "ctx-mode-flt"));
    ASSERT_TRUE(ui::dispatch_click(*d.surface, "vop-cb-context-mode-trigger"));
    ASSERT_TRUE(ui::dispatch_click(*d.surface, "vop-cb-channel-picker"));
    ASSERT_TRUE(ui::dispatch_click(*d.surface, "vop-cb-context-close-btn"));
    // The whole list is compared, so it checks the order of the four clicks and also that none of
    // them made a further call. The mode is sent as a number in text form, `2` for floating.
    EXPECT_EQ(w.host->calls, (Calls{{"vop_set_context_chat_mode", {"2"}},
                                    {"vop_toggle_context_chat_mode_menu", {}},
                                    {"vop_toggle_context_chat_channel_menu", {}},
                                    {"vop_toggle_context_chat", {}}}));
}

TEST(ContextBar, PageChipReattachAndPick) {
    StoreWorld w(kChatApp);
    VopTheme theme = renderer::page_theme(*w.store);
    // Passing the page's root lets the store find the first block itself: `hero`, the first child,
    // which appears in the chip after the page name.
    w.store->chat_dock().toggle_block_pick(w.store->active_page_root());  // the page's first block
    auto d = draw_panel(w);
    EXPECT_TRUE(find_text(d.root(), "📍 /home#hero"));
    ASSERT_TRUE(ui::dispatch_click(*d.surface, "vop-cb-context-chip-dismiss"));
    EXPECT_EQ(w.host->calls, (Calls{{"vop_toggle_context_chat_page_context", {}}}));

    // The click above was only recorded by the host and changed nothing in the store, so the test
    // takes the step itself. The drawing then offers to attach the page again.
    w.store->chat_dock().toggle_page_context();
    d = draw_panel(w);
    EXPECT_FALSE(d.find("vop-cb-composer-context-chip"));
    ASSERT_TRUE(d.find("vop-cb-context-chip-reattach"));
    EXPECT_TRUE(find_text(d.root(), "+ Attach page"));

    // A page without blocks keeps the pick on, offering to cancel it; the page stays detached.
    ASSERT_TRUE(w.store->navigate_to_page("bare"));
    w.store->chat_dock().toggle_block_pick(w.store->active_page_root());
    // The attach text checked at the end needs the page detached at this point, so this toggle has
    // to stay after the navigation and the pick.
    w.store->chat_dock().toggle_page_context();
    d = draw_panel(w);
    const ui::Element* cancel = find_text(d.root(), "Cancel");
    ASSERT_TRUE(cancel);
    // While a pick is on, the button shows it in two places, the text and the border, both in the
    // accent colour.
    EXPECT_EQ(cancel->style.text.color, ui::Color::rgb(theme.accent));
    EXPECT_EQ(d.find("vop-cb-context-pick-btn")->style->border_color.top,
              ui::Color::rgb(theme.accent));
    w.host->calls.clear();
    ASSERT_TRUE(ui::dispatch_click(*d.surface, "vop-cb-context-pick-btn"));
    EXPECT_EQ(w.host->calls, (Calls{{"vop_toggle_context_chat_pick_block", {}}}));

    w.store->page_session().set_locale("zh-CN");
    d = draw_panel(w);
    EXPECT_TRUE(find_text(d.root(), "取消选择"));
    EXPECT_TRUE(find_text(d.root(), "+ 附加上下文"));
}

TEST(ContextBar, PressesStartDragsOnlyWhereTheyShould) {
    StoreWorld w(kChatApp);
    // With a rail of 210 in a window 1200 wide, the page area is 990 wide. The drag calls below
    // must carry that width and not the window's.
    w.store->page_chrome().set_page_rail_width(210);
    // Docked: the bar row ignores presses; the sidebar handle starts a width drag.
    auto d =
        draw(renderer::render_context_chat_panel(*w.store->bundle().manifest.context_chat, *w.store,
                                                 renderer::page_theme(*w.store), w.cx()),
             {1200, 800});
    ASSERT_TRUE(ui::dispatch_press(*d.surface, "vop-cb-context-bar-row"));
    EXPECT_TRUE(w.host->calls.empty());
    auto handle = d.find("vop-dock-resize-w");
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->bounds.width, 6);
    EXPECT_EQ(handle->style->cursor, ui::Cursor::ResizeEW);
    // The handle is 6 wide, so 3 from its left edge is its middle.
    d.surface->mouse_down(press_at(handle->bounds.x + 3, 300));
    ASSERT_EQ(w.host->calls.size(), 1u);
    EXPECT_EQ(w.host->calls[0].op, "vop_begin_context_chat_drag");
    // The first argument is the kind of drag, followed by x, y, page width and page height.
    // Numbers arrive with six decimals, as `std::to_string` writes them, so they are compared as
    // text.
    EXPECT_EQ(w.host->calls[0].args[0], "1");
    EXPECT_EQ(w.host->calls[0].args[3], "990.000000") << "page width right of the rail";

    // Floating: the picker, the trigger and the close button stop the press; the bare row
    // starts a move with page-relative x.
    w.host->calls.clear();
    w.store->chat_dock().set_panel_mode(kChatPanelFloating);
    d = draw_panel(w, {1200, 800});
    for (const char* id :
         {"vop-cb-channel-picker", "vop-cb-context-mode-trigger", "vop-cb-context-close-btn"})
        ASSERT_TRUE(ui::dispatch_press(*d.surface, id));
    EXPECT_TRUE(w.host->calls.empty());
    auto row = d.find("vop-cb-context-bar-row");
    EXPECT_EQ(row->style->cursor, ui::Cursor::Grabbing);
    // The point, 250 in and 20 down, lies on the bare part of the row, clear of the controls that
    // stop a press.
    d.surface->mouse_down(press_at(row->bounds.x + 250, row->bounds.y + 20));
    ASSERT_EQ(w.host->calls.size(), 1u);
    // Only x is shifted by the rail's 210: a press at window x 610 would be sent as 400. The y
    // stays as it is because the rail takes nothing off the top.
    EXPECT_EQ(w.host->calls[0],
              (Call{"vop_begin_context_chat_drag",
                    {"0", std::to_string(row->bounds.x + 250 - 210),
                     std::to_string(row->bounds.y + 20), "990.000000", "800.000000"}}));
    struct HandleCase {
        const char* id;
        const char* kind;
        ui::Cursor cursor;
    };
    for (auto c : {HandleCase{"vop-float-resize-w", "2", ui::Cursor::ResizeEW},
                   HandleCase{"vop-float-resize-s", "3", ui::Cursor::ResizeNS},
                   HandleCase{"vop-float-resize-se", "4", ui::Cursor::ResizeNWSE}}) {
        w.host->calls.clear();
        EXPECT_EQ(d.find(c.id)->style->cursor, c.cursor) << c.id;
        ASSERT_TRUE(ui::dispatch_press(*d.surface, c.id));
        // Exactly one call means the press ended at the handle. Had it also reached an element
        // that starts a move, a second call of kind `0` would be in the list.
        ASSERT_EQ(w.host->calls.size(), 1u) << c.id << ": a handle stops the press";
        EXPECT_EQ(w.host->calls[0].args[0], c.kind);
    }
    EXPECT_EQ(d.find("vop-float-resize-se")->bounds.width, 14);
}

TEST(ContextPanel, DockWidthClampsAndFloatingRadius) {
    StoreWorld w(kChatApp);
    // The sidebar's edge pressed at x 900 and let go at `to` in a 1200-px page; the panel starts
    // 400 wide and each row goes on from the width the row before left.
    for (auto [to, drawn] : {std::pair{1200.f, 320.f}, {-2000.f, 760.f}, {1210.f, 450.f}}) {
        // The handle is on the panel's left edge, so moving right narrows it. From 400, a move
        // from 900 to 1200 would leave 100 and is held at 320; from there, going to -2000 would
        // give 3220 and is held at 760; then 760 - 310 gives 450, inside the limits.
        w.store->chat_dock().begin_panel_drag(ChatPanelDrag::Kind::SidebarResize, 900, 0, 1200,
                                              800);
        w.store->chat_dock().update_panel_drag(to, 0, 1200, 800);
        // Ending the drag keeps the width, which the next row starts from; the rows therefore
        // depend on their order.
        w.store->chat_dock().end_panel_drag();
        auto d = draw_panel(w, {1200, 800});
        EXPECT_EQ(d.find("vop-context-chat-panel")->bounds.width, drawn) << to;
    }
    w.store->chat_dock().set_panel_mode(kChatPanelFloating);
    auto d = draw_panel(w);
    // The floating panel has its own lower limit of 12 for the radius, where bubbles and buttons
    // use 8.
    EXPECT_EQ(d.find("vop-context-chat-panel")->style->radius.top_left,
              std::max(renderer::page_theme(*w.store).radius_md, 12.f));
    EXPECT_FALSE(d.find("vop-dock-resize-w"));
}

TEST(DockModeIcon, ModesAndColour) {
    const std::string floating = renderer::dock_mode_svg(7, 0x0F766E);
    // The colour is written as six lower-case hex digits, and the leading zero of 0x0F766E has to
    // be kept.
    EXPECT_NE(floating.find("stroke=\"#0f766e\""), std::string::npos);
    EXPECT_NE(floating.find("M2.5 10.5V3.5a1 1 0 0 1 1-1h7"), std::string::npos);
    EXPECT_NE(renderer::dock_mode_svg(0, 0x1).find("x1=\"10\""), std::string::npos);
    const std::string overlay = renderer::dock_mode_svg(1, 0xABCDEF);
    EXPECT_NE(overlay.find("stroke-dasharray=\"2 1.5\""), std::string::npos);
    EXPECT_NE(overlay.find("fill=\"#abcdef\" fill-opacity=\"0.22\""), std::string::npos);
    // It draws as a picture, not as its fallback glyph.
    auto d = draw(renderer::render_dock_mode_svg(7, 0x0F766E), {40, 40});
    EXPECT_FALSE(find_text(d.root(), "◫"));
}

// ---- comments ----

TEST(CommentsSurface, PropsAndDefaults) {
    StoreWorld w(kChatApp);
    // The node and the scope are gone when the lambda returns, while the drawing is read
    // afterwards. The elements must therefore hold their own texts and not refer back to the JSON.
    auto draw_comments = [&](std::string_view json) {
        VopJsonNode node = render_tests::node(json);
        core::JsonObject scope;
        // `${$state.who}` in a title is resolved from this scope, which is how the templated case
        // comes to show `Ann`.
        scope.insert_or_assign("who", core::JsonValue("Ann"));
        return draw(renderer::render_comments_surface(node, *w.store,
                                                      renderer::page_theme(*w.store), scope, {}));
    };
    auto plain = draw_comments(R"({"type": "comments-surface"})");
    for (const char* text : {"Comments", "No comments yet.", "Write a comment…", "Post"})
        EXPECT_TRUE(find_text(plain.root(), text)) << text;
    // The colours of the button are set on the box around the label, so the test goes from the
    // text to its parent.
    const ui::Element* post = parent_of(plain.root(), find_text(plain.root(), "Post"));
    ASSERT_TRUE(post);
    EXPECT_EQ(post->style.text.color, ui::Color::rgb(0xFFFFFF));
    EXPECT_EQ(post->style.background, ui::Color::rgb(renderer::page_theme(*w.store).accent));

    // Only the boolean `false` takes the composer away. The string `"false"` in the next case is
    // not a boolean and leaves it in place.
    EXPECT_FALSE(find_text(
        draw_comments(R"({"type": "comments-surface", "props": {"composer": false}})").root(),
        "Post"));
    EXPECT_TRUE(find_text(
        draw_comments(R"({"type": "comments-surface", "props": {"composer": "false"}})").root(),
        "Post"));
    // A title that is not a string is passed over and the default is shown, not the number as
    // text.
    EXPECT_TRUE(
        find_text(draw_comments(R"({"type": "comments-surface", "props": {"title": 5}})").root(),
                  "Comments"));
    auto templated = draw_comments(
        R"({"type": "comments-surface", "props": {"title": "${$state.who}'s notes",
           "commentsSource": "${$state.who}", "emptyText": "Quiet"}})");
    EXPECT_TRUE(find_text(templated.root(), "Ann's notes"));
    EXPECT_TRUE(find_text(templated.root(), "${$state.who}")) << "the source is not resolved";
    EXPECT_TRUE(find_text(templated.root(), "Quiet"));
}

TEST(ChatDispatch, NodeTypesReachTheirRenderers) {
    StoreWorld w(kChatApp);
    // Dispatch finds a renderer by node type among the registered ones, so registration must come
    // before the draw. The tests above call the chat renderers directly and do without it.
    app_modules::register_all_renderers();
    auto d =
        draw(renderer::render_vop_node_with_ctx(*w.store->active_page_root(), *w.store,
                                                renderer::page_theme(*w.store), {}, {}, w.cx()),
             {900, 2400});
    // Each of the three texts comes from a different renderer, the agent panel, the chat surface
    // and the comments card, so together they show that all three node types were dispatched.
    EXPECT_TRUE(find_text(d.root(), "How can I help?"));
    EXPECT_TRUE(find_text(d.root(), "HOX /channels"));
    EXPECT_TRUE(find_text(d.root(), "No comments yet."));
}

}  // namespace
