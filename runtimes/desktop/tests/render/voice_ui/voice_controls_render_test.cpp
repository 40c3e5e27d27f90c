// The voice controls drawn from voice state fixtures with the recording host: icons, buttons,
// the field shell and the voice-input node, the chat mic buttons, voice bar and notices, and
// where their clicks go.

#include <gtest/gtest.h>

#include "../renderer/render_fixture.hpp"
#include "support/scoped_env.hpp"
#include "ui/executor.hpp"
#include "ui/native.hpp"
#include "ui/surface/testing.hpp"
#include "voice/voice_settings.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/css_values.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"
#include "render/voice_ui/chat_voice.hpp"
#include "render/voice_ui/voice_controls.hpp"
#include "render/voice_ui/voice_field_shell.hpp"

namespace {

using render_tests::Call;
using render_tests::StoreWorld;
using voice::VoiceAction;
using voice::VoiceTarget;
using Code = voice::VoiceAction::Code;

// The page has both kinds of field that can hold voice clips, a voice-input and an input with
// voice switched on, next to a chat. The vault test files clips under the keys of both fields.
constexpr const char* kVoiceApp = R"({
  "manifest": {"defaultPage": "home", "palette": "blue", "pages": {"home": {"tree": "home.json"}}},
  "pages": {"home": {"id": "home-root", "type": "view", "children": [
    {"id": "vi", "type": "voice-input"},
    {"id": "title", "type": "input", "props": {"voice": true}},
    {"id": "room", "type": "chat", "props": {"channel": "general"}}]}}
})";

using ui::rgb;

// Owns the laid-out surface that a found element belongs to, so keep the Drawn in a variable for
// as long as a result of find, or a pointer gathered by collect, is in use.
struct Drawn {
    std::unique_ptr<ui::Surface> surface;
    std::optional<ui::Found> find(std::string_view id) const {
        return ui::find(surface->root(), id);
    }
    bool has(std::string_view id) const { return find(id).has_value(); }
};

Drawn draw(ui::Element e, ui::Size size = {900, 600}) {
    return Drawn{render_tests::lay_out(std::move(e), size)};
}

// The elements under `e` (itself included) that the predicate accepts, depth first.
template <class Pred>
void collect(const ui::Element& e, const Pred& pred, std::vector<const ui::Element*>& out) {
    // A parent is added before its children and siblings keep their order, so callers can index
    // the result by position on screen, as with bars[2] or labels[0]. The pointers lead into the
    // tree and copy nothing.
    if (pred(e)) out.push_back(&e);
    for (const auto& c : e.children) collect(c, pred, out);
}

// Every text under `e`, joined depth first.
std::string joined_text(const ui::Element& e) {
    std::string out = e.text();
    for (const auto& c : e.children) out += joined_text(c);
    return out;
}

// The element that holds a text child reading exactly `text` (the text itself when it has no
// parent): where the text's colour and size are set.
const ui::Element* holder_of(const ui::Element& e, std::string_view text) {
    // Each child is tested before its own subtree is searched, and the first match ends the walk.
    // If a text occurs twice, the colour checks see the first holder only.
    for (const auto& c : e.children) {
        if (c.has_text() && c.text() == text && c.children.empty()) return &e;
        if (const auto* f = holder_of(c, text)) return f;
    }
    return nullptr;
}

// Gives nothing both when the text is absent and when its holder sets no colour. Comparing the
// result with a real colour therefore also proves that the text was drawn.
std::optional<ui::Color> colour_of(const ui::Element& root, std::string_view text) {
    const ui::Element* h = holder_of(root, text);
    return h ? h->style.text.color : std::nullopt;
}

class VoiceUiTest : public ::testing::Test {
protected:
    StoreWorld w{kVoiceApp};
    // Read from the store of `w`, so it must stay declared after it: members are initialised in
    // the order of their declaration.
    VopTheme theme = renderer::page_theme(*w.store);

    // Returns the voice record kept under a key such as "node:vi", making it on first use. Merely
    // calling this creates an entry, so a test of the state without one has to draw first. The
    // reference leads to the store's own record, so a change shows at the next draw. After
    // reload_bundle the store is a new one and the record must be fetched again.
    VoiceUi& entry(const std::string& key) {
        if (auto it = w.store->text_fields().voice_ui().find(key);
            it != w.store->text_fields().voice_ui().end())
            return *it->second;
        auto record = std::make_shared<VoiceUi>();
        w.store->text_fields().keep_voice_record(key, record);
        return *record;
    }
    // Draws the shell around a plain box 24 px high in place of a real editor, so the tests see
    // the buttons, strip and vault without a native field. `submit` tells the shell whether to
    // offer the send button.
    Drawn shell(const VopJsonNode& node, bool submit = false) {
        return draw(voice_ui::render_voice_field_shell(
            node, *w.store, theme, ui::div().h(24).with_id("field"), submit, w.cx()));
    }
    Drawn shell_of(std::string_view json, bool submit = false) {
        return shell(render_tests::node(json), submit);
    }
    // The host records calls in order, and the tests compare the whole list, so an unexpected
    // extra call fails too. Clear it before a second part of the same test.
    const std::vector<Call>& calls() const { return w.host->calls; }
};

