// A page's picture against the development daemon: each way the daemon can fail a picture's GET,
// read for its reason and said in words; and behind the sign-in gate, a picture refused for want of
// a sign-in says so in its place and on standard error (its address and the status), Retry asks
// again, and a sign-in fetches it again with no click.

#include "net/auth/credentials.hpp"
#include "net/auth/http_client.hpp"
#include "net/auth/owner_key.hpp"
#include "net/auth/secret_backend.hpp"
#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "ui/decode/media_decode.hpp"
#include "render/app_modules/app_modules.hpp"
#include "runtime/locations.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {
namespace {

const ui::Element* picture_of(const ui::Element& e) {
    if (e.image().image) return &e;
    for (const auto& c : e.children)
        if (const ui::Element* found = picture_of(c)) return found;
    return nullptr;
}

class PictureAnswers : public DaemonSuite {
protected:
    static void SetUpTestSuite() { start_daemon({}, Access::Open, true); }
    void SetUp() override {
        DaemonSuite::SetUp();
        clear_served_files();
        reset_control();
    }
    void TearDown() override {
        auth::set_daemon_client_timeout_ms(auth::kHttpTimeoutMs);
        DaemonSuite::TearDown();
    }
    // Every picture GET answered as `answer` says (a fault rule's answer); empty: as the daemon
    // answers.
    static void answer_pictures(const std::string& answer) {
        faults(answer.empty() ? "[]" : R"([{"match":{"method":"GET","path":"/api/hox/raw"},)" + answer + "}]");
    }
};

// Each answer the daemon can give a picture's GET, and no daemon at all: the reason read from it,
// the status kept for the standard-error line, and the words the picture's place shows.
TEST_F(PictureAnswers, EachFailedAnswerSaysWhyInWords) {
    using Kind = runtime::LoadFailure::Kind;
    put("/photos/a.png", solid_png(0x3366cc));
    struct Case {
        const char* name;
        std::string answer;
        std::string url;
        Kind kind;
        std::uint16_t status;
        std::string headline;
        std::string headline_zh;
    };
    const std::string a_png = "/api/hox/raw?path=%2Fphotos%2Fa.png";
    const Case cases[] = {
        {"not signed in", R"("status":401,"body":{"error":"authentication required"})", a_png, Kind::NotSignedIn,
         401, "Not signed in: sign in to see this picture", "未登录：登录后才能查看这张图片"},
        {"forbidden",
         R"("status":403,"body":{"ok":false,"error":{"message":"outside the root","code":"HOX_FORBIDDEN"}})", a_png,
         Kind::Forbidden, 403, "You may not open this picture", "无权打开这张图片"},
        {"missing", "", "/api/hox/raw?path=%2Fphotos%2Fnone.png", Kind::NotFound, 404, "This picture was not found",
         "找不到这张图片"},
        {"server error", R"("status":500,"body":{"ok":false,"error":{"message":"disk on fire"}})", a_png,
         Kind::Failed, 500, "Could not load this picture", "无法载入这张图片"},
        {"refused for size", R"("status":400,"body":{"ok":false,"error":"file is larger than 32 MiB"})", a_png,
         Kind::TooLarge, 400, "The picture is over 25 MB, more than the program reads",
         "图片超过 25 MB，程序不读取这么大的图片"},
        {"not a picture", R"("status":200,"rawBody":"<html>proxy error</html>")", a_png, Kind::NotAPicture, 0,
         "The file is not a picture the program can show", "这个文件不是程序能显示的图片"},
        {"slower than the client waits", R"("delayMs":3000,"drop":true)", a_png, Kind::TimedOut, 0,
         "The daemon did not answer in time for this picture", "等待这张图片超时：守护进程没有及时回应"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer_pictures(c.answer);
        auth::set_daemon_client_timeout_ms(c.kind == Kind::TimedOut ? 500 : auth::kHttpTimeoutMs);
        auto image = runtime::fetch_media_image_with_dims(port(), c.url, std::nullopt, false);
        auth::set_daemon_client_timeout_ms(auth::kHttpTimeoutMs);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().kind, c.kind) << image.error().message;
        EXPECT_EQ(image.error().status, c.status);
        EXPECT_EQ(image.error().port, port());
        EXPECT_EQ(runtime::describe_load_failure(image.error(), "this picture").headline, c.headline);
        EXPECT_EQ(runtime::describe_load_failure(image.error(), "这张图片", "zh").headline, c.headline_zh);
    }
    // The daemon's own words come along where it gave some.
    answer_pictures(R"("status":500,"body":{"ok":false,"error":{"message":"disk on fire"}})");
    auto broke = runtime::fetch_media_image_with_dims(port(), a_png, std::nullopt, false);
    ASSERT_FALSE(broke);
    EXPECT_EQ(runtime::describe_load_failure(broke.error(), "this picture").detail, "The daemon said: disk on fire");
    answer_pictures("");
    EXPECT_TRUE(runtime::fetch_media_image_with_dims(port(), a_png, std::nullopt, false));

    // Nothing listening: the command that starts the daemon.
    const std::uint16_t closed = test_support::free_loopback_port();
    auto none = runtime::fetch_media_image_with_dims(closed, a_png, std::nullopt, false);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, Kind::DaemonNotRunning);
    const auto text = runtime::describe_load_failure(none.error(), "this picture");
    EXPECT_EQ(text.headline, "The daemon is not running on port " + std::to_string(closed));
    EXPECT_EQ(text.detail, "Start it with: " + runtime::daemon_start_command(closed));
}

