// The renderers' own texts: a table text and a line with numbered places, in both languages, from
// the generic renderers' table and from a table registered as an app module registers its own;
// and the catalogues they come from, which must hold the same keys in both languages.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "render/renderer/ui_text.hpp"

namespace {

using renderer::ui_format;

constexpr auto kAppTexts = std::to_array<renderer::UiTextPair>({
    {"{0} pictures on {1}", "{1} 的 {0} 张图片"},
});

TEST(UiFormat, PlacesAreFilledByNumberInTheTranslationsOrder) {
    renderer::register_ui_texts(kAppTexts);
    struct Case {
        std::string_view english, locale;
        std::initializer_list<std::string_view> args;
        std::string_view expected;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"{0} pictures on {1}", "en", {"3", "05-01"}, "3 pictures on 05-01"},
             // The Chinese line puts the date first.
             {"{0} pictures on {1}", "zh-CN", {"3", "05-01"}, "05-01 的 3 张图片"},
             {"{0} more rows", "zh", {"4"}, "4 行"},
             // A text the table lacks keeps its English form, filled the same way.
             {"{0} of {1} left", "zh", {"2", "9"}, "2 of 9 left"},
             // A place past the arguments, a brace that is no place and an argument holding a
             // place's spelling are written as they stand.
             {"{0} pictures on {1}", "en", {"3"}, "3 pictures on {1}"},
             {"{x} {0}", "en", {"{1}", "b"}, "{x} {1}"},
             {"{0", "en", {"a"}, "{0"},
         }) {
        EXPECT_EQ(ui_format(c.english, c.locale, c.args), c.expected) << c.english;
    }
}

TEST(UiTextCatalogue, RowsAreReadAsWrittenAndWrongLinesAreNamed) {
    const auto read = renderer::read_ui_text_catalogue(
        "# a comment\n"
        "loose\tbefore any section\n"
        "[one]\n"
        " ({0} photos)\t（{0} 张照片）\r\n"
        "\n"
        "Close \tClose\n"
        "no tab here\n"
        "\tno key\n"
        "a\tb\tc\n"
        "[two]\n"
        "Yes\t是");
    ASSERT_EQ(read.sections.size(), 2u);
    EXPECT_EQ(read.sections[0].name, "one");
    ASSERT_EQ(read.sections[0].rows.size(), 2u);
    // Spaces at either end belong to the text; a Windows line end does not.
    EXPECT_EQ(read.sections[0].rows[0].key, " ({0} photos)");
    EXPECT_EQ(read.sections[0].rows[0].text, "（{0} 张照片）");
    EXPECT_EQ(read.sections[0].rows[1].key, "Close ");
    EXPECT_EQ(read.sections[1].name, "two");
    ASSERT_EQ(read.sections[1].rows.size(), 1u);
    EXPECT_EQ(read.sections[1].rows[0].text, "是");
    EXPECT_EQ(read.wrong, (std::vector<std::string_view>{"loose\tbefore any section",
                                                         "no tab here", "\tno key", "a\tb\tc"}));
}

// The numbered places of a text ("{0}", "{1}"), which a translation must keep, in any order.
std::multiset<char> places(std::string_view text) {
    std::multiset<char> out;
    for (std::size_t i = 0; i + 2 < text.size(); ++i)
        if (text[i] == '{' && text[i + 2] == '}' && text[i + 1] >= '0' && text[i + 1] <= '9')
            out.insert(text[i + 1]);
    return out;
}

// What is wrong between an English and a Chinese catalogue, one line per fault.
std::vector<std::string> catalogue_faults(std::string_view en_text, std::string_view zh_text) {
    std::vector<std::string> faults;
    const auto en = renderer::read_ui_text_catalogue(en_text);
    const auto zh = renderer::read_ui_text_catalogue(zh_text);
    for (const auto line : en.wrong) faults.push_back("en: wrong line " + std::string(line));
    for (const auto line : zh.wrong) faults.push_back("zh: wrong line " + std::string(line));
    std::map<std::string, std::map<std::string_view, std::string_view>> english, chinese;
    std::set<std::string_view> sections;
    auto collect = [&](const renderer::UiTextCatalogue& catalogue, const char* language,
                       auto& into) {
        for (const auto& section : catalogue.sections) {
            sections.insert(section.name);
            for (const auto& row : section.rows) {
                const std::string at = std::string(section.name) + "/" + std::string(row.key);
                if (!into[std::string(section.name)].emplace(row.key, row.text).second)
                    faults.push_back(std::string(language) + ": twice " + at);
            }
        }
    };
    collect(en, "en", english);
    collect(zh, "zh", chinese);
    for (const auto name : sections) {
        const auto& en_rows = english[std::string(name)];
        const auto& zh_rows = chinese[std::string(name)];
        for (const auto& [key, text] : en_rows) {
            const std::string at = std::string(name) + "/" + std::string(key);
            // The renderer writes the English itself: the English catalogue may not say otherwise.
            if (text != key) faults.push_back("en: not its key " + at);
            const auto it = zh_rows.find(key);
            if (it == zh_rows.end()) {
                faults.push_back("en only " + at);
            } else if (it->second.empty()) {
                faults.push_back("zh: empty " + at);
            } else if (places(it->second) != places(key)) {
                faults.push_back("zh: other places " + at);
            }
        }
        for (const auto& [key, text] : zh_rows)
            if (!en_rows.contains(key)) faults.push_back("zh only " + std::string(name) + "/" +
                                                         std::string(key));
    }
    return faults;
}

TEST(UiTextCatalogue, EveryKeyHasItsEnglishAndItsChineseWithTheSamePlaces) {
    EXPECT_EQ(catalogue_faults(renderer::kUiTextsEn, renderer::kUiTextsZh),
              std::vector<std::string>{});
    // The sections the renderers and the app modules look up are there and not empty.
    for (const auto section : {"renderer", "ostrivel_studios", "passport", "spatial_astral", "chat",
                               "app", "runtime", "net", "voice", "voice_ui", "markdown",
                               "format_cell", "site_reader"})
        EXPECT_FALSE(renderer::ui_text_section(section).empty()) << section;
    EXPECT_TRUE(renderer::ui_text_section("nothing").empty());
}

TEST(UiTextCatalogue, TheCheckNamesEachKindOfFault) {
    const std::string_view en =
        "[s]\nBoth\tBoth\nEnglish only\tEnglish only\nSaid otherwise\tSaid so\n"
        "{0} of {1}\t{0} of {1}\nBlank\tBlank\nTwice\tTwice\nTwice\tTwice\n[e]\nAlone\tAlone\n";
    const std::string_view zh =
        "[s]\nBoth\t都\nSaid otherwise\t另说\n{0} of {1}\t{0} 之一\nBlank\t\nTwice\t两次\n"
        "Chinese only\t只有中文\nbroken line\n";
    EXPECT_EQ(catalogue_faults(en, zh), (std::vector<std::string>{
                                            "zh: wrong line broken line",
                                            "en: twice s/Twice",
                                            "en only e/Alone",
                                            "zh: empty s/Blank",
                                            "en only s/English only",
                                            "en: not its key s/Said otherwise",
                                            "zh: other places s/{0} of {1}",
                                            "zh only s/Chinese only",
                                        }));
}

}  // namespace