TEST(VoiceIcon, SvgTextKeepsItsAttributeOrderAndShortestNumbers) {
    // The whole text is compared, so a change of attribute order fails here. The width 2.2f must
    // read "2.2" and not the longer digits of the float's exact value, and a whole number such as
    // 2 is written without a decimal point.
    EXPECT_EQ(
        voice_ui::icon_svg("<path/>", 0x00ff00, 2.2f),
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" )"
        R"(fill="none" stroke="#00ff00" stroke-width="2.2" stroke-linecap="round" )"
        R"(stroke-linejoin="round"><path/></svg>)");
    EXPECT_NE(voice_ui::icon_svg("", 0xABCDEF, 2).find(R"(stroke="#abcdef" stroke-width="2" )"),
              std::string::npos);
    EXPECT_NE(voice_ui::icon_svg("", 0x000001, 2.4f).find(R"(stroke="#000001" stroke-width="2.4")"),
              std::string::npos);
    // Each body is drawn as an image of the asked size.
    for (std::string_view body :
         {voice_ui::icons::kVault, voice_ui::icons::kLive, voice_ui::icons::kMic,
          voice_ui::icons::kSend, voice_ui::icons::kCancel, voice_ui::icons::kConfirm}) {
        // The "?" is the text an icon falls back to when its body can't be drawn. An element
        // without text therefore shows that the body was accepted as a picture.
        auto d = draw(ui::div().child(voice_ui::icon(body, 0x112233, "?", 15, 2).with_id("i")));
        EXPECT_EQ(d.find("i")->bounds.width, 15);
        EXPECT_FALSE(d.find("i")->element->has_text()) << body << " fell back to its text";
    }
}

TEST(VoiceMix, HalvesRoundAwayFromZero) {
    // mix(A p, B q) per channel: 255 × 0.9 = 229.5 gives 230; 0x80 × 0.55 + 0x41 × 0.45 = 99.65.
    EXPECT_EQ(renderer::blend_rgb(0xFF0000, 0x000000, 0.9f), 0xE60000u);
    // The weight belongs to the first colour and the second gets the rest. Red at 1 - 0.1 must
    // thus give the same 230, or 0xE6, as red at 0.9 in the line above.
    EXPECT_EQ(renderer::blend_rgb(0x000000, 0xFF0000, 0.1f), 0xE60000u);
    EXPECT_EQ(renderer::blend_rgb(0x808080, 0x414141, 0.55f), 0x646464u);
    EXPECT_EQ(renderer::blend_rgb(0x0000FF, 0x000000, 0.14f), 0x000024u);  // 35.7
    // The channels are 50 and 51, so their middle, 50.5, goes up to 51, which is 0x33. Cutting off
    // the fraction would leave 0x32.
    EXPECT_EQ(renderer::blend_rgb(0x000032, 0x000033, 0.5f), 0x000033u);   // 50.5
}

TEST_F(VoiceUiTest, ADisabledActiveButtonKeepsItsLookAndTakesNoClick) {
    const auto target = VoiceTarget::input("vi");
    // The parent records the clicks that reach it, which tells a button that stops a click from
    // one that lets it pass.
    auto d = draw(ui::div()
                      .on_click([this](const ui::MouseEvent&, ui::EventContext&) {
                          w.host->calls.push_back({"parent", {}});
                      })
                      .child(voice_ui::vi_btn("b", target, VoiceAction{Code::Mic, {}},
                                              voice_ui::icons::kMic, true, true, theme, w.cx())));
    const auto b = d.find("b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->style->opacity, 0.5f);
    EXPECT_EQ(b->style->border_color.top, rgb(theme.accent));
    EXPECT_EQ(b->style->background, rgb(theme.accent_bg));
    EXPECT_EQ(b->bounds.width, 36);
    EXPECT_FALSE(b->element->handlers) << "no click and no hover";
    ui::dispatch_click(*d.surface, "b");
    // With no handlers on the button, the click goes on to the parent, and nothing is sent to the
    // voice host.
    EXPECT_EQ(calls(), (std::vector<Call>{{"parent", {}}}));

    // Enabled and idle: the border colour, and a click that stops at the button.
    w.host->calls.clear();
    auto e =
        draw(ui::div()
                 .on_click([this](const ui::MouseEvent&, ui::EventContext&) {
                     w.host->calls.push_back({"parent", {}});
                 })
                 .child(voice_ui::vi_btn("b", target, VoiceAction{Code::Live, {}},
                                         voice_ui::icons::kLive, false, false, theme, w.cx())));
    EXPECT_EQ(e.find("b")->style->border_color.top, rgb(theme.border));
    EXPECT_EQ(e.find("b")->style->background, rgb(theme.bg));
    // The hover style is a function that edits a style it is given. The test runs it on a copy, so
    // no pointer has to move and the drawn style stays as it was.
    ui::Style hovered = *e.find("b")->style;
    e.find("b")->element->handlers->hover_style(hovered);
    EXPECT_EQ(hovered.border_color.left, rgb(theme.accent));
    ui::dispatch_click(*e.surface, "b");
    // A voice call carries the target's key, the action code as decimal text and a clip id, which
    // is empty for actions on no clip. That "parent" is missing from the list shows that the click
    // stopped at the button.
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_voice", {"node:vi", "1", ""}}}));
}

// A voice-input has voice unless its prop is false or null, while an input has it only when the
// prop asks. Push mode or voiceLive false takes away the live button alone. Disabling, by prop or
// by state, dims live and mic but leaves submit as it is, since sending doesn't depend on the
// microphone.
TEST_F(VoiceUiTest, WhichShellButtonsShow) {
    struct Case {
        std::string node;
        bool submit;
        std::vector<std::string> shown;
        std::vector<std::string> disabled;
    };
    const std::vector<Case> cases = {
        {R"({"id":"n","type":"voice-input"})", false, {"live", "mic"}, {}},
        {R"({"id":"n","type":"voice-input","props":{"voice":false}})", true, {"submit"}, {}},
        {R"({"id":"n","type":"voice-input","props":{"voice":null}})", false, {}, {}},
        {R"({"id":"n","type":"input","props":{"voice":true,"voiceLive":false}})",
         false,
         {"mic"},
         {}},
        {R"({"id":"n","type":"input","props":{"voice":{"mode":"push"}}})", false, {"mic"}, {}},
        {R"({"id":"n","type":"input"})", false, {}, {}},
        {R"({"id":"n","type":"input","props":{"voice":"server","disabled":true}})",
         true,
         {"live", "mic", "submit"},
         {"live", "mic"}},
        {R"({"id":"n","type":"voice-input","state":{"disabled":true}})",
         false,
         {"live", "mic"},
         {"live", "mic"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        auto d = shell_of(c.node, c.submit);
        std::vector<std::string> shown, disabled;
        // The buttons are looked up in the order used by the expected lists, so both sides compare
        // as plain vectors. The vault button is looked up too, and must stay away because the
        // store holds no clips.
        for (std::string b : {"vault", "live", "mic", "submit"})
            if (auto f = d.find("vop-vi-" + b + "-n")) {
                shown.push_back(b);
                if (f->style->opacity == 0.5f) disabled.push_back(b);
            }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(disabled, c.disabled);
    }
}

TEST_F(VoiceUiTest, RecordingStripMeterAndTimer) {
    const auto node = render_tests::node(R"({"id":"vi","type":"voice-input"})");
    // The reference stays bound to the store's record, so each change below shows in the next
    // shell(). The variable hides the namespace of the same name only as a plain word: a name
    // before :: is looked up among namespaces and types, so ui::Element still works.
    VoiceUi& ui = entry("node:vi");
    ui.phase = voice::kPhaseListening;
    ui.levels = {0.2f, 1.0f};
    ui.elapsed_ms = 65'000;
    auto d = shell(node);
    EXPECT_EQ(d.find("vop-vi-mic-vi")->style->background, rgb(theme.accent_bg)) << "mic lit";
    EXPECT_EQ(joined_text(*d.find("vop-vi-confirm-vi")->element), "✓");
    EXPECT_EQ(joined_text(*d.find("vop-vi-cancel-vi")->element), "✕");
    // At full level the heights repeat a pattern of five, 14, 17, 20, 16 and 19, so the sixteenth
    // bar (index 15) is 14 again.
    std::vector<float> heights;
    for (std::size_t i = 0; i < 16; ++i) heights.push_back(voice_ui::field_meter_bar_height(i, 1));
    EXPECT_EQ(heights,
              (std::vector<float>{14, 17, 20, 16, 19, 14, 17, 20, 16, 19, 14, 17, 20, 16, 19, 14}));
    std::vector<const ui::Element*> bars;
    // The bars have no id and are recognised by their width of 3 px. Another element of that width
    // in the shell would upset the count.
    collect(
        d.surface->root(), [](const ui::Element& e) { return e.style.width == ui::Length::px(3); },
        bars);
    ASSERT_EQ(bars.size(), 16u);
    // Bars 2 and 0 stand at their full-level heights of 20 and 14, although the first of the two
    // stored levels is only 0.2.
    EXPECT_EQ(bars[2]->layout.size.height, 20);
    EXPECT_EQ(bars[0]->layout.size.height, 14);
    EXPECT_TRUE(render_tests::find_text(d.surface->root(), "1:05"));

    // 3,725,000 ms are 3,725 s, or 62 minutes and 5 seconds: the minutes run past 59 and never
    // turn into hours. While starting, the timer reads 0:00 even though 9 seconds are stored,
    // because recording has not begun.
    for (auto [ms, phase, text] : {std::tuple{3'725'000ull, voice::kPhaseListening, "62:05"},
                                   std::tuple{9'000ull, voice::kPhaseStarting, "0:00"}}) {
        ui.elapsed_ms = ms;
        ui.phase = phase;
        ui.levels.clear();
        auto e = shell(node);
        EXPECT_TRUE(render_tests::find_text(e.surface->root(), text)) << text;
        std::vector<const ui::Element*> flat;
        collect(
            e.surface->root(),
            [](const ui::Element& x) { return x.style.width == ui::Length::px(3); }, flat);
        // Without levels the bars lie flat at 4 px, with no trace of the pattern of five.
        for (const auto* bar : flat) EXPECT_EQ(bar->layout.size.height, 4);
    }
    // In these phases no recording is left to confirm, so the button goes and the mic returns to
    // its idle look, although the record and its elapsed time remain.
    for (auto phase : {voice::kPhaseFinishing, voice::kPhaseTranscribing, voice::kPhaseIdle}) {
        ui.phase = phase;
        auto e = shell(node);
        EXPECT_FALSE(e.has("vop-vi-confirm-vi"));
        EXPECT_EQ(e.find("vop-vi-mic-vi")->style->background, rgb(theme.bg)) << "not active";
    }
}

TEST_F(VoiceUiTest, VaultRowsListEveryInputsClipsOnceNewestFirst) {
    // The row labels show local time, so the zone is fixed before anything is drawn. Tokyo is nine
    // hours ahead of UTC the whole year, which makes midnight UTC read 9:00:00 AM.
    test_support::ScopedEnv tz("TZ", "Asia/Tokyo");
    auto clip = [](std::string id, std::uint64_t at, std::string transcript = "") {
        voice::ClipMeta m;
        m.id = std::move(id);
        m.created_at = at;
        m.transcript = std::move(transcript);
        return m;
    };
    const auto morning = clip("a", 1704071107000);  // 10:05:07 JST
    const auto early = clip("b", 1704067200000);    // 09:00:00 JST
    const auto said = clip("c", 1704060000000, "said it");
    const auto chat = clip("d", 1704090000000);
    // The older clip is stored first, so the expected order can only come from sorting. Clip "a"
    // is in the lists of both fields and must count once, which makes three clips: a, b and c. The
    // chat clip "d" is the newest of the four and would top the list if chat records were gathered
    // too.
    entry("node:vi").vault = {early, morning};
    entry("node:title").vault = {morning, said};
    entry("chat:x:y").vault = {chat};
    entry("node:vi").vault_open = true;
    auto d = shell(render_tests::node(R"({"id":"vi","type":"voice-input"})"));
    EXPECT_EQ(d.find("vop-vi-vault-vi")->element->children.size(), 1u);
    EXPECT_TRUE(render_tests::find_text(d.surface->root(), "3")) << "the badge counts 3 clips";
    // A clip without a transcript offers to run the recognition again, while one that has its text
    // offers to insert it.
    EXPECT_EQ(joined_text(*d.find("vop-vi-vault-act-vi-a")->element), "Retry STT");
    EXPECT_EQ(joined_text(*d.find("vop-vi-vault-act-vi-c")->element), "Insert");
    EXPECT_FALSE(d.has("vop-vi-vault-act-vi-d")) << "chat clips are no field's";
    std::vector<const ui::Element*> labels;
    // The row of clip "c" shows its transcript in place of a time, so three rows give only two
    // labels that begin with "Clip".
    collect(
        d.surface->root(),
        [](const ui::Element& e) { return e.has_text() && e.text().starts_with("Clip"); }, labels);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0]->text(), "Clip 10:05:07 AM");
    EXPECT_EQ(labels[1]->text(), "Clip 9:00:00 AM");
    // The largest 64-bit value is no time that can be shown, so the label keeps its prefix and
    // leaves the time out.
    EXPECT_EQ(voice_ui::vault_row_label("", std::uint64_t(-1)), "Clip ");
    // This is noon UTC, so 21:00 in Tokyo: the clock has twelve hours and the hour gets no leading
    // zero.
    EXPECT_EQ(voice_ui::vault_row_label("", 1704110400000), "Clip 9:00:00 PM");

    // Only the action on a row names its clip, here "b". Clearing the list and toggling it concern
    // the whole field and send an empty id.
    ui::dispatch_click(*d.surface, "vop-vi-vault-act-vi-b");
    ui::dispatch_click(*d.surface, "vop-vi-vault-clear-vi");
    ui::dispatch_click(*d.surface, "vop-vi-vault-vi");
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_voice", {"node:vi", "7", "b"}},
                                          {"vop_voice", {"node:vi", "8", ""}},
                                          {"vop_voice", {"node:vi", "6", ""}}}));

    // Open with an empty list: neither button nor list.
    w.reload_bundle([](VopAppBundle&) {});  // a fresh store: no voice records
    // The open flag alone shows nothing: with no clips in any field, the list and the button that
    // would close it both stay away.
    entry("node:vi").vault_open = true;
    auto e = shell(render_tests::node(R"({"id":"vi","type":"voice-input"})"));
    EXPECT_FALSE(e.has("vop-vi-vault-vi"));
    EXPECT_FALSE(e.has("vop-vi-vault-clear-vi"));
}

TEST_F(VoiceUiTest, StatusLineColoursAndCardBorder) {
    const auto node = render_tests::node(R"({"id":"vi","type":"voice-input"})");
    // The same text is drawn as an error and as plain news, so only the flag can account for the
    // change of colour.
    for (auto [error, colour] : {std::pair{true, theme.danger}, {false, theme.text_muted}}) {
        entry("node:vi").status = voice::VoiceStatus{"Retry failed", error};
        auto d = shell(node);
        EXPECT_EQ(colour_of(d.surface->root(), "Retry failed"), rgb(colour));
    }
    // The card's style is set while the element is built, so it is read straight from the result
    // without a layout.
    const ui::Element card =
        voice_ui::render_voice_field_shell(node, *w.store, theme, ui::div(), false, w.cx());
    EXPECT_EQ(card.style.border_color.top, rgb(theme.border));
    EXPECT_EQ(card.style.radius.top_left, theme.radius_md);
    // Starting already counts as active, so the border takes the accent colour before a first
    // sound is recorded.
    entry("node:vi").phase = voice::kPhaseStarting;
    EXPECT_EQ(voice_ui::render_voice_field_shell(node, *w.store, theme, ui::div(), false, w.cx())
                  .style.border_color.top,
              rgb(theme.accent));
    // A multi-line field aligns the buttons to its bottom.
    const ui::Element multi = voice_ui::render_voice_field_shell(
        render_tests::node(R"({"id":"m","type":"input","props":{"voice":true,"multiline":true}})"),
        *w.store, theme, ui::div(), false, w.cx());
    EXPECT_EQ(multi.children[0].style.align_items, ui::Align::End);
}

// With an editor attached the line is a native field, and the text area wins when both kinds are
// there. Without one, or with showTranscript false, it is read-only text: the value if there is
// one, else the placeholder, else "Tap mic to dictate". The number 7 is not taken as a value, and
// an empty value in the state hides the prop "late" instead of falling back to it.
TEST_F(VoiceUiTest, VoiceInputLines) {
    struct Case {
        std::string node;
        std::string placeholder;
        bool line_editor, text_area;
        std::optional<std::string> line;  // the read-only line's text, none for an editor
        bool muted;
        std::string editor;  // the native slot's kind: "line", "area" or ""
    };
    const std::vector<Case> cases = {
        {R"({"id":"vi","type":"voice-input"})", "", false, false, "Tap mic to dictate", true, ""},
        {R"({"id":"vi","type":"voice-input"})", "Say it", false, false, "Say it", true, ""},
        {R"({"id":"vi","type":"voice-input","props":{"showTranscript":false},"state":{"value":"kept"}})",
         "", true, false, "kept", false, ""},
        {R"({"id":"vi","type":"voice-input"})", "", true, true, std::nullopt, false, "area"},
        {R"({"id":"vi","type":"voice-input"})", "", true, false, std::nullopt, false, "line"},
        {R"({"id":"vi","type":"voice-input","props":{"value":7}})", "Say it", false, false,
         "Say it", true, ""},
        {R"({"id":"vi","type":"voice-input","state":{"value":""},"props":{"value":"late"}})", "",
         false, false, "Tap mic to dictate", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node + " / " + c.placeholder);
        // The cases share one store, so editors attached for one would otherwise still be there in
        // the next.
        w.store->text_fields().release_inputs();
        if (c.line_editor)
            w.store->text_fields().attach_input(
                "vi", false,
                std::make_shared<ui::NativeEditor>(ui::NativeKind::LineEditor, nullptr));
        if (c.text_area)
            w.store->text_fields().attach_input(
                "vi", true, std::make_shared<ui::NativeEditor>(ui::NativeKind::TextArea, nullptr));
        auto d = draw(voice_ui::render_voice_input(render_tests::node(c.node), *w.store, theme, "",
                                                   c.placeholder, w.cx()));
        std::vector<const ui::Element*> natives;
        collect(
            d.surface->root(), [](const ui::Element& e) { return e.native().has_value(); }, natives);
        if (c.line) {
            // The colour tells a value from a hint: a placeholder is muted, while a real value has
            // the text colour.
            EXPECT_EQ(colour_of(d.surface->root(), *c.line),
                      rgb(c.muted ? theme.text_muted : theme.text));
            EXPECT_TRUE(natives.empty());
        } else {
            ASSERT_EQ(natives.size(), 1u);
            EXPECT_EQ(natives[0]->native()->kind,
                      c.editor == "area" ? ui::NativeKind::TextArea : ui::NativeKind::LineEditor);
        }
    }
    // Muted placeholder, text-coloured value; a label line above the card; send only with an event.
    w.store->text_fields().release_inputs();
    auto placeholder = voice_ui::render_voice_input(
        render_tests::node(R"({"id":"vi","type":"voice-input","events":{"send":{"set":{"a":1}}}})"),
        *w.store, theme, "Notes", "", w.cx());
    auto p = draw(std::move(placeholder));
    EXPECT_EQ(colour_of(p.surface->root(), "Tap mic to dictate"), rgb(theme.text_muted));
    EXPECT_TRUE(render_tests::find_text(p.surface->root(), "Notes"));
    EXPECT_TRUE(p.has("vop-vi-submit-vi"));
    // The node drawn next carries no value of its own, so "typed" can only come from the state
    // kept in the store under its id.
    w.store->node_states().apply_state_write("vi", "value", "typed");
    auto v =
        draw(voice_ui::render_voice_input(render_tests::node(R"({"id":"vi","type":"voice-input"})"),
                                          *w.store, theme, "", "", w.cx()));
    EXPECT_EQ(colour_of(v.surface->root(), "typed"), rgb(theme.text));
    EXPECT_FALSE(v.has("vop-vi-submit-vi"));
    EXPECT_EQ(v.surface->root().children.size(), 1u) << "no label line";
}

TEST_F(VoiceUiTest, OnlyTheSubmitButtonLetsTheClickBubble) {
    auto d = draw(ui::div()
                      .on_click([this](const ui::MouseEvent&, ui::EventContext&) {
                          w.host->calls.push_back({"card", {}});
                      })
                      .child(voice_ui::render_voice_input(
                          render_tests::node(R"({"id":"vi","type":"voice-input",
                              "events":{"submit":{"set":{"a":1}}}})"),
                          *w.store, theme, "", "", w.cx())));
    // The phase changes after the first surface is built and before the second. So `d` keeps its
    // idle buttons, mic and live, while `running` shows cancel and confirm. Setting it earlier
    // would give both surfaces the recording strip.
    entry("node:vi").phase = voice::kPhaseListening;
    auto running = draw(ui::div()
                            .on_click([this](const ui::MouseEvent&, ui::EventContext&) {
                                w.host->calls.push_back({"card", {}});
                            })
                            .child(voice_ui::render_voice_input(
                                render_tests::node(R"({"id":"vi","type":"voice-input"})"), *w.store,
                                theme, "", "", w.cx())));
    for (std::string id : {"vop-vi-mic-vi", "vop-vi-live-vi"}) ui::dispatch_click(*d.surface, id);
    for (std::string id : {"vop-vi-cancel-vi", "vop-vi-confirm-vi"})
        ui::dispatch_click(*running.surface, id);
    ui::dispatch_click(*d.surface, "vop-vi-submit-vi");
    // The card is clicked through once in five clicks, and its record comes last: the submit
    // button makes its own call first, then the click rises to the card.
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_voice", {"node:vi", "0", ""}},
                                          {"vop_voice", {"node:vi", "1", ""}},
                                          {"vop_voice", {"node:vi", "2", ""}},
                                          {"vop_voice", {"node:vi", "3", ""}},
                                          {"vop_voice", {"node:vi", "5", ""}},
                                          {"card", {}}}));
}

