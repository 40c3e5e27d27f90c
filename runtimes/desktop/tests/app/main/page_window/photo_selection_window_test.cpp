// The photos app through the real window, on its own and embedded in the default app's Photos
// page: the photo chosen in the library stays in the inspector while the library shows it, and
// leaves it once a search or a drill hides it; at the default window size the inspector sits
// beside the photos; embedded, the app draws no account button of its own beside the host's.

#include "app/main/page_window/shipped_app_windows.hpp"

namespace page_window_tests {
namespace {

constexpr std::string_view kPhotoHint = "Choose a photo to see where, when and with what it was taken.";

// The id of the first element under `e` whose id starts with `prefix` and ends with `suffix`.
std::string id_between(const ui::Element& e, std::string_view prefix, std::string_view suffix) {
    if (e.id.starts_with(prefix) && e.id.ends_with(suffix)) return e.id;
    for (const auto& c : e.children)
        if (std::string found = id_between(c, prefix, suffix); !found.empty()) return found;
    return {};
}

class PhotoSelectionWindow : public ShippedAppsSuite,
                             public ::testing::WithParamInterface<PhotosPlacement> {
protected:
    // Wide enough for the inspector beside the photos, embedded too.
    ShippedApp& open_library() {
        return open_photos(GetParam(), std::string("vop-ir:choice-") + GetParam().name,
                           WindowBounds{20, 40, 1800, 1000});
    }
    std::string ids() const { return GetParam().ids; }
    // Lets the window handle what the last change set going, for half a second.
    void settle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        pump_until(executor, [&] { return std::chrono::steady_clock::now() > end; });
    }
    std::string tiles() const { return "hox-tpl-sel-" + ids() + "library-"; }
    std::vector<std::string> tiles_shown(const ShippedApp& app) const {
        std::vector<std::string> out;
        shown_photos(app.window->surface().root(), tiles(), out);
        return out;
    }
    // The photos the library shows once it shows more than two.
    std::vector<std::string> whole_library(const ShippedApp& app) {
        std::vector<std::string> all;
        EXPECT_TRUE(pump_until(executor, [&] {
            all = tiles_shown(app);
            return all.size() > 2;
        })) << "the library shows its photos";
        return all;
    }
    // Whether the inspector shows the photo's facts, drawn, and not the hint.
    bool inspector_shows(const ShippedApp& app, const std::string& photo) {
        const auto facts = drawn(app, "view-" + ids() + "photo-facts");
        if (!facts || drawn_text_of(*facts->element).find(photo + ".png") == std::string::npos)
            return false;
        const ui::Element* name = element_with_text(*facts->element, photo + ".png");
        return name && ink_in(picture(app), name->layout.bounds) > 20 &&
               !element_with_text(app.window->surface().root(), kPhotoHint);
    }
    std::string inspector_text(const ShippedApp& app) const {
        const auto inspector = drawn(app, "view-" + ids() + "inspector");
        if (!inspector) return "(no inspector)";
        const ui::Rect& r = inspector->bounds;
        return drawn_text_of(*inspector->element) + " at " + std::to_string(r.x) + "," +
               std::to_string(r.y) + " " + std::to_string(r.width) + "x" + std::to_string(r.height);
    }
    // Whether the inspector shows its hint, drawn, and no photo's facts.
    bool inspector_empty(const ShippedApp& app) {
        const ui::Element* hint = element_with_text(app.window->surface().root(), kPhotoHint);
        return hint && ink_in(picture(app), hint->layout.bounds) > 20 &&
               !drawn(app, "view-" + ids() + "photo-facts");
    }
    // Chooses the photo by a click on its tile, once the inspector shows it.
    void choose(ShippedApp& app, const std::string& photo) {
        click(app, id_between(app.window->surface().root(), tiles(), "photo-tile-" + photo));
        ASSERT_TRUE(pump_until(executor, [&] { return inspector_shows(app, photo); }))
            << "the inspector shows " << photo << ": " << inspector_text(app);
    }
    void search(ShippedApp& app, const QString& text) {
        const std::string key = ids() + "library-search";
        QWidget* field = nullptr;
        ASSERT_TRUE(pump_until(executor, [&] {
            const ui::NativeEditorRef editor = app.page->store()->text_fields().line_input(key);
            field = editor ? editor->widget() : nullptr;
            return field && field->isVisible();
        })) << key;
        click_to_focus(executor, app.window, field);
        xdotool(executor, {"key", "ctrl+a", "BackSpace"});
        if (!text.isEmpty()) xdotool(executor, {"type", "--delay", "10", text});
        xdotool(executor, {"key", "Return"});
    }
};

TEST_P(PhotoSelectionWindow, ASearchThatHidesTheChosenPhotoEmptiesTheInspector) {
    ShippedApp& app = open_library();
    const std::vector<std::string> all = whole_library(app);
    ASSERT_GT(all.size(), 2u);
    const std::string photo = all[1];
    choose(app, photo);

    // A search that still finds the photo keeps it chosen.
    search(app, QString::fromStdString(photo));
    ASSERT_TRUE(pump_until(executor, [&] { return tiles_shown(app).size() < all.size(); }))
        << "the search narrows the library";
    settle();
    EXPECT_TRUE(inspector_shows(app, photo)) << "a photo the library shows stays chosen";

    // One that finds nothing hides it: the inspector lets it go and says what to do.
    search(app, "no-such-photo-anywhere");
    ASSERT_TRUE(pump_until(executor, [&] { return tiles_shown(app).empty(); }));
    EXPECT_TRUE(pump_until(executor, [&] { return inspector_empty(app); }))
        << "the inspector still shows a photo the library hides: " << inspector_text(app);

    // The photo comes back unchosen when the search is cleared.
    search(app, "");
    ASSERT_TRUE(pump_until(executor, [&] { return tiles_shown(app).size() == all.size(); }));
    EXPECT_TRUE(inspector_empty(app));
}

TEST_P(PhotoSelectionWindow, ADrillThatLeavesTheChosenPhotoOutEmptiesTheInspector) {
    ShippedApp& app = open_library();
    const std::vector<std::string> all = whole_library(app);
    ASSERT_GT(all.size(), 2u);

    // The first place's drill, to learn which photos it keeps; then back to the whole library.
    const std::string explore = "places-exp-" + ids() + "places-hero-0";
    click(app, "vop-action-" + ids() + "nav-places");
    click(app, explore);
    std::vector<std::string> drilled;
    ASSERT_TRUE(pump_until(executor, [&] {
        drilled = tiles_shown(app);
        return drawn(app, "ostrivel-drill-back-btn") && !drilled.empty() &&
               drilled.size() < all.size();
    }));
    click(app, "ostrivel-drill-back-btn");
    click(app, "vop-action-" + ids() + "nav-library");
    std::vector<std::string> shown;
    ASSERT_TRUE(pump_until(executor, [&] {
        shown = tiles_shown(app);
        return !drawn(app, "ostrivel-drill-back-btn") && shown.size() == all.size();
    })) << "the whole library again";
    const auto left_out = std::ranges::find_if(shown, [&](const std::string& name) {
        return std::ranges::find(drilled, name) == drilled.end();
    });
    ASSERT_NE(left_out, shown.end());
    const std::string photo = *left_out;
    choose(app, photo);

    click(app, "vop-action-" + ids() + "nav-places");
    click(app, explore);
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn(app, "ostrivel-drill-back-btn") && tiles_shown(app).size() == drilled.size();
    }));
    EXPECT_TRUE(pump_until(executor, [&] { return inspector_empty(app); }))
        << photo
        << " is not among the drilled photos, yet the inspector shows it: " << inspector_text(app);
}

