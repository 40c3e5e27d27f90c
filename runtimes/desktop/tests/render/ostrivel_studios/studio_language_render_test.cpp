// Each photo studio on a Chinese page over the trip fixture: every text it draws, and the back
// label, title and subtitle every drill it offers writes for the library's banner, hold no Latin
// word but the photos' own (places, cameras, lenses, dates) and the acronyms both languages use.

#include <gtest/gtest.h>

#include <set>

#include "map_studio_fixture.hpp"
#include "render/ostrivel_studios/editorial_story_modal.hpp"
#include "render/ostrivel_studios/home_base.hpp"
#include "render/ostrivel_studios/photo_story.hpp"
#include "render/ostrivel_studios/time_capsule.hpp"

namespace studio_tests {
namespace {

// Runs of two or more ASCII letters.
std::vector<std::string> latin_words(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (const char c : std::string(text) + ' ') {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            word += c;
            continue;
        }
        if (word.size() >= 2) out.push_back(word);
        word.clear();
    }
    return out;
}

void collect_words(const core::JsonValue& value, std::set<std::string, std::less<>>& out) {
    if (const auto* s = value.if_string())
        for (auto& w : latin_words(*s)) out.insert(std::move(w));
    if (const auto* a = value.if_array())
        for (const auto& v : *a) collect_words(v, out);
    if (const auto* o = value.if_object())
        for (const auto& [key, v] : *o) collect_words(v, out);
}

class StudioLanguage : public MapStudio {
protected:
    // Acronyms, product names and the impression's device path read the same in both languages;
    // an album's title stays English in every language, as the story it opens is keyed on it.
    std::set<std::string, std::less<>> allowed{"GPS",   "EXIF",      "HOX",     "OCR",
                                               "AI",    "OSTRIVEL",  "dev",     "ai",
                                               "Field", "Monograph", "Vaultrin"};

    void SetUp() override {
        MapStudio::SetUp();
        trip();
        w.store->page_session().set_locale("zh");
        collect_words(read_fixture("photo_space/views/trip/photos.json"), allowed);
        for (auto& word : latin_words(ostrivel_studios::home_base::kLabel))
            allowed.insert(std::move(word));
    }

    // The English words of a text: its Latin words that are neither the photos' nor allowed.
    std::string english_in(std::string_view text) const {
        std::string out;
        for (const auto& word : latin_words(text))
            if (!allowed.contains(word)) out += (out.empty() ? "" : " ") + word;
        return out;
    }

    void expect_no_english(const ui::Element& e) {
        // The machine-readable zone of the passport is a code, in every language, and a tag
        // chip is the search it runs.
        if (e.has_text() && !e.text().starts_with("P<") && !e.text().starts_with("#")) {
            EXPECT_EQ(english_in(e.text()), "") << e.id << ": " << e.text();
        }
        for (const auto& c : e.children) expect_no_english(c);
    }