TEST_F(VoiceUiTest, TheVoiceInputTypeIsRegisteredWithResolvedLabels) {
    // The node below is drawn through the general dispatch by type, which relies on the registered
    // renderers. The other tests call the voice functions directly and can do without this.
    app_modules::register_all_renderers();
    const auto node = render_tests::node(
        R"({"id":"vi","type":"voice-input","props":{"label":"Hi ${$state.who}","placeholder":"Talk"}})");
    // The label's expression is filled from this scope, so "who" turns it into "Hi Ann". The store
    // holds no such value.
    core::JsonObject scope;
    scope.insert_or_assign("who", "Ann");
    auto d = draw(renderer::render_vop_node_with_ctx(node, *w.store, theme, scope, {}, w.cx()));
    EXPECT_TRUE(render_tests::find_text(d.surface->root(), "Hi Ann"));
    EXPECT_TRUE(render_tests::find_text(d.surface->root(), "Talk"));
    EXPECT_TRUE(d.has("vop-vi-mic-vi"));
}

// ---- chat ----

class ChatVoiceTest : public VoiceUiTest {
protected:
    // The key of this target is "chat:s1:general", as the recorded calls show. The ids of the mic
    // buttons and the bar end in "s1" alone, while those of the notices hold the whole key.
    const VoiceTarget target = VoiceTarget::chat("s1", "general", false);
    VoiceUi& ui() { return entry(target.key()); }
    // Gives nothing when voice is off, which is different from an empty row. A null `props` stands
    // for a chat node without props.
    std::optional<Drawn> mic(const core::JsonObject* props) {
        auto e = voice_ui::render_chat_mic_buttons(target, *w.store, theme, props, w.cx());
        if (!e) return std::nullopt;
        return draw(std::move(*e));
    }
    std::optional<Drawn> bar() {
        auto e = voice_ui::render_chat_voice_bar(target, *w.store, theme, w.cx());
        if (!e) return std::nullopt;
        return draw(std::move(*e));
    }
    // Takes the weight in the middle, unlike blend_rgb, so a call reads as "86% of surface, the
    // rest success".
    std::uint32_t mix(std::uint32_t a, float p, std::uint32_t b) {
        return renderer::blend_rgb(a, b, p);
    }
};

