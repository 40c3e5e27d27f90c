#pragma once

// Built-in apps as shipped, several at once in real page windows on the X server, against the one
// development daemon of the suite serving its sample data: opened, clicked and typed into as a
// person would, with what they draw read back by element id.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "app/main/page_window/x_keys.hpp"
#include "ui/native.hpp"
#include "render/app_modules/app_modules.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {

inline const fs::path kShippedAppsDir = fs::path(KEL_REPO_ROOT) / "tinkets";

// The text of the element and everything inside it, in tree order.
inline std::string drawn_text_of(const ui::Element& e) {
    std::string out = e.has_text() ? e.text() : std::string();
    for (const auto& c : e.children) out += drawn_text_of(c);
    return out;
}

// The first element of the tree whose own text is `text`.
inline const ui::Element* element_with_text(const ui::Element& e, std::string_view text) {
    if (e.has_text() && e.text() == text) return &e;
    for (const auto& c : e.children)
        if (const ui::Element* found = element_with_text(c, text)) return found;
    return nullptr;
}

// The first element of the tree (the root included) that draws a picture.
inline const ui::Element* first_image(const ui::Element& e) {
    if (e.image().image) return &e;
    for (const auto& c : e.children)
        if (const ui::Element* found = first_image(c)) return found;
    return nullptr;
}

// Pixels of the rectangle (window coordinates) much darker than white: the ink of drawn text.
inline int ink_in(const QImage& image, const ui::Rect& r) {
    int count = 0;
    for (int y = int(r.y); y < int(r.y + r.height) && y < image.height(); ++y)
        for (int x = int(r.x); x < int(r.x + r.width) && x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 140) ++count;
    return count;
}

struct ShippedApp {
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;
};

// The photos app on its own, or embedded in the default app's Photos page, where the embed
// renames the app's shell and prefixes its other ids.
struct PhotosPlacement {
    const char* name;
    const char* app;
    const char* nav_to_photos;  // empty: the app opens on its library
    const char* ids;            // what the app's own ids are prefixed with
};
inline const PhotosPlacement kPhotosPlacements[] = {
    {"alone", "kel-photos", "", ""},
    {"embedded", "my-kel-computer", "vop-action-nav-photos", "photos-app-"}};

// The photos the library's tiles (ids starting with `prefix`) show, by name in their order.
inline void shown_photos(const ui::Element& e, std::string_view prefix,
                         std::vector<std::string>& out) {
    if (const auto at = e.id.rfind("photo-tile-");
        e.id.starts_with(prefix) && at != std::string::npos) {
        std::string name = e.id.substr(at + 11);
        if (std::ranges::find(out, name) == out.end()) out.push_back(std::move(name));
    }
    for (const auto& c : e.children) shown_photos(c, prefix, out);
}

class ShippedAppsSuite : public DaemonSuite {
protected:
    // The windows the test opened, deleted after it (a deque: a test holds on to earlier ones
    // while it opens more).
    std::deque<ShippedApp> shipped;

    // The daemon serves its sample data and has the control API.
    static void SetUpTestSuite() {
        ::setenv("KEL_STANDIN_SAMPLE_DATA", "1", 1);
        start_daemon({}, Access::Open, true);
        ::unsetenv("KEL_STANDIN_SAMPLE_DATA");
    }
    void SetUp() override {
        DaemonSuite::SetUp();
        app_modules::register_all_renderers();
        reset_control();
        page_window::AppLoadEnv env = page_window::app_load_env();
        env.vaultrin_dir = [] { return std::optional(kShippedAppsDir / "vaultrin" / ".vop"); };
        env.bundled_tinket_dir = [](std::string_view name) {
            return std::optional(kShippedAppsDir / std::string(name) / ".vop");
        };
        page_window::app_load_env() = env;
    }
    void TearDown() override {
        for (auto& app : shipped) delete app.window;
        shipped.clear();
        DaemonSuite::TearDown();
    }

