// The built-in apps as shipped, in page windows against a development daemon started with its
// sample data: each app's main job done through clicks on drawn elements, and what it wrote is on
// the daemon's disk.

#include <cstdlib>
#include <fstream>

#include "app/main/open_requests.hpp"
#include "app/main/page_window/daemon_suite_fixture.hpp"
#include "app/main/page_window/scripted_open_panel.hpp"
#include "app/main/sidebar_seed.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/surfaces.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {
namespace {

const fs::path kTinkets = fs::path(KEL_REPO_ROOT) / "tinkets";

class BuiltInApps : public DaemonSuite {
protected:
    ScriptedPanel panel;
    test_support::TempDir picks;

    static void SetUpTestSuite() {
        ::setenv("KEL_STANDIN_SAMPLE_DATA", "1", 1);
        start_daemon();
        ::unsetenv("KEL_STANDIN_SAMPLE_DATA");
    }
    void SetUp() override {
        DaemonSuite::SetUp();
        viewport = {1440, 900};
        app_modules::register_all_renderers();
        page_window::install_open_panel(&panel);
        page_window::AppLoadEnv env = page_window::app_load_env();
        env.vaultrin_dir = [] { return std::optional(kTinkets / "vaultrin" / ".vop"); };
        env.bundled_tinket_dir = [](std::string_view name) {
            return std::optional(kTinkets / std::string(name) / ".vop");
        };
        page_window::app_load_env() = env;
    }
    void TearDown() override {
        page_window::install_open_panel(nullptr);
        DaemonSuite::TearDown();
    }
    bool click(NativeVopIrWindow& window, std::string_view id) {
        const bool clicked = ui::dispatch_click(*surface, id);
        frame(window);
        return clicked;
    }
    std::optional<ui::Found> find(std::string_view id) const {
        return ui::find(surface->root(), id);
    }
    std::string text(std::string_view id) const {
        auto found = find(id);
        return found ? all_text(*found->element) : std::string("(missing)");
    }
    static std::string all_text(const ui::Element& e) {
        std::string out = e.has_text() ? e.text() : std::string();
        for (const auto& c : e.children) out += all_text(c);
        return out;
    }
    // The row of the list whose text begins with `name`.
    std::string row_named(std::string_view list, std::string_view name) const {
        for (int i = 0; i < 60; ++i) {
            std::string id = "hox-row-" + std::string(list) + "-" + std::to_string(i);
            if (!find(id)) break;
            if (text(id).starts_with(name)) return id;
        }
        return "(no row " + std::string(name) + ")";
    }
    static std::optional<std::string> toast(const NativeVopIrWindow& window) {
        const auto& t = window.store()->page_chrome().toast();
        return t ? std::optional(t->text) : std::nullopt;
    }
};

// Open a folder and a file, upload a file and see it listed, make a folder: the storage app.
TEST_F(BuiltInApps, StorageOpensFoldersAndFilesUploadsAndMakesFolders) {
    auto& window = open(port(), "vaultrin", "vop-ir:vaultrin");
    frame(window);
    EXPECT_EQ(window.store()->page_session().current_page(), "files");

    ASSERT_TRUE(click(window, row_named("files", "Documents")));
    ASSERT_TRUE(find(row_named("files", "readme.md")));
    ASSERT_TRUE(click(window, row_named("files", "readme.md")));
    EXPECT_EQ(window.store()->list_controls().selections().at("files"), "/Documents/readme.md");
    EXPECT_NE(text("view-preview-panel").find("readme.md"), std::string::npos)
        << text("view-preview-panel");

    const fs::path picked = picks.path() / "field-notes.txt";
    std::ofstream(picked) << "seen a heron";
    panel.answers = {std::vector<std::string>{picked.string()}};
    ASSERT_TRUE(click(window, "hox-act-upload-files"));
    frame(window);
    std::ifstream stored(daemon->root() / "Documents" / "field-notes.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "seen a heron");
    EXPECT_NE(row_named("files", "field-notes.txt"), "(no row field-notes.txt)");

    ASSERT_TRUE(click(window, "hox-act-mkdir-files"));
    window.store()->node_states().apply_state_write("__list_mkdir::files", "value", "Receipts");
    ASSERT_TRUE(click(window, "hox-mkdir-submit-files"));
    frame(window);
    EXPECT_TRUE(fs::is_directory(daemon->root() / "Documents" / "Receipts"));
    EXPECT_NE(row_named("files", "Receipts"), "(no row Receipts)");
    EXPECT_EQ(toast(window), "Created folder 'Receipts'");
}

// The named forms open the same app on their page: the workbench's folder tree drives its file
// list, and a photo opens in the lightbox.
TEST_F(BuiltInApps, NamedStorageFormsOpenTheirPage) {
    auto& bench = open(port(), "vaultrin:workbench", "vop-ir:vaultrin:workbench");
    frame(bench);
    EXPECT_EQ(bench.store()->page_session().current_page(), "workbench");
    ASSERT_TRUE(find("hox-tree-row-folders-3"));
    EXPECT_NE(row_named("documents", "budget.csv"), "(no row budget.csv)");

    auto& photos = open(port(), "vaultrin:ostrivel", "vop-ir:vaultrin:ostrivel");
    frame(photos);
    EXPECT_EQ(photos.store()->page_session().current_page(), "ostrivel");
    ASSERT_TRUE(find("hox-grid-photos-7"));
    EXPECT_FALSE(find("hox-grid-photos-8"));
    ASSERT_TRUE(click(photos, "hox-grid-photos-2"));
    const VopRuntimeStore& store = *photos.store();
    EXPECT_EQ(store.list_controls().selections().at("photos"), "/Photos/lisbon-sunset.png");
    const auto state = store.effective_state(*store.find_node_by_id("ostrivel-lightbox"));
    ASSERT_TRUE(state.find("open"));
    EXPECT_EQ(*state.find("open"), core::JsonValue(true));
}

// The instances app lists the daemon's instances and peers; choosing one shows where it runs.
TEST_F(BuiltInApps, InstancesListPeersAndOpenOne) {
    auto& window = open(port(), "instances", "vop-ir:instances");
    frame(window);
    EXPECT_EQ(window.store()->page_session().current_page(), "index");
    ASSERT_TRUE(find("hox-tpl-sel-instances-3-instance-card-online-lisbon-peer"));
    // The one instance that does not answer gets the offline card.
    EXPECT_TRUE(find("hox-tpl-sel-instances-2-instance-card-offline-garage-nas"));
    EXPECT_EQ(text("view-instance-facts"), "(missing)") << "nothing is chosen yet";

    ASSERT_TRUE(click(window, "hox-tpl-sel-instances-1-instance-card-online-studio-mac"));
    const std::string facts = text("view-instance-facts");
    EXPECT_NE(facts.find("Studio Mac"), std::string::npos) << facts;
    EXPECT_NE(facts.find("192.168.1.24:4900"), std::string::npos) << facts;
    EXPECT_NE(facts.find("online"), std::string::npos) << facts;
    // The scope is shown in words, on the card and in the facts; the stored "lan" is not.
    EXPECT_NE(facts.find("Local network"), std::string::npos) << facts;
    EXPECT_EQ(facts.find("lan"), std::string::npos) << facts;
    EXPECT_NE(text("hox-tpl-sel-instances-3-instance-card-online-lisbon-peer").find("Mesh peer"),
              std::string::npos);
    window.vop_set_locale("zh");
    frame(window);
    EXPECT_NE(text("view-instance-facts").find("局域网"), std::string::npos) << text("view-instance-facts");
    EXPECT_NE(text("hox-tpl-sel-instances-3-instance-card-online-lisbon-peer").find("网状网络节点"),
              std::string::npos);

    auto& tray = open(port(), "instances:tray", "vop-ir:instances:tray");
    frame(tray);
    EXPECT_EQ(tray.store()->page_session().current_page(), "tray");
    EXPECT_NE(text("view-tray-instance-offline-garage-nas").find("Garage NAS"), std::string::npos);
}

// The photo tiles of the library as drawn, in order: the file name each stands for.
std::vector<std::string> library_tiles(const ui::Element& e) {
    std::vector<std::string> out;
    constexpr std::string_view prefix = "hox-tpl-sel-library-";
    if (e.id.starts_with(prefix)) {
        out.push_back(e.id.substr(e.id.find("-photo-tile-") + 12));
        return out;
    }
    for (const auto& c : e.children)
        for (auto& name : library_tiles(c)) out.push_back(std::move(name));
    return out;
}

// A country chosen on the places view filters the library under its back banner, sorting and
// searching narrow it further, and the chosen photo opens large in the lightbox.
TEST_F(BuiltInApps, PhotosFilterByPlaceAndOpenOneInTheLightbox) {
    auto& window = open(port(), "kel-photos", "vop-ir:kel-photos");
    frame(window);
    frame(window);
    EXPECT_EQ(window.store()->page_session().current_page(), "home");
    EXPECT_EQ(library_tiles(surface->root()),
              (std::vector<std::string>{"paris-river", "paris-cafe", "kyoto-garden", "kyoto-temple",
                                        "lisbon-sunset", "lisbon-tram", "reykjavik-falls",
                                        "reykjavik-harbour"}));

    ASSERT_TRUE(click(window, "vop-action-nav-places"));
    frame(window);
    ASSERT_TRUE(find("view-country-japan")) << "the countries of the photo view are listed";
    ASSERT_TRUE(click(window, "view-country-japan"));
    EXPECT_EQ(library_tiles(surface->root()),
              (std::vector<std::string>{"kyoto-garden", "kyoto-temple"}));
    EXPECT_EQ(text("ostrivel-drill-back-btn"), "← Places");

    ASSERT_TRUE(click(window, "vop-action-filter-oldest"));
    EXPECT_EQ(library_tiles(surface->root()),
              (std::vector<std::string>{"kyoto-temple", "kyoto-garden"}));

    ASSERT_TRUE(click(window, "hox-tpl-sel-library-0-photo-tile-kyoto-temple"));
    const VopRuntimeStore& store = *window.store();
    EXPECT_EQ(store.list_controls().selections().at("library"),
              "/spaces/default/views/photos/kyoto-temple");
    const std::string facts = text("view-photo-facts");
    EXPECT_NE(facts.find("kyoto-temple.png"), std::string::npos) << facts;
    EXPECT_NE(facts.find("Kiyomizu-dera"), std::string::npos) << facts;
    EXPECT_NE(facts.find("Sony A7 IV"), std::string::npos) << facts;
    EXPECT_NE(facts.find("2024"), std::string::npos) << "the capture time is shown: " << facts;

    ASSERT_TRUE(click(window, "vop-action-photo-open"));
    const VopJsonNode& lightbox_node = *store.find_node_by_id("ostrivel-lightbox");
    EXPECT_EQ(*store.effective_state(lightbox_node).find("open"), core::JsonValue(true));
    // The lightbox as its overlay window draws it: the chosen photo, large, among the filtered
    // photos in the library's order.
    auto lightbox = [&] {
        executor.run_pending();
        surface = std::make_unique<ui::Surface>();
        surface->set_viewport({1080, 720});
        surface->set_root(
            renderer::render_native_overlay_window_content(lightbox_node, store, window.ui_cx()));
        return all_text(surface->root());
    };
    EXPECT_NE(lightbox().find("1 / 2"), std::string::npos) << all_text(surface->root());
    EXPECT_TRUE(store.view_tables().images().with(
        [](const auto& table) { return table.contains("/Photos/kyoto-temple.png"); }));
    ASSERT_TRUE(ui::dispatch_click(*surface, "lb-next-ostrivel-lightbox"));
    EXPECT_NE(lightbox().find("2 / 2"), std::string::npos);
    EXPECT_EQ(store.list_controls().selections().at("library"),
              "/spaces/default/views/photos/kyoto-garden");
    ASSERT_TRUE(ui::dispatch_click(*surface, "lb-close-ostrivel-lightbox"));
    frame(window);
    EXPECT_EQ(*store.effective_state(lightbox_node).find("open"), core::JsonValue(false));

    // Back to every place; a search narrows the library to what it names.
    ASSERT_TRUE(click(window, "ostrivel-drill-back-btn"));
    ASSERT_TRUE(click(window, "vop-action-nav-library"));
    EXPECT_EQ(library_tiles(surface->root()).size(), 8u);
    window.text_inputs().send("library-search", "leica");
    frame(window);
    EXPECT_EQ(library_tiles(surface->root()),
              (std::vector<std::string>{"paris-cafe", "paris-river"}));
    ui::render_offscreen(*surface).save(QStringLiteral("kel_photos_searched.png"));
}

// The desktop shell's seeded "KEL Photos" entry opens this app: its twin's native window loads the
// photos app by the entry's tinket and shows the library.
TEST_F(BuiltInApps, TheSidebarsPhotosEntryOpensThePhotosApp) {
    vop::WorkspaceConfig config;
    app::seed_sidebar_config(config, port());
    std::optional<vop::WorkspaceNavItem> entry;
    for (const auto& group : config.groups)
        for (const auto& item : group.items)
            if (item.id == "vur-kel-photos") entry = item;
    ASSERT_TRUE(entry);
    const auto requests = app::twin_window_requests(entry, port(), 0, false);
    ASSERT_FALSE(requests.empty());
    const auto* native = std::get_if<app::NativeWindowRequest>(&requests.front());
    ASSERT_TRUE(native);
    EXPECT_EQ(native->tinket, "kel-photos");

    auto& window = open(port(), native->app_spec, native->key);
    frame(window);
    frame(window);
    EXPECT_EQ(window.store()->bundle().app_name, "kel-photos");
    EXPECT_EQ(library_tiles(surface->root()).size(), 8u);
}

}  // namespace
}  // namespace page_window_tests