// Voice is on by default in a chat. It goes for false, "off", "browser", enabled false or a
// browser engine under features, while other texts, such as "anything", leave it on. Push mode and
// voiceLive false remove the live button only. A features value that is no object is passed over.
TEST_F(ChatVoiceTest, MicButtonsFollowTheVoiceSwitches) {
    struct Case {
        std::optional<std::string> props;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {"live", "mic"}},
        {R"({"voice":"off"})", {}},
        {R"({"voice":"browser"})", {}},
        {R"({"voice":false})", {}},
        {R"({"voice":{"enabled":false}})", {}},
        {R"({"features":{"voice":{"engine":"browser"}}})", {}},
        {R"({"voice":true})", {"live", "mic"}},
        {R"({"voice":"anything"})", {"live", "mic"}},
        {R"({"voice":{"mode":"push"}})", {"mic"}},
        {R"({"voiceLive":false})", {"mic"}},
        {R"({"features":"none"})", {"live", "mic"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props.value_or("no props"));
        core::JsonObject props;
        if (c.props) props = render_tests::json(*c.props).as_object();
        auto d = mic(c.props ? &props : nullptr);
        std::vector<std::string> shown;
        if (d) {
            if (d->has("vop-cb-voice-live-s1")) shown.push_back("live");
            if (d->has("vop-cb-mic-s1")) shown.push_back("mic");
        }
        EXPECT_EQ(shown, c.shown);
    }
}

