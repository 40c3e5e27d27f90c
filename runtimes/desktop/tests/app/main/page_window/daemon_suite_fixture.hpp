#pragma once

// Page windows against one development daemon that a whole test suite shares: started once with
// the suite's switches, its served files, script, faults and request log made fresh for each
// test through its control API, and that request log read back.

#include <httplib.h>

#include <QBuffer>
#include <QImage>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/main/page_window/page_window_fixture.hpp"
#include "support/dev_daemon.hpp"
#include "ui/surface/surface.hpp"

namespace page_window_tests {

class DaemonSuite : public PageWindowFixture {
protected:
    using Access = test_support::DevDaemon::Access;

    static inline test_support::DevDaemon* daemon = nullptr;
    // The control API's token; empty when the daemon was started without one.
    static inline std::string control_token;

    // The last frame laid out by `frame`, at the viewport a suite may change in its SetUp.
    std::unique_ptr<ui::Surface> surface;
    ui::Size viewport{1280, 800};

    // The window's current frame after its pending work has run, laid out.
    const ui::Element& frame(NativeVopIrWindow& window) {
        executor.run_pending();
        surface = std::make_unique<ui::Surface>();
        surface->set_viewport(viewport);
        surface->set_root(window.render());
        return surface->root();
    }

    // A suite with other switches, the control API or the real sign-in gate calls this from its
    // own SetUpTestSuite.
    static void start_daemon(std::vector<std::string> args = {}, Access access = Access::Open,
                             bool control_api = false) {
        if (control_api) args.push_back(test_support::DevDaemon::kControlApi);
        daemon = new test_support::DevDaemon(std::move(args), access);
        control_token = daemon->control_token();
    }
    static void SetUpTestSuite() { start_daemon(); }
    static void TearDownTestSuite() {
        delete daemon;
        daemon = nullptr;
        control_token.clear();
    }

    static std::uint16_t port() { return daemon->port(); }
    // Removes every served file, keeping the daemon's own folder.
    static void clear_served_files() {
        for (const auto& entry : fs::directory_iterator(daemon->root()))
            if (entry.path().filename() != ".daemon") fs::remove_all(entry.path());
    }
    static void put(const std::string& path, const std::string& bytes) {
        write_file(daemon->root() / path.substr(1), bytes);
    }
    // A picture of one colour (small unless told), as PNG bytes for the daemon to serve.
    static std::string solid_png(std::uint32_t rgb, int width = 24, int height = 16) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(rgb);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    }

    static void control(const std::string& path, const std::string& body) {
        httplib::Client client("127.0.0.1", port());
        auto res =
            client.Post(path, {{"x-standin-control", control_token}}, body, "application/json");
        ASSERT_TRUE(res && res->status == 200) << path;
    }
    static void faults(const std::string& rules) { control("/_standin/faults", rules); }
    // The script, faults and daemon state start afresh, and the request log keeps every request
    // from here on.
    static void reset_control() {
        control("/_standin/reset", "{}");
        control("/_standin/requests", R"({"keep":true})");
    }

    // Counts the entries of the daemon's request log that `match` accepts. The log is written
    // as each answer goes out, so it is read until it holds `at_least` of them (bounded).
    static int count_logged(const std::function<bool(const core::JsonValue&)>& match,
                            int at_least) {
        int count = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        do {
            httplib::Client client("127.0.0.1", port());
            auto res = client.Get("/_standin/requests", {{"x-standin-control", control_token}});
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
    // File-service calls of one type for one path (the log keeps each body as text).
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
};

}  // namespace page_window_tests
