#pragma once

// A page-window test app with a wrapper, a context chat and two chat nodes on one channel, and a
// page window placed in a toolkit window, so its composers are real editors.

#include <QLineEdit>

#include "page_window_fixture.hpp"
#include "ui/native.hpp"
#include "ui/surface/window.hpp"

namespace page_window_tests {

inline void write_chat_app(const fs::path& dir) {
    write_file(dir / "app.json", R"({"defaultPage":"home","title":"Chat","locales":["en"],
      "wrapper":"wrapper.json","contextChat":{"enabled":true,"defaultChannel":"dock-room"},
      "pages":{"home":{"tree":"pages/home.json"},"empty":{"tree":"pages/empty.json"}}})");
    write_file(
        dir / "wrapper.json",
        R"({"id":"wrap","type":"view","children":[{"id":"slot","type":"view","$ref":"content"}]})");
    write_file(dir / "pages" / "home.json", R"({"id":"home-root","type":"view","children":[
      {"id":"intro","type":"text","props":{"text":"hi"}},
      {"id":"room","type":"chat","props":{"channel":"general"}},
      {"id":"room-2","type":"chat","props":{"channel":"general"}}]})");
    write_file(dir / "pages" / "empty.json", R"({"type":"view"})");
}

// A page window inside a toolkit window, as the registry opens them.
struct HostedPage {
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;

    explicit HostedPage(std::uint16_t port, std::string window_key = "vop-ir:test-chat",
                        std::string app_id = "my-kel-computer") {
        window = new ui::Window([this](ui::Cx&) { return page ? page->render() : ui::Element{}; });
        page =
            new NativeVopIrWindow(std::move(window_key), port, std::move(app_id), "chat", window);
    }
    ~HostedPage() { delete window; }
    HostedPage(const HostedPage&) = delete;
    HostedPage& operator=(const HostedPage&) = delete;

    VopRuntimeStore& store() { return *page->store(); }
    // The frame: pending clears, composers, first fetches, overlay windows, then the page.
    void frame() { window->rebuild_now(); }
    QLineEdit* composer(const std::string& key) {
        auto it = store().chat_dock().composers().find(key);
        return it == store().chat_dock().composers().end() || !it->second ? nullptr
                                                                          : it->second->line();
    }
};

}  // namespace page_window_tests
