// Fontconfig's matches made ahead answer the same questions later, as fontconfig would have.

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "ui/text/font_matches.hpp"

namespace {

// A pattern as Qt's font engines ask with: a family, the face's file and index, a pixel size no
// short decimal writes exactly, then the configuration's substitutions and defaults.
FcPattern* engine_pattern(double pixel_size) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcPatternAddString(p, FC_FILE, reinterpret_cast<const FcChar8*>("/fonts/a\\b\nc.ttf"));
    FcPatternAddInteger(p, FC_INDEX, 0);
    FcPatternAddDouble(p, FC_PIXEL_SIZE, pixel_size);
    FcValue weak{};
    weak.type = FcTypeString;
    weak.u.s = reinterpret_cast<const FcChar8*>("Noto Sans");
    FcPatternAddWeak(p, FC_FAMILY, weak, FcTrue);
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    return p;
}

TEST(FontMatches, APatternsTextMakesTheSamePatternAgainBindingsAndAll) {
    FcPattern* p = engine_pattern(40.0 / 3.0);
    const auto text = ui::pattern_text(p);
    ASSERT_TRUE(text.has_value());
    FcPattern* again = ui::pattern_from_text(*text);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(FcPatternEqual(p, again));
    // The text holds each value's binding, so the same text says the bindings came back too.
    EXPECT_EQ(ui::pattern_text(again), text);
    FcValue size{};
    ASSERT_EQ(FcPatternGet(again, FC_PIXEL_SIZE, 0, &size), FcResultMatch);
    EXPECT_EQ(size.u.d, 40.0 / 3.0);
    FcPatternDestroy(again);

    // A value of a kind the text does not write leaves the pattern out.
    FcCharSet* chars = FcCharSetCreate();
    FcCharSetAddChar(chars, 'a');
    FcPatternAddCharSet(p, FC_CHARSET, chars);
    EXPECT_FALSE(ui::pattern_text(p).has_value());
    FcCharSetDestroy(chars);
    FcPatternDestroy(p);
}

TEST(FontMatches, ADamagedTextMakesNoPattern) {
    for (const char* damaged : {"family s s DejaVu Sans", "family\n", "pixelsize s d twelve\n",
                                "index s i 1x\n", "antialias s b 7\n", "family s q x\n"}) {
        FcPattern* p = ui::pattern_from_text(damaged);
        EXPECT_EQ(p, nullptr) << damaged;
        if (p != nullptr) FcPatternDestroy(p);
    }
}