class PictureFailures : public DaemonSuite {
protected:
    static void SetUpTestSuite() { start_daemon({}, Access::SignedIn, true); }
    void SetUp() override {
        DaemonSuite::SetUp();
        app_modules::register_all_renderers();
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        clear_served_files();
        reset_control();
    }
};

TEST_F(PictureFailures, ARefusedPictureSaysWhyRetriesAndLoadsAfterASignInWithNoClick) {
    put("/pics/a.png", solid_png(0x3366cc));
    const std::string url = "/api/hox/raw?path=%2Fpics%2Fa.png";
    write_app({{"home", R"({"id":"home","type":"view","children":[
        {"id":"cover","type":"media","props":{"src":")" + url + R"(","width":320,"height":200}}]})"}});

    testing::internal::CaptureStderr();
    NativeVopIrWindow& window = open(port());
    const ui::Element& refused = frame(window);
    const std::string err = testing::internal::GetCapturedStderr();
    const auto headline = ui::find(refused, "hox-failure-cover");
    ASSERT_TRUE(headline) << err;
    EXPECT_EQ(headline->text, "Not signed in: sign in to see this picture");
    EXPECT_TRUE(ui::find(refused, "hox-sign-in-cover"));
    EXPECT_EQ(picture_of(refused), nullptr);
    EXPECT_NE(err.find("kel-desktop: could not load picture " + url + ": not signed in (HTTP 401)"),
              std::string::npos)
        << err;

    // Retry asks the daemon once more, and is refused the same way.
    const int asked = requests("GET", "/api/hox/raw", 1);
    window.vop_retry_media(url);
    executor.run_pending();
    EXPECT_EQ(requests("GET", "/api/hox/raw", asked + 1), asked + 1);
    EXPECT_TRUE(ui::find(frame(window), "hox-failure-cover"));

    // Signed in as the program signs in: the picture comes with no click.
    ASSERT_EQ(auth::ensure_owner_session(port(), daemon->home(), auth::Listener::OwnAccount),
              std::nullopt);
    NativeVopIrWindow::reload_after_sign_in_change(port());
    const ui::Element& shown = frame(window);
    EXPECT_FALSE(ui::find(shown, "hox-failure-cover"));
    const ui::Element* picture = picture_of(shown);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->image().image->qimage().width(), 24);
}

}  // namespace
}  // namespace page_window_tests
