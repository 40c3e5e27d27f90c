// While start-up still signs in to a daemon, page windows of its port hold what they would ask it
// and show their pages' loading states; the release sends it in order, and nothing of another
// port waits.

#include <gtest/gtest.h>

#include "net/auth/credentials.hpp"
#include "app/main/page_window/daemon_start_gate.hpp"
#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "app/main/page_window/drawn_rows.hpp"
#include "app/main/page_window/native_vop_ir_window.hpp"
#include "render/app_modules/app_modules.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {
namespace {

class DaemonStartGate : public DaemonSuite {
protected:
    static void SetUpTestSuite() {
        app_modules::register_all_renderers();
        start_daemon({}, Access::Open, true);
    }
    void SetUp() override {
        DaemonSuite::SetUp();
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        clear_served_files();
        reset_control();
        put("/docs/a.txt", "a");
        put("/docs/b.txt", "b");
        write_app({{"home", R"({"id":"home","type":"view","children":[
            {"id":"account","type":"app-header","props":{"userMenu":{"showUserCenter":false}}},
            {"id":"files","type":"hox-list","props":{"src":"/docs"}}]})"}});
    }
    void TearDown() override {
        page_window::release_daemon_work(port());
        DaemonSuite::TearDown();
    }
};

TEST_F(DaemonStartGate, AHeldWindowShowsItsPageLoadingAndFetchesOnlyAtTheRelease) {
    page_window::hold_daemon_work(port());
    auto& window = open(port());
    // The compile is not held: the page is there, its list loading, its header naming nobody.
    ASSERT_NE(window.store(), nullptr);
    const ui::Element& held = frame(window);
    EXPECT_EQ(drawn_row_names(held, "files"), "");
    EXPECT_FALSE(window.store()->file_cache().list_cache().contains("/docs"));
    EXPECT_FALSE(window.store()->file_cache().list_fetch_failures().contains("/docs"))
        << "not Not signed in";
    EXPECT_FALSE(ui::find(held, "account-user-menu-login-0")) << "a Login while the sign-in runs";
    EXPECT_TRUE(window.store()->page_session().session_awaited());
    EXPECT_EQ(rpc_requests("list", "/docs"), 0);
    EXPECT_EQ(requests("GET", "/.well-known/service/api/did/session"), 0);

    page_window::release_daemon_work(port());
    const ui::Element& released = frame(window);
    EXPECT_EQ(drawn_row_names(released, "files"), "a.txt,b.txt");
    EXPECT_EQ(rpc_requests("list", "/docs", 1), 1);
    EXPECT_EQ(requests("GET", "/.well-known/service/api/did/session", 1), 1);
    // The session has answered (signed out on this open daemon): now the header offers Login.
    EXPECT_TRUE(ui::find(released, "account-user-menu-login-0"));
}

TEST_F(DaemonStartGate, AWindowOfAnotherPortDoesNotWait) {
    page_window::hold_daemon_work(static_cast<std::uint16_t>(port() + 1));
    auto& window = open(port());
    EXPECT_EQ(drawn_row_names(frame(window), "files"), "a.txt,b.txt");
    page_window::release_daemon_work(static_cast<std::uint16_t>(port() + 1));
}

TEST_F(DaemonStartGate, WorkOfAWindowClosedWhileHeldIsDroppedWithoutACrash) {
    page_window::hold_daemon_work(port());
    auto& window = open(port());
    close(window);
    page_window::release_daemon_work(port());
    executor.run_pending();
    // The read ends with its window: nobody is left to show its answer, so it is not even sent.
    EXPECT_EQ(rpc_requests("list", "/docs"), 0);
    EXPECT_FALSE(page_window::daemon_work_held(port()));
}

}  // namespace
}  // namespace page_window_tests