// One test: the matching ahead starts once a process.
TEST(FontMatches, AQuestionMatchedAheadIsAnsweredWithoutFontconfigAsFontconfigWouldAnswerIt) {
    FcPattern* p = engine_pattern(13);
    const std::string text = *ui::pattern_text(p);
    FcResult result = FcResultNoMatch;
    FcPattern* expected = FcFontMatch(nullptr, p, &result);
    ASSERT_NE(expected, nullptr);
    FcFontSet* expected_sort = FcFontSort(nullptr, p, FcFalse, nullptr, &result);
    ASSERT_NE(expected_sort, nullptr);
    // This thread's questions are kept for the next start's list.
    const std::vector<ui::FontMatchAsked> asked = ui::font_matches_asked_here();
    EXPECT_NE(std::find(asked.begin(), asked.end(), ui::FontMatchAsked{"match", text}), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), ui::FontMatchAsked{"sort", text}), asked.end());

    // A family as Qt's family lookups substitute it.
    FcPattern* family = FcPatternCreate();
    FcPatternAddString(family, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    const std::string family_text = *ui::pattern_text(family);
    FcPattern* expected_family = FcPatternDuplicate(family);
    ASSERT_EQ(FcConfigSubstitute(nullptr, expected_family, FcMatchPattern), FcTrue);
    const std::vector<ui::FontMatchAsked> substituted = ui::font_matches_asked_here();
    EXPECT_NE(std::find(substituted.begin(), substituted.end(),
                        ui::FontMatchAsked{"subst", family_text}),
              substituted.end());

    {
        std::jthread ahead = ui::match_fonts_ahead(
            {{"match", text}, {"sort", text}, {"subst", family_text}});
        ASSERT_TRUE(ahead.joinable());
    }
    FcPattern* other = engine_pattern(14);
    const ui::FontMatchCounts before = ui::font_match_counts();
    FcPattern* answered = FcFontMatch(nullptr, p, &result);
    ASSERT_NE(answered, nullptr);
    EXPECT_EQ(result, FcResultMatch);
    EXPECT_TRUE(FcPatternEqual(answered, expected));
    FcFontSet* sorted = FcFontSort(nullptr, p, FcFalse, nullptr, &result);
    ASSERT_NE(sorted, nullptr);
    ASSERT_EQ(sorted->nfont, expected_sort->nfont);
    for (int i = 0; i < sorted->nfont; ++i)
        EXPECT_TRUE(FcPatternEqual(sorted->fonts[i], expected_sort->fonts[i])) << i;
    // The substitution made ahead leaves the pattern as fontconfig's own leaves it, value for
    // value and binding for binding.
    ASSERT_EQ(FcConfigSubstitute(nullptr, family, FcMatchPattern), FcTrue);
    EXPECT_TRUE(FcPatternEqual(family, expected_family));
    EXPECT_EQ(ui::pattern_text(family), ui::pattern_text(expected_family));
    ui::FontMatchCounts after = ui::font_match_counts();
    EXPECT_EQ(after.asked_fontconfig, before.asked_fontconfig);
    EXPECT_EQ(after.answered_ahead, before.answered_ahead + 3);

    // Another question, and the same ones once the answers are let go, go to fontconfig.
    FcPatternDestroy(FcFontMatch(nullptr, other, &result));
    ui::let_go_font_matches_ahead();
    FcPatternDestroy(FcFontMatch(nullptr, p, &result));
    after = ui::font_match_counts();
    EXPECT_EQ(after.asked_fontconfig, before.asked_fontconfig + 2);
    EXPECT_EQ(after.answered_ahead, before.answered_ahead + 3);

    FcPatternDestroy(expected_family);
    FcPatternDestroy(family);
    FcPatternDestroy(other);
    FcFontSetDestroy(sorted);
    FcPatternDestroy(answered);
    FcFontSetDestroy(expected_sort);
    FcPatternDestroy(expected);
    FcPatternDestroy(p);
}


// Every font of a list, as fontconfig names each, in order.
std::vector<std::string> font_names(const FcFontSet* fonts) {
    std::vector<std::string> names;
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
        FcChar8* name = FcNameUnparse(fonts->fonts[i]);
        names.emplace_back(reinterpret_cast<const char*>(name));
        FcStrFree(name);
    }
    return names;
}

FcFontSet* list_as_the_font_database_asks() {
    FcPattern* any = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetCreate();
    // In another order than the list ahead was asked with: the same objects are the same question.
    const std::vector<std::string> wanted = ui::font_list_objects();
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it) FcObjectSetAdd(objects, it->c_str());
    FcFontSet* fonts = FcFontList(nullptr, any, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(any);
    return fonts;
}

TEST(FontMatches, TheFontDatabasesListMadeAheadHoldsTheFontsFontconfigListsAndIsTakenOnce) {
    ui::list_fonts_ahead();
    const ui::FontListCounts before = ui::font_list_counts();
    FcFontSet* ahead = list_as_the_font_database_asks();
    const ui::FontListCounts taken = ui::font_list_counts();
    EXPECT_EQ(taken.taken_ahead, before.taken_ahead + 1);
    EXPECT_EQ(taken.listed_by_fontconfig, before.listed_by_fontconfig);
    FcFontSet* again = list_as_the_font_database_asks();
    const ui::FontListCounts after = ui::font_list_counts();
    EXPECT_EQ(after.taken_ahead, taken.taken_ahead) << "the list is taken once";
    EXPECT_EQ(after.listed_by_fontconfig, taken.listed_by_fontconfig + 1);
    ASSERT_NE(ahead, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_GT(ahead->nfont, 0);
    EXPECT_EQ(font_names(ahead), font_names(again));
    FcFontSetDestroy(ahead);
    FcFontSetDestroy(again);

    // Another question, a family's fonts, is fontconfig's own.
    FcPattern* family = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcObjectSet* files = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSetDestroy(FcFontList(nullptr, family, files));
    EXPECT_EQ(ui::font_list_counts().listed_by_fontconfig, after.listed_by_fontconfig + 1);
    FcObjectSetDestroy(files);
    FcPatternDestroy(family);
}

}  // namespace
