/*
 * Pins how a settings page id turns into a slug and a fallback title, then how both land in the
 * JSON node generated for a page without its own settings layout.
 */
#include "runtime/settings_page.hpp"

#include <gtest/gtest.h>

namespace {

// Titles break only at "_" and "-", and empty pieces vanish: "_a__b-" gives "A B", while "--" has
// no piece left and is shown as it stands. A space is no break, so "page" in "My page.v2" keeps
// its small letter.
TEST(SettingsPage, SlugAndDefaultTitleFromThePageId) {
    struct Row {
        std::string page_id;
        std::string slug;
        std::string title;
    } rows[] = {
        {"team_members-list", "team-members-list", "Team Members List"},
        {"--", "--", "--"},
        {"", "", ""},
        {"_a__b-", "-a--b-", "A B"},
        // One accented character is one "-", whatever its encoded length.
        {"caf\xc3\xa9", "caf-", "Caf\xc3\xa9"},
        {"\xc3\xa9t\xc3\xa9", "-t-", "\xc3\x89t\xc3\xa9"},
        {"stra\xc3\x9f" "e", "stra-e", "Stra\xc3\x9f" "e"},
        {"\xc3\x9f" "x", "-x", "SSx"},
        {"My page.v2", "My-page-v2", "My page.v2"},
        {"\xe2\x82\xac" "uro", "-uro", "\xe2\x82\xac" "uro"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(runtime::settings_slug(row.page_id), row.slug) << row.page_id;
        EXPECT_EQ(runtime::default_settings_title(row.page_id), row.title) << row.page_id;
    }
}

// The whole text is compared, so key order counts too.
TEST(SettingsPage, GeneratedNodeShape) {
    const auto page =
        runtime::generated_settings_page_json("team_members-list", "config/team", std::nullopt);
    EXPECT_EQ(page.to_string(),
              R"({"id":"team-members-list-settings","type":"auto-surface","src":"config/team",)"
              R"("props":{"pattern":"settings-shell","title":"Team Members List"}})");
}

// Blankness is judged without the padding, but a title that passes is stored with it.
TEST(SettingsPage, BlankTitleFallsBackAndPaddedTitleIsKept) {
    struct Row {
        std::optional<std::string> title;
        std::string shown;
    } rows[] = {
        {std::nullopt, "Prefs"},
        {"", "Prefs"},
        {" \t ", "Prefs"},
        {"  My prefs ", "  My prefs "},
    };
    for (const auto& row : rows) {
        const auto page = runtime::generated_settings_page_json("prefs", "cfg", row.title);
        EXPECT_EQ(page.find("props")->find("title")->as_string(), row.shown);
    }
}

}  // namespace