    // Clicks every element with an id and checks the texts the drills among them write.
    void expect_drills_in_chinese(const ui::Element& root) {
        std::vector<std::string> ids;
        for (const auto& id : all_ids(root))
            if (!id.empty()) ids.push_back(id);
        std::size_t drills = 0;
        for (const auto& id : ids) {
            w.host->dispatched_steps.clear();
            click(id);
            for (const auto& steps : w.host->dispatched_steps) {
                const core::JsonValue parsed = json(steps);
                const auto* state = parsed.as_array().at(0).find("set")->find("state");
                for (std::string_view key : {"drillLabel", "drillTitle", "drillSubtitle"})
                    if (const auto* text = state->find(key)) {
                        ++drills;
                        EXPECT_EQ(english_in(text->as_string()), "")
                            << id << " " << key << ": " << text->as_string();
                    }
            }
        }
        last_drills = drills;
    }
    std::size_t last_drills = 0;
};

TEST_F(StudioLanguage, EveryStudioAndItsDrillsSpeakThePageLanguage) {
    struct Case {
        std::string node;
        bool drills;  // whether the studio offers drills into the library
    };
    for (const auto& c : std::vector<Case>{
             {R"({"id":"s","type":"map","props":{"variant":"time-capsule"}})", true},
             {R"({"id":"s","type":"map","props":{"variant":"places-hero"}})", true},
             {R"({"id":"s","type":"map","props":{"variant":"camera-forensics"}})", true},
             {R"({"id":"s","type":"map","props":{"variant":"flighty-passport"}})", true},
             {R"({"id":"s","type":"map","props":{"variant":"privacy-guardrails"}})", false},
             {R"({"id":"s","type":"map","props":{"variant":"geo-footprint","lat":"35.66",)"
              R"("lng":"139.70","city":"Tokyo","country":"Japan","date":"2023-05-01"}})",
              false},
             // No place of its own: the focus is named by the studio.
             {R"({"id":"s","type":"map","props":{"variant":"geo-footprint","lat":"35.66",)"
              R"("lng":"139.70"}})",
              false},
             {R"({"id":"s","type":"photo-story","props":{"variant":"people-social-hub"}})", true},
             {R"({"id":"s","type":"photo-story","props":{"mode":"editorial"}})", false},
             // The impression panel with every mark set: tags, safe-share pill and plaque card.
             {R"({"id":"s","type":"map","props":{"variant":"local-ai-impression",)"
              R"("targetPath":"/p/1","city":"Tokyo","country":"Japan","camera":"Fujifilm X100V",)"
              R"("lens":"23mm f/2","date":"2023-05-01"}})",
              false},
         }) {
        SCOPED_TRACE(c.node);
        for (std::string_view mark : {"__ai_analyzed_path", "__safe_share_path",
                                      "__plaque_scanned_path", "__binder_added_path"})
            override_prop("s", std::string(mark), R"("/p/1")");
        const VopJsonNode& n = keep(c.node);
        const ui::Element& root =
            lay(n.type == "map" ? *studio(n)
                                : ostrivel_studios::render_photo_story_view(n, *w.store, theme,
                                                                            w.cx(), nullptr));
        ASSERT_FALSE(all_ids(root).empty());
        expect_no_english(root);
        expect_drills_in_chinese(root);
        if (c.drills) { EXPECT_GT(last_drills, 0u); }
    }
}

TEST_F(StudioLanguage, TheEditorialStorySpeaksThePageLanguageWithAndWithoutSafeShare) {
    for (const bool safe : {false, true}) {
        SCOPED_TRACE(safe);
        const auto state = json(std::string(R"({"__editorial_story_open":true,)") +
                                R"("__editorial_story_safeshare":)" + (safe ? "true" : "false") +
                                R"(,"__editorial_story_light":)" + (safe ? "true" : "false") + "}")
                               .as_object();
        auto modal =
            ostrivel_studios::render_editorial_story_modal("shell", *w.store, theme, state, w.cx());
        ASSERT_TRUE(modal);
        const ui::Element& root = lay(std::move(*modal));
        expect_no_english(root);
        EXPECT_NE(render_tests::find_text(root, safe ? "精选视觉故事（安全分享版）" : "视觉手记"),
                  nullptr);
    }
}

TEST_F(StudioLanguage, MemoriesCardsComposeTheirLinesInChinese) {
    const auto cards = ostrivel_studios::build_time_capsule_cards(
        ostrivel_studios::load_photo_corpus(*w.store), "zh");
    const auto english = ostrivel_studios::build_time_capsule_cards(
        ostrivel_studios::load_photo_corpus(*w.store));
    ASSERT_EQ(cards.size(), 4u);
    ASSERT_EQ(english.size(), 4u);
    // Tags, titles and lines in Chinese around the same places and dates; the drill keys stay.
    struct Row {
        std::string tag, title, detail;
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(english[i].tag);
        EXPECT_EQ(cards[i].drill_kind, english[i].drill_kind);
        EXPECT_EQ(cards[i].drill_value, english[i].drill_value);
        EXPECT_EQ(cards[i].thumb_urls, english[i].thumb_urls);
    }
    EXPECT_TRUE(english[0].tag.starts_with("CALENDAR ANNIVERSARY · "));
    EXPECT_EQ(cards[0].tag, "周年纪念日 · " + english[0].tag.substr(english[0].tag.rfind(' ') + 1));
    EXPECT_EQ(english[1].tag, "SEASONAL CAPSULE · MAY");
    EXPECT_EQ(cards[1].tag, "季节胶囊 · 五月");
    EXPECT_EQ(english[1].title, "May Archive");
    EXPECT_EQ(cards[1].title, "五月存档");
    EXPECT_EQ(cards[2].tag, "今昔 · 重访纪事");
    EXPECT_EQ(cards[2].title, english[2].title) << "a place and its years read the same";
    EXPECT_TRUE(cards[3].tag.starts_with("多机位日 · "));
}

}  // namespace
}  // namespace studio_tests
