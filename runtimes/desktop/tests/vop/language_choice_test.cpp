/*
 * Checks how locale variables become a language tag, how a tag is matched against the languages an
 * app offers, and how the user's choice is kept in a file. The first tests pass their inputs
 * straight in. The later ones go through a process-wide choice: set_language_choice installs a
 * settings folder and a desktop locale, start_locale picks from them, and keep_chosen_locale
 * writes a new pick. Because that choice outlives a test, the tests that install one end by
 * setting it to nullopt.
 */
#include "vop/language_choice.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>

#include "runtime/state_file.hpp"
#include "support/test_paths.hpp"

namespace fs = std::filesystem;

namespace {

// Stands in for the process environment, so the cases do not depend on the machine's own locale.
struct LocaleVariables {
    std::map<std::string, std::string> set;
    // The lambda holds `this` and returns pointers into the map, so the struct must stay alive and
    // unchanged while the function is in use.
    std::function<const char*(const char*)> getenv() const {
        return [this](const char* name) -> const char* {
            auto it = set.find(name);
            return it == set.end() ? nullptr : it->second.c_str();
        };
    }
};

TEST(DesktopLocale, TheFirstVariableSetNamesTheLanguageWithoutItsCodeset) {
    struct Case {
        std::map<std::string, std::string> variables;
        std::optional<std::string> locale;
    };
    // LC_ALL beats LC_MESSAGES, which beats LANG. In the third case LC_ALL wins with "de_DE@euro":
    // the part from "@" is cut and "_" becomes "-", giving "de-DE".
    const Case cases[] = {
        {{{"LANG", "zh_CN.UTF-8"}}, "zh-CN"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_TW.UTF-8"}}, "zh-TW"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_TW"}, {"LC_ALL", "de_DE@euro"}}, "de-DE"},
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", ""}}, "zh-CN"},  // empty is unset
        {{{"LANG", "C.UTF-8"}}, std::nullopt},
        {{{"LANG", "POSIX"}}, std::nullopt},
        {{{"LC_ALL", "C"}, {"LANG", "zh_CN.UTF-8"}}, std::nullopt},  // C wins, as it does for programs
        {{{"LANG", "../../etc"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        LocaleVariables env{c.variables};
        EXPECT_EQ(vop::desktop_locale(env.getenv()), c.locale) << testing::PrintToString(c.variables);
    }
}

TEST(OfferedLocale, TheSameTagElseTheSameLanguageElseNone) {
    const std::vector<std::string> en_zh = {"en", "zh"};
    EXPECT_EQ(vop::offered_locale("zh-CN", en_zh), "zh");
    EXPECT_EQ(vop::offered_locale("ZH", en_zh), "zh");
    EXPECT_EQ(vop::offered_locale("en-GB", en_zh), "en");
    EXPECT_EQ(vop::offered_locale("de-DE", en_zh), std::nullopt);
    EXPECT_EQ(vop::offered_locale("", en_zh), std::nullopt);
    const std::vector<std::string> chinese = {"en", "zh-CN", "zh-TW"};
    // An underscore matches a hyphen here, so "zh_TW" finds its exact tag and not the earlier
    // "zh-CN".
    EXPECT_EQ(vop::offered_locale("zh_TW", chinese), "zh-TW");
    // With no exact tag, the first offered entry of the same language is taken, so list order
    // decides: "zh" and "zh-HK" both give "zh-CN".
    EXPECT_EQ(vop::offered_locale("zh", chinese), "zh-CN");
    EXPECT_EQ(vop::offered_locale("zh-HK", chinese), "zh-CN");
}

TEST(LanguageChoice, TheChosenLocaleIsKeptPrivatelyAndWinsOverTheDesktops) {
    test_support::TempDir dir;
    const fs::path settings = dir.path() / "config" / "kel-desktop";
    // The folder does not exist yet, which counts as no choice and not as an error.
    EXPECT_EQ(vop::load_language_choice(settings), std::nullopt);

    // Before any choice a window follows the desktop where its app offers that language.
    vop::set_language_choice(vop::LanguageChoice{settings, "zh-CN"});
    EXPECT_EQ(vop::start_locale({"en", "zh"}), "zh");
    EXPECT_EQ(vop::start_locale({"en", "fr"}), std::nullopt);

    // Keeping a choice has to create the missing "config/kel-desktop" folders, and it takes effect
    // at once for start_locale.
    vop::keep_chosen_locale("en");
    EXPECT_EQ(vop::load_language_choice(settings), "en");
    struct stat st {};
    ASSERT_EQ(::stat((settings / vop::kLanguageChoiceFileName).c_str(), &st), 0);
    // The mask drops the file-type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(vop::start_locale({"en", "zh"}), "en");
    // An app without the chosen language still follows the desktop.
    EXPECT_EQ(vop::start_locale({"fr", "zh"}), "zh");
    vop::keep_chosen_locale("zh");
    EXPECT_EQ(vop::start_locale({"en", "zh"}), "zh");
    // A page's text that is no locale code is not kept.
    vop::keep_chosen_locale("../x");
    EXPECT_EQ(vop::load_language_choice(settings), "zh");

    // With no choice installed there is no folder to write to, so the "en" kept below leaves the
    // file at "zh".
    vop::set_language_choice(std::nullopt);
    EXPECT_EQ(vop::start_locale({"en", "zh"}), std::nullopt);
    vop::keep_chosen_locale("en");
    EXPECT_EQ(vop::load_language_choice(settings), "zh");
}

TEST(LanguageChoice, AFileThatHoldsNoLocaleIsNoChoice) {
    test_support::TempDir dir;
    for (const char* text : {"", "{", "[]", "{\"locale\": 3}", "{\"locale\": \"a b\"}", "{}"}) {
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // the load below sees the complete text.
        std::ofstream(dir.path() / vop::kLanguageChoiceFileName) << text;
        EXPECT_EQ(vop::load_language_choice(dir.path()), std::nullopt) << text;
    }
    std::ofstream(dir.path() / vop::kLanguageChoiceFileName) << "{\"other\": 1, \"locale\": \"zh\"}";
    EXPECT_EQ(vop::load_language_choice(dir.path()), "zh");
}

// A choice that cannot be read (garbled, or a folder) is no choice and ends nothing: it is moved
// aside, said once for the windows, and the next choice is kept in its place.
TEST(LanguageChoice, AnUnreadableChoiceIsMovedAsideToldOnceAndChosenAgain) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    // The garbled file is JSON cut off inside a string. The folder stands where the file should be
    // and has an entry in it, so it is not empty.
    const Case cases[] = {
        {"garbled", [](const fs::path& f) { std::ofstream(f) << "{\"locale\": \"zh"; }},
        {"a folder", [](const fs::path& f) { fs::create_directories(f / "inner"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        const fs::path file = dir.path() / vop::kLanguageChoiceFileName;
        c.make(file);
        // Empties the list of notices first, so the count below covers this case alone.
        runtime::take_state_file_notices();
        vop::set_language_choice(vop::LanguageChoice{dir.path(), std::nullopt});
        EXPECT_EQ(vop::start_locale({"en", "zh"}), std::nullopt);
        // The second call must not add a second notice, since the first one already moved the bad
        // file away.
        EXPECT_EQ(vop::start_locale({"en", "zh"}), std::nullopt);
        const auto notices = runtime::take_state_file_notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].what, "language");
        ASSERT_TRUE(notices[0].set_aside);
        EXPECT_TRUE(fs::exists(*notices[0].set_aside));
        EXPECT_TRUE(notices[0].set_aside->filename().string().starts_with("language.json.unreadable-"));

        // The move freed the file's name, so the new choice can be written there.
        vop::keep_chosen_locale("zh");
        EXPECT_EQ(vop::start_locale({"en", "zh"}), "zh");
        vop::set_language_choice(std::nullopt);
    }
}

}  // namespace