// Phases 1 to 3 are active and turn the mic to the danger colour; phase 4 looks idle again, even
// for a live session. A refused permission dims and strikes the mic only while nothing is active.
// The live button is tinted only when the session is both active and live.
TEST_F(ChatVoiceTest, MicStateTable) {
    struct Case {
        const char* name;
        std::uint8_t phase;
        bool live, denied;
        std::uint32_t mic_bg, live_bg;
        float opacity;
        bool strike, mic_hover;
    };
    const std::vector<Case> cases = {
        {"idle", 0, false, false, theme.surface, theme.surface, 1, false, true},
        {"denied", 0, false, true, theme.surface, theme.surface, 0.55f, true, false},
        {"active", 2, false, false, theme.danger, theme.surface, 1, false, false},
        {"active live", 3, true, false, theme.danger, mix(theme.surface, 0.86f, theme.success), 1,
         false, false},
        {"transcribing looks idle", 4, true, false, theme.surface, theme.surface, 1, false, true},
        {"denied while active", 1, false, true, theme.danger, theme.surface, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui().phase = c.phase;
        ui().live = c.live;
        ui().permission_denied = c.denied;
        auto d = mic(nullptr);
        ASSERT_TRUE(d);
        const auto m = d->find("vop-cb-mic-s1");
        EXPECT_EQ(m->style->background, rgb(c.mic_bg));
        EXPECT_EQ(d->find("vop-cb-voice-live-s1")->style->background, rgb(c.live_bg));
        EXPECT_EQ(m->style->opacity, c.opacity);
        EXPECT_EQ(bool(m->element->handlers->hover_style), c.mic_hover);
        // The strike is a second child laid over the icon, 1.5 px high. Checking its position and
        // height keeps another kind of second child from passing for it.
        const bool strike = m->element->children.size() == 2 &&
                            m->element->children[1].style.position == ui::Position::Absolute &&
                            m->element->children[1].style.height == ui::Length::px(1.5f);
        EXPECT_EQ(strike, c.strike);
        // The live button has the same hover colour in each case, including the one where it is
        // tinted, so the expectation is mixed from the surface and not from the button's current
        // background.
        ui::Style hovered = *d->find("vop-cb-voice-live-s1")->style;
        d->find("vop-cb-voice-live-s1")->element->handlers->hover_style(hovered);
        EXPECT_EQ(hovered.background, rgb(mix(theme.surface, 0.91f, theme.text)));
    }
    // The record still holds the last case, with permission refused and phase 1, and the mic sends
    // its action all the same. The drawn surface is a temporary that lives until the end of this
    // statement, long enough for the click.
    ui::dispatch_click(*mic(nullptr)->surface, "vop-cb-mic-s1");
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_voice", {"chat:s1:general", "0", ""}}}));
}

// The dot is muted while transcribing, whatever the other flags say. Before that, nearing the
// limit turns it to danger, a live session to success, and otherwise it has the accent colour. The
// text beside it follows the limit alone, so in the fourth case it is in the danger colour next to
// a muted dot.
TEST_F(ChatVoiceTest, BarTextsMeterAndButtons) {
    EXPECT_FALSE(bar()) << "no entry";
    ui().phase = voice::kPhaseIdle;
    EXPECT_FALSE(bar()) << "phase 0";

    struct Case {
        std::uint8_t phase;
        bool live, send_pending, near_limit;
        const char* en;
        const char* zh;
        std::uint32_t dot;
    };
    const std::vector<Case> cases = {
        {3, false, false, false, "Finishing…", "收尾中…", theme.accent},
        {3, false, false, true, "Finishing…", "收尾中…", theme.danger},
        {4, false, true, false, "Transcribing to send…", "正在转写并发送…", theme.text_muted},
        {4, true, false, true, "Transcribing…", "正在转写…", theme.text_muted},
        {2, true, false, false, "Live listening", "实时监听中", theme.success},
        {1, false, false, false, "Listening", "正在聆听", theme.accent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.en);
        ui().phase = c.phase;
        ui().live = c.live;
        ui().send_pending = c.send_pending;
        ui().near_limit = c.near_limit;
        ui().levels.clear();
        // An empty locale gives the Chinese text, so English has to be asked for.
        for (auto [locale, text] : {std::pair{"en-GB", c.en}, {"zh-CN", c.zh}, {"", c.zh}}) {
            w.store->page_session().set_locale(locale);
            auto d = bar();
            ASSERT_TRUE(d);
            EXPECT_TRUE(render_tests::find_text(d->surface->root(), text)) << locale;
        }
        auto d = bar();
        const ui::Element& status = d->find("vop-cb-voice-bar-s1")->element->children[0];
        EXPECT_EQ(status.children[0].style.background, rgb(c.dot));
        EXPECT_EQ(status.children[1].style.text.color,
                  rgb(c.near_limit ? theme.danger : theme.text));
        const ui::Element& meter = d->find("vop-cb-voice-bar-s1")->element->children[1];
        ASSERT_EQ(meter.children.size(), 32u) << "empty levels draw 32 bars";
        const std::uint32_t dim = mix(theme.surface, 0.58f, theme.text_muted);
        for (const auto& b : meter.children) {
            // A bar is (level × 0.84 + 0.16) × 28 px high. Silence thus still shows 0.16 × 28 =
            // 4.48 px, and a full level gives exactly 28.
            EXPECT_FLOAT_EQ(b.layout.size.height, 4.48f);
            EXPECT_EQ(b.style.background, rgb(dim));
        }
        // Once transcribing, there is no recording left to confirm or to send at once. Sending is
        // also off while an earlier request to send is pending. Cancel stays possible throughout.
        const bool confirm = c.phase != 4, send = c.phase != 4 && !c.send_pending;
        for (auto [id, enabled] : {std::pair{"vop-cb-voice-cancel-s1", true},
                                   {"vop-cb-voice-confirm-s1", confirm},
                                   {"vop-cb-voice-instant-s1", send}}) {
            const auto b = d->find(id);
            ASSERT_TRUE(b) << id;
            EXPECT_EQ(b->style->opacity, enabled ? 1.f : 0.48f) << id;
            EXPECT_EQ(bool(b->element->handlers), enabled) << id;
        }
    }

    // Live levels: 40 values draw their first 32; a full level is 28 high in the text colour.
    ui().phase = voice::kPhaseListening;
    // The loud value at index 39 lies beyond the 32 bars and must not be drawn.
    ui().levels.assign(40, 0.05f);
    ui().levels[0] = 1.0f;
    ui().levels[1] = 0.5f;
    ui().levels[39] = 1.0f;
    auto d = bar();
    const ui::Element& meter = d->find("vop-cb-voice-bar-s1")->element->children[1];
    ASSERT_EQ(meter.children.size(), 32u);
    EXPECT_FLOAT_EQ(meter.children[0].style.height.value, 28.f);
    EXPECT_EQ(meter.children[0].style.background, rgb(theme.text));
    // 0.5 gives 0.58 × 28 = 16.24 px, and 0.05 gives 0.202 × 28 = 5.656 px.
    EXPECT_FLOAT_EQ(meter.children[1].style.height.value, (0.5f * 0.84f + 0.16f) * 28.f);
    EXPECT_FLOAT_EQ(meter.children[2].style.height.value, (0.05f * 0.84f + 0.16f) * 28.f);
    EXPECT_EQ(meter.children[2].style.background, rgb(mix(theme.surface, 0.58f, theme.text_muted)));

    // Unlike the field's strip, the chat timer pads the minutes to two digits. Parts of a second
    // are cut off, so 999 ms is still 00:00.
    for (auto [ms, text] :
         {std::pair{3'725'000ull, "62:05"}, {5'000ull, "00:05"}, {999ull, "00:00"}})
        EXPECT_EQ(voice_ui::chat_timer_text(ms), text);

    // The record is listening with no send pending, left so by the last case, so all three buttons
    // are enabled and each click is recorded.
    ui::dispatch_click(*d->surface, "vop-cb-voice-cancel-s1");
    ui::dispatch_click(*d->surface, "vop-cb-voice-confirm-s1");
    ui::dispatch_click(*d->surface, "vop-cb-voice-instant-s1");
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_voice", {"chat:s1:general", "2", ""}},
                                          {"vop_voice", {"chat:s1:general", "3", ""}},
                                          {"vop_voice", {"chat:s1:general", "4", ""}}}));
}

TEST_F(ChatVoiceTest, NoticesCutTheirMessageAndGoAfterSixSeconds) {
    // The notice's age is measured on the executor's clock, which moves here only by advance(), so
    // no real waiting is needed. The executor lives on this test's stack and is installed by
    // pointer, so it has to be taken out again before the test returns.
    ui::ManualExecutor executor;
    ui::Executor::install(&executor);
    const VoiceTarget lobby = VoiceTarget::chat("lobby", "main", false);
    auto notices = [&] {
        return voice_ui::render_chat_voice_notices(lobby, *w.store, theme, w.cx());
    };
    EXPECT_FALSE(notices()) << "no entry";
    VoiceUi& e = entry(lobby.key());
    // The entry now exists, but without a status or a failure there is nothing to tell.
    EXPECT_FALSE(notices()) << "nothing due";

    executor.advance(std::chrono::seconds(10));
    e.status = voice::VoiceStatus{"No speech detected", true};
    // The notice is two seconds old at first. Four more seconds make exactly six, and at that age
    // it is already gone.
    e.notice_at = executor.now() - std::chrono::seconds(2);
    auto shown = notices();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->children.size(), 1u);
    EXPECT_EQ(shown->children[0].style.background, rgb(mix(theme.surface, 0.9f, theme.danger)));
    executor.advance(std::chrono::seconds(4));
    EXPECT_FALSE(notices()) << "six seconds after the notice";

    // The message is cut to 120 characters after the title and separator, which don't count
    // towards the limit. The clock still stands past the six seconds, so these notices also show
    // that failures don't expire as a status does.
    const std::string long_message(300, 'x');
    e.failures = {{"clip-1", long_message}, {"clip-2", "second"}};
    // "EN" counts as English, so case doesn't matter, but a lone "e" is not enough and gets the
    // Chinese text, as an empty locale does. The separator changes with the language: the Chinese
    // one is a full-width colon without a space.
    for (auto [locale, title, sep] : {std::tuple{"en-US", "Transcription failed", ": "},
                                      {"EN", "Transcription failed", ": "},
                                      {"zh-CN", "语音转写失败", "："},
                                      {"e", "语音转写失败", "："},
                                      {"", "语音转写失败", "："}}) {
        SCOPED_TRACE(locale);
        w.store->page_session().set_locale(locale);
        auto d = draw(std::move(*notices()));
        EXPECT_TRUE(render_tests::find_text(d.surface->root(),
                                            std::string(title) + sep + std::string(120, 'x')));
        EXPECT_TRUE(d.has("vop-cb-voice-retry-chat:lobby:main"));
        EXPECT_TRUE(d.has("vop-cb-voice-discard-chat:lobby:main"));
    }
    // With no message the title stands alone, without the separator that would otherwise end it.
    e.failures = {{"clip-2", ""}};
    w.store->page_session().set_locale("en");
    auto d = draw(std::move(*notices()));
    EXPECT_TRUE(render_tests::find_text(d.surface->root(), "Transcription failed"));
    const auto retry = d.find("vop-cb-voice-retry-chat:lobby:main");
    EXPECT_EQ(joined_text(*retry->element), "Retry");
    EXPECT_EQ(retry->style->text.weight, 600);
    EXPECT_EQ(retry->style->text.color, rgb(theme.accent));
    EXPECT_EQ(d.find("vop-cb-voice-discard-chat:lobby:main")->style->text.color,
              rgb(theme.text_muted));
    ui::dispatch_click(*d.surface, "vop-cb-voice-retry-chat:lobby:main");
    ui::dispatch_click(*d.surface, "vop-cb-voice-discard-chat:lobby:main");
    // Retry names the failed clip, whereas discard sends an empty id.
    EXPECT_EQ(calls(), (std::vector<Call>{{"vop_voice", {"chat:lobby:main", "7", "clip-2"}},
                                          {"vop_voice", {"chat:lobby:main", "8", ""}}}));
    ui::Executor::install(nullptr);
}

}  // namespace