// The program's default window: the photo chosen is described beside it, on screen, where the
// inspector used to go below the whole library once the photos app was embedded.
TEST_P(PhotoSelectionWindow, AtTheDefaultSizeTheChosenPhotoIsDescribedBesideIt) {
    ShippedApp& app = open_photos(GetParam(), std::string("vop-ir:default-size-") + GetParam().name,
                                  WindowBounds{20, 40, 1440, 900});
    const std::vector<std::string> all = whole_library(app);
    const std::string photo = all.front();
    choose(app, photo);
    const auto tile =
        drawn(app, id_between(app.window->surface().root(), tiles(), "photo-tile-" + photo));
    const auto facts = drawn(app, "view-" + ids() + "photo-facts");
    ASSERT_TRUE(tile && facts);
    EXPECT_GE(facts->bounds.x, tile->bounds.right()) << inspector_text(app);
    EXPECT_LT(facts->bounds.y, tile->bounds.bottom()) << inspector_text(app);
    EXPECT_LE(facts->bounds.right(), float(app.window->width())) << inspector_text(app);
}

TEST_P(PhotoSelectionWindow, OneAccountButtonAtTheTopRight) {
    ShippedApp& app = open_library();
    ASSERT_TRUE(pump_until(executor, [&] { return !tiles_shown(app).empty(); }));
    // The header's button: "Login" while nobody is signed in, the initials once someone is.
    std::vector<std::pair<std::string, ui::Rect>> buttons;
    const std::function<void(const ui::Element&)> collect = [&](const ui::Element& e) {
        if (e.id.find("account-user-menu-") != std::string::npos &&
            !e.id.contains("-user-menu-panel-"))
            buttons.emplace_back(e.id, e.layout.bounds);
        for (const auto& c : e.children) collect(c);
    };
    collect(app.window->surface().root());
    ASSERT_EQ(buttons.size(), 1u) << buttons.size() << " account buttons, the first "
                                  << (buttons.empty() ? "" : buttons.front().first);
    const ui::Rect& at = buttons.front().second;
    EXPECT_GT(at.x, app.window->width() * 0.8f) << "at the right";
    EXPECT_LT(at.y, 80.f) << "at the top";
    EXPECT_GT(ink_in(picture(app), at), 10) << "and drawn";
}

INSTANTIATE_TEST_SUITE_P(Placements, PhotoSelectionWindow, ::testing::ValuesIn(kPhotosPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace page_window_tests
