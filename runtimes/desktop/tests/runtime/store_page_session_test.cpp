// The page session's own rules: what new URL parameters change, and the bounded back history.

#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "runtime/store_page_session.hpp"

namespace {

using namespace store_tests;

TEST(PageSession, NewUrlParametersSayWhetherTheyOrTheirSpaceChanged) {
    struct Row {
        const char* before;
        const char* after;
        bool params_changed;
        bool space_changed;
        const char* space;
    };
    // clang-format off
    const Row rows[] = {
        {R"({})", R"({})", false, false, "default"},
        {R"({"a":"1","b":"2"})", R"({"b":"2","a":"1"})", false, false, "default"},
        {R"({"a":"1"})", R"({"a":"2"})", true, false, "default"},
        {R"({"spaceId":"a"})", R"({"spaceId":"a","q":"x"})", true, false, "a"},
        {R"({})", R"({"spaceId":"team-a"})", true, true, "team-a"},
        {R"({"spaceId":"team-a"})", R"({})", true, true, "default"},
        // The space is the trimmed valid id; an invalid one and "default" are the same space.
        {R"({"spaceId":"team-a"})", R"({"spaceId":" team-a "})", true, false, "team-a"},
        {R"({"spaceId":"bad space"})", R"({"spaceId":"default"})", true, false, "default"},
    };
    // clang-format on
    for (const Row& row : rows) {
        runtime::PageSession session("home", "en");
        session.open_with_url_params(object(row.before));
        const runtime::UrlParamsChange change = session.replace_url_params(object(row.after));
        EXPECT_EQ(change, (runtime::UrlParamsChange{row.params_changed, row.space_changed,
                                                    row.space}))
            << row.before << " -> " << row.after;
        EXPECT_EQ(session.url_params(), object(row.after)) << row.after;
    }
}

PageHistoryEntry entry_with(std::string page, std::string_view params) {
    PageHistoryEntry entry;
    entry.page = std::move(page);
    entry.url_params = object(params);
    return entry;
}

TEST(PageSession, TheHistoryKeepsNoEntryTwiceInARowAndDropsTheOldestBeyondItsCap) {
    runtime::PageSession session("home", "en");
    session.push_history_entry(entry_with("my", R"({"x":"1","y":"2"})"));
    // The same entry again, its parameters in another order and scrolled elsewhere.
    PageHistoryEntry again = entry_with("my", R"({"y":"2","x":"1"})");
    again.page_scroll_y = 300;
    session.push_history_entry(again);
    ASSERT_EQ(session.history().size(), 1u);
    // Only the top entry counts: one met before further down joins again.
    session.push_history_entry(entry_with("files", "{}"));
    session.push_history_entry(entry_with("my", R"({"x":"1","y":"2"})"));
    ASSERT_EQ(session.history().size(), 3u);

    for (std::size_t i = 0; i < kMaxHistoryEntries; ++i) {
        session.push_history_entry(entry_with("p" + std::to_string(i), "{}"));
    }
    ASSERT_EQ(session.history().size(), kMaxHistoryEntries);
    EXPECT_EQ(session.history().front().page, "p0");
    EXPECT_EQ(session.history().back().page, "p" + std::to_string(kMaxHistoryEntries - 1));

    // Taking entries off gives the newest first, then nothing once the history is empty.
    EXPECT_EQ(session.pop_history_entry()->page, "p" + std::to_string(kMaxHistoryEntries - 1));
    while (session.pop_history_entry()) {
    }
    EXPECT_TRUE(session.history().empty());
    EXPECT_FALSE(session.pop_history_entry().has_value());
}


TEST(PageSession, TheLanguageIsDecidedFromTheLocaleWheneverItIsSet) {
    using core::Language;
    struct Row {
        const char* locale;
        Language language;
    };
    // clang-format off
    const Row rows[] = {
        {"zh", Language::zh}, {"zh-CN", Language::zh}, {"zh-TW", Language::zh},
        {"zh-Hant", Language::zh}, {"zh-Hans-CN", Language::zh}, {"zh_CN.UTF-8", Language::zh},
        {"zh_TW", Language::zh},
        {"en", Language::en}, {"en-US", Language::en}, {"ja", Language::en}, {"fr", Language::en},
        {"", Language::en}, {"z", Language::en}, {"C", Language::en}, {"POSIX", Language::en},
        {"ZH", Language::en}, {"Zh-CN", Language::en}, {" zh", Language::en},
    };
    // clang-format on
    for (const auto& row : rows) {
        runtime::PageSession made("home", row.locale);
        EXPECT_EQ(made.language(), row.language) << "made with " << row.locale;
        // A session that started in the other language follows the locale it is given.
        runtime::PageSession changed("home", row.language == Language::zh ? "en" : "zh");
        changed.set_locale(row.locale);
        EXPECT_EQ(changed.language(), row.language) << "set to " << row.locale;
        EXPECT_EQ(changed.locale(), row.locale);
    }
}

}  // namespace
