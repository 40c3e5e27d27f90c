#pragma once

// Page windows against the development daemon with its real sign-in gate: daemon pages written as
// fixtures, the daemon's control API (script, faults, request log), sign-in through the login
// service, and the sign-in windows a page window opens.

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "net/auth/credentials.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/secret_backend.hpp"
#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "support/oauth_consent.hpp"
#include "net/auth_caps/service_call.hpp"

namespace page_window_tests {

// An executor whose UI posts wait until the test runs them, in the order it chooses.
class ReorderingExecutor final : public ui::Executor {
public:
    explicit ReorderingExecutor(ui::Executor& clock) : clock_(clock) {}
    void background(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
    void on_ui(QObject* context, std::function<void()> fn) override {
        posts_.push_back(
            [guard = QPointer<QObject>(context), guarded = context != nullptr, fn = std::move(fn)] {
                if (!guarded || guard) fn();
            });
    }
    void after(QObject* context, std::chrono::milliseconds delay,
               std::function<void()> fn) override {
        clock_.after(context, delay, std::move(fn));
    }
    Clock::time_point now() const override { return clock_.now(); }

    void run_background() {
        auto tasks = std::move(tasks_);
        tasks_.clear();
        for (auto& task : tasks) task();
    }
    void run_posts_newest_first() {
        auto posts = std::move(posts_);
        posts_.clear();
        for (auto it = posts.rbegin(); it != posts.rend(); ++it) (*it)();
    }

private:
    ui::Executor& clock_;
    std::vector<std::function<void()>> tasks_;
    std::vector<std::function<void()>> posts_;
};

// Endpoints of the login service and the daemon the sign-in tests count requests of.
inline constexpr std::string_view kLoginBoot = "/.well-known/service/login";
inline constexpr std::string_view kKnock = "/_kel/security/first-owner/knock";
inline constexpr std::string_view kSession = "/.well-known/service/api/did/session";

class SignInDaemon : public DaemonSuite {
protected:
    static void SetUpTestSuite() { start_daemon({}, Access::SignedIn, true); }
    void SetUp() override {
        DaemonSuite::SetUp();
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        fs::remove_all(pages_dir());
        reset_control();
    }
    void TearDown() override {
        close_login_windows();
        DaemonSuite::TearDown();
    }

    static fs::path pages_dir() { return daemon->root() / ".daemon" / "pages"; }
    // A daemon page: "my-x" is served at "/my/x".
    static void daemon_page(const std::string& name, const std::string& frame) {
        write_file(pages_dir() / (name + ".json"), frame);
    }

    static std::string access_key() { return test_support::daemon_access_key(daemon->home()); }
    // Signs in with the daemon's access key; the login service's tokens land in the credential
    // store as a page's service call would leave them.
    static void sign_in() {
        auto call = json(R"({"path":"/.well-known/service/api/access-key/authorize","args":{}})");
        call.as_object().find("args")->as_object().insert_or_assign("accessKey", access_key());
        auto answer = auth_caps::run_service_call(port(), call, {}, {});
        ASSERT_TRUE(answer) << answer.error().message;
        ASSERT_TRUE(auth::credentials(auth::login_origin(port())));
    }

    // The sign-in window that a page window opened, and its page window.
    static QWidget* login_widget(const NativeVopIrWindow& opener) {
        std::lock_guard lock(window_registry::REG().mutex);
        auto it = window_registry::REG().windows.find("login:" + opener.window_key());
        return it == window_registry::REG().windows.end()
                   ? nullptr
                   : qobject_cast<QWidget*>(it->second.data());
    }
    static NativeVopIrWindow* login_window(const NativeVopIrWindow& opener) {
        QWidget* widget = login_widget(opener);
        return widget ? widget->findChild<NativeVopIrWindow*>() : nullptr;
    }
    // A window on a one-view app that needs no sign-in.
    NativeVopIrWindow& open_plain() {
        write_app({{"home", R"({"id":"home","type":"view"})"}});
        return open(port());
    }
    // Asks the window for its sign-in view; the sign-in window's page window, if one opened.
    NativeVopIrWindow* open_sign_in(NativeVopIrWindow& window) {
        window.open_login(false);
        executor.run_pending();
        return login_window(window);
    }
    // Lets deferred deletions of closed windows happen.
    static void flush_deletes() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void close_login_windows() {
        std::vector<QPointer<QObject>> open;
        {
            std::lock_guard lock(window_registry::REG().mutex);
            for (auto it = window_registry::REG().windows.begin();
                 it != window_registry::REG().windows.end();) {
                if (it->first.starts_with("login:")) {
                    open.push_back(it->second);
                    it = window_registry::REG().windows.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& window : open) delete window.data();
    }

    // Writes an app whose pages are JSON trees, the first page the default; pages named in
    // `login_pages` require a signed-in user.
    void write_app_with_access(const std::vector<std::pair<std::string, std::string>>& pages,
                               const std::vector<std::string>& login_pages) {
        write_app(pages);
        std::string manifest = R"({"defaultPage":")" + pages.front().first +
                               R"(","title":"Test","locales":["en"],"pages":{)";
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i) manifest += ',';
            manifest += '"' + pages[i].first + R"(":{"tree":"pages/)" + pages[i].first + ".json\"";
            if (std::ranges::find(login_pages, pages[i].first) != login_pages.end()) {
                manifest += R"(,"requireLogin":true)";
            }
            manifest += '}';
        }
        write_file(app_dir() / "app.json", manifest + "}}");
    }
};

}  // namespace page_window_tests
