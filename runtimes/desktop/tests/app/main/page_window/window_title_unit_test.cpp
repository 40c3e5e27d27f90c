/*
 * Checks the title rules without opening a window: small server-rendered frames are parsed, built
 * into a bundle and put in a store, from which the title is worked out. The sign-in title depends
 * on the locale alone and needs no store.
 */
#include <gtest/gtest.h>

#include "app/main/page_window/window_title.hpp"
#include "core/json.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/store.hpp"

namespace {

// A daemon page's frame is titled by whatever the daemon wrote; a route or an address names
// nothing a person would look for in a task bar.
TEST(WindowTitle, AFrameTitledByItsRouteOrAnAddressIsNamedByTheProgram) {
    struct Case {
        const char* title;
        const char* page;
        const char* fallback;
        const char* want;
    };
    // A title equal to its page id gives the program's name, but the match is exact: "Home" on
    // page "home" is kept. Only an empty title uses the fallback, as with "Photo Studio".
    const Case cases[] = {
        {"my", "my", "my-kel-computer", "KEL Desktop"},
        {"admin", "admin", "my-kel-computer", "KEL Desktop"},
        {"Home", "home", "my-kel-computer", "Home"},
        {"login", "login", "identity", "KEL Desktop"},
        {"http://localhost:4900/my", "my", "my-kel-computer", "KEL Desktop"},
        {"/channel-chat", "page", "my-kel-computer", "KEL Desktop"},
        {"identity", "profile", "identity", "KEL Desktop"},
        {"", "my", "Photo Studio", "Photo Studio"},
        {"My account", "my", "my-kel-computer", "My account"},
        {"Administration", "admin", "my-kel-computer", "Administration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The JSON is joined from raw strings, so a row's title or page must not hold quotes or
        // backslashes.
        std::string frame = std::string(R"({"page":")") + c.page + R"(","title":")" + c.title +
                            R"(","root":{"id":"r","type":"view"}})";
        auto parsed = core::JsonValue::parse(frame);
        ASSERT_TRUE(parsed);
        auto built = VopAppBundle::from_server_render(*parsed, "identity");
        ASSERT_TRUE(built) << built.error();
        VopRuntimeStore store(std::move(built->first));
        EXPECT_EQ(page_window::window_title(store, c.fallback), c.want);
    }
}

TEST(WindowTitle, TheSignInViewIsTitledSignInInItsLanguage) {
    EXPECT_EQ(page_window::sign_in_title("en"), "Sign In");
    // A locale with a region gets its language's title.
    EXPECT_EQ(page_window::sign_in_title("zh-CN"), "\u767b\u5f55");
}

}  // namespace
