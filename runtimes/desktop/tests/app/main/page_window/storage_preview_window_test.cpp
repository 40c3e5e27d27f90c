// The storage app's preview panel, through the real window: until a file is chosen it shows its
// hint alone, not a folder nobody chose beside words asking to choose one; the chosen file then
// takes the hint's place.

#include "app/main/page_window/shipped_app_windows.hpp"

namespace page_window_tests {
namespace {

constexpr std::string_view kPreviewHint = "Select a file or folder to see it here.";

struct StoragePage {
    const char* nav;     // empty: the app opens on the page
    const char* list;    // the list the file is chosen in
    const char* folder;  // opened first when not empty
};

class StoragePreviewWindow : public ShippedAppsSuite {
protected:
    // Wide enough for the preview beside the list.
    ShippedApp& open_wide(const std::string& key) {
        auto [window, page] =
            open_real_window(key, port(), WindowBounds{20, 40, 1400, 1000}, "vaultrin", "vaultrin");
        EXPECT_TRUE(window && page);
        shipped.push_back({window, page});
        EXPECT_TRUE(pump_until(executor, [&] { return page && page->store() != nullptr; }));
        return shipped.back();
    }
    // The id of the list's drawn row whose text begins with the name, once it is drawn.
    std::string row(const ShippedApp& app, std::string_view list, std::string_view name) {
        std::string id;
        pump_until(executor, [&] {
            for (int i = 0; i < 60; ++i) {
                std::string candidate = "hox-row-" + std::string(list) + "-" + std::to_string(i);
                const auto found = drawn(app, candidate);
                if (!found) break;
                if (drawn_text_of(*found->element).starts_with(name)) {
                    id = std::move(candidate);
                    return true;
                }
            }
            return false;
        });
        return id.empty() ? "(no row " + std::string(name) + ")" : id;
    }
    std::string panel_text(const ShippedApp& app) const {
        const auto panel = drawn(app, "view-preview-panel");
        return panel ? drawn_text_of(*panel->element) : "(no panel)";
    }
};

TEST_F(StoragePreviewWindow, TheHintStandsAloneUntilAFileIsChosen) {
    const StoragePage pages[] = {
        {"", "files", "Documents"},
        {"vop-action-nav-workbench", "documents", ""},
    };
    for (const StoragePage& page : pages) {
        ShippedApp& app = open_wide(std::string("vop-ir:preview-") + page.list);
        if (*page.nav) click(app, page.nav);
        if (*page.folder) click(app, row(app, page.list, page.folder));
        const std::string file = row(app, page.list, "readme.md");
        ASSERT_NE(file, "(no row readme.md)") << page.list;

        const ui::Element* hint = element_with_text(app.window->surface().root(), kPreviewHint);
        ASSERT_NE(hint, nullptr) << page.list << ": " << panel_text(app);
        EXPECT_GT(ink_in(picture(app), hint->layout.bounds), 20) << "the hint is drawn";
        EXPECT_EQ(panel_text(app), std::string("Preview") + std::string(kPreviewHint))
            << page.list << ": the panel shows more than its hint before anything is chosen";

        click(app, file);
        ASSERT_TRUE(pump_until(executor,
                               [&] {
                                   return panel_text(app).find("readme.md") != std::string::npos &&
                                          !element_with_text(app.window->surface().root(), kPreviewHint);
                               }))
            << page.list << ": " << panel_text(app);
        EXPECT_TRUE(pump_until(executor,
                               [&] {
                                   const ui::Element* name = element_with_text(
                                       *drawn(app, "view-preview-panel")->element, "readme.md");
                                   return name && ink_in(picture(app), name->layout.bounds) > 10;
                               }))
            << "the chosen file is drawn in the panel: " << panel_text(app);
    }
}

}  // namespace
}  // namespace page_window_tests