    // The app in a real 900 × 700 window at x, once its page is loaded (or its load failed).
    ShippedApp& open_shipped(const std::string& app, const std::string& key, int x) {
        auto [window, page] =
            open_real_window(key, port(), WindowBounds{x, 40, 900, 700}, app, app);
        EXPECT_TRUE(window && page) << app;
        shipped.push_back({window, page});
        EXPECT_TRUE(pump_until(executor, [&] {
            return page && (page->store() != nullptr || page->load_error());
        })) << app;
        return shipped.back();
    }
    // The photos app placed as `p`, in a real window of `bounds`, showing its library.
    ShippedApp& open_photos(const PhotosPlacement& p, const std::string& key, WindowBounds bounds) {
        auto [window, page] = open_real_window(key, port(), bounds, p.app, p.app);
        EXPECT_TRUE(window && page) << p.app;
        shipped.push_back({window, page});
        EXPECT_TRUE(pump_until(executor, [&] { return page && page->store() != nullptr; }));
        ShippedApp& app = shipped.back();
        if (*p.nav_to_photos) click(app, p.nav_to_photos);
        return app;
    }
    static std::optional<ui::Found> drawn(const ShippedApp& app, std::string_view id) {
        return ui::find(app.window->surface().root(), id);
    }
    bool drawn_soon(const ShippedApp& app, std::string_view id) {
        return pump_until(executor, [&] { return drawn(app, id).has_value(); });
    }
    void click(ShippedApp& app, std::string_view id) {
        ASSERT_TRUE(drawn_soon(app, id)) << id;
        click_element(executor, *app.window, id);
    }
    static std::string editor_text(const ShippedApp& app, const std::string& key, bool area) {
        const VopRuntimeStore& store = *app.page->store();
        const ui::NativeEditorRef editor =
            area ? store.text_fields().field_input(key) : store.text_fields().line_input(key);
        return editor ? editor->text() : "(none)";
    }
    void type_into(ShippedApp& app, const std::string& key, bool area, const QString& text) {
        QWidget* widget = nullptr;
        ASSERT_TRUE(pump_until(executor, [&] {
            const VopRuntimeStore& store = *app.page->store();
            const ui::NativeEditorRef editor =
                area ? store.text_fields().field_input(key) : store.text_fields().line_input(key);
            widget = editor ? editor->widget() : nullptr;
            return widget && widget->isVisible() && widget->width() > 0;
        })) << key;
        click_to_focus(executor, app.window, widget);
        xdotool(executor, {"type", "--delay", "10", text});
    }
    static std::optional<std::string> toast(const ShippedApp& app) {
        const auto& t = app.page->store()->page_chrome().toast();
        return t ? std::optional(t->text) : std::nullopt;
    }
    static QImage picture(const ShippedApp& app) {
        return QGuiApplication::primaryScreen()->grabWindow(app.window->winId()).toImage();
    }
    // Whether a drawn row of the list begins with the name.
    static bool listed(const ShippedApp& app, std::string_view list, std::string_view name) {
        for (int i = 0; i < 60; ++i) {
            auto row = drawn(app, "hox-row-" + std::string(list) + "-" + std::to_string(i));
            if (!row) return false;
            if (drawn_text_of(*row->element).starts_with(name)) return true;
        }
        return false;
    }
    // Notes, with the welcome note listed and a note typed in: subject and body.
    ShippedApp& notes_with_a_draft(const std::string& key, const QString& subject,
                                   const QString& body) {
        ShippedApp& notes = open_shipped("my-kel-computer", key, 20);
        click(notes, "vop-action-nav-notes");
        EXPECT_TRUE(
            pump_until(executor, [&] { return listed(notes, "notes-list", "Welcome.md"); }));
        type_into(notes, "notes-subject", false, subject);
        type_into(notes, "notes-body", true, body);
        EXPECT_TRUE(pump_until(executor, [&] {
            return editor_text(notes, "notes-body", true) == body.toStdString();
        }));
        return notes;
    }
};

}  // namespace page_window_tests
