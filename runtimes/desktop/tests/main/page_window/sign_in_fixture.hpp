#pragma once

// Page windows against the development daemon with its real sign-in gate: daemon pages written as
// fixtures, the daemon's control API (script, faults, request log), sign-in through the login
// service, and the sign-in windows a page window opens.

#include <httplib.h>
#include <QApplication>
#include <QWidget>

#include <chrono>
#include <thread>

#include "auth/credentials.hpp"
#include "auth/origin.hpp"
#include "auth/secret_backend.hpp"
#include "main/page_window/page_window_fixture.hpp"
#include "main/page_window/window_registry.hpp"
#include "support/dev_daemon.hpp"
#include "support/oauth_consent.hpp"
#include "vop_engine/auth_caps/service_call.hpp"

namespace page_window_tests {

inline constexpr const char* kSignInToken = "control-token-for-sign-in-tests";

class SignInDaemon : public PageWindowFixture {
protected:
    static inline test_support::DevDaemon* daemon = nullptr;

    static void SetUpTestSuite() {
        daemon = new test_support::DevDaemon({"--control-token", kSignInToken},
                                             test_support::DevDaemon::Access::SignedIn);
    }
    static void TearDownTestSuite() {
        delete daemon;
        daemon = nullptr;
    }
    void SetUp() override {
        PageWindowFixture::SetUp();
        auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
        fs::remove_all(pages_dir());
        control("/_standin/reset", "{}");
        control("/_standin/requests", R"({"keep":true})");
    }
    void TearDown() override {
        close_login_windows();
        PageWindowFixture::TearDown();
    }

    static std::uint16_t port() { return daemon->port(); }
    static fs::path pages_dir() { return daemon->root() / ".daemon" / "pages"; }
    // A daemon page: "my-x" is served at "/my/x".
    static void daemon_page(const std::string& name, const std::string& frame) {
        write_file(pages_dir() / (name + ".json"), frame);
    }
    static void control(const std::string& path, const std::string& body) {
        httplib::Client client("127.0.0.1", port());
        auto res =
            client.Post(path, {{"x-standin-control", kSignInToken}}, body, "application/json");
        ASSERT_TRUE(res && res->status == 200) << path;
    }
    static void faults(const std::string& rules) { control("/_standin/faults", rules); }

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

    // Counts the entries of the daemon's request log that `match` accepts. The log is written
    // as each answer goes out, so it is read until it holds `at_least` of them (bounded).
    static int count_logged(const std::function<bool(const core::JsonValue&)>& match,
                            int at_least) {
        int count = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        do {
            httplib::Client client("127.0.0.1", port());
            auto res = client.Get("/_standin/requests", {{"x-standin-control", kSignInToken}});
            if (!res) continue;
            count = 0;
            const core::JsonValue log = json(res->body);
            for (const auto& entry : log.find("requests")->as_array()) {
                if (match(entry)) ++count;
            }
        } while (count < at_least && std::chrono::steady_clock::now() < deadline);
        return count;
    }
    // Requests of this method and path (before the query).
    static int requests(std::string_view method, std::string_view path, int at_least = 0) {
        return count_logged(
            [&](const core::JsonValue& entry) {
                const auto* m = entry.find("method");
                const auto* t = entry.find("target");
                if (!m || !t || !m->is_string() || !t->is_string()) return false;
                std::string_view target = t->as_string();
                return m->as_string() == method && target.substr(0, target.find('?')) == path;
            },
            at_least);
    }
    // File-service calls of one type for one path.
    static int rpc_requests(std::string_view type, std::string_view path, int at_least = 0) {
        return count_logged(
            [&](const core::JsonValue& entry) {
                const auto* text = entry.find("body");
                if (!text || !text->is_string()) return false;
                const auto body = core::JsonValue::parse(text->as_string());
                if (!body || !body->is_object()) return false;
                const auto* t = body->find("type");
                const auto* p = body->find("path");
                return t && p && t->is_string() && p->is_string() && t->as_string() == type &&
                       p->as_string() == path;
            },
            at_least);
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
