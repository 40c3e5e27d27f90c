// The built-in apps as shipped, in real page windows on the X server against a development daemon
// that serves its sample data: a person browses to a file and reads it, writes a note, saves it,
// opens it again, previews a picture in the storage app and opens a photo large. Clicks and keys
// go through xdotool; what is checked is the drawn element tree and the window's pixels. A note is
// deleted too, after the button asks a second time.

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "app/main/page_window/shipped_app_windows.hpp"
#include "ui/native.hpp"
#include "ui/surface/testing.hpp"
#include "render/renderer/builtin_renderers.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {
namespace {

class ShippedAppWindows : public ShippedAppsSuite {
protected:
    ui::Window* window = nullptr;
    NativeVopIrWindow* page = nullptr;

    void TearDown() override {
        delete window;
        ShippedAppsSuite::TearDown();
    }

    void open_app(const std::string& app, const std::string& key) {
        open_native_vop_ir_window(key, port(), app, app, WindowBounds{40, 40, 1440, 900});
        {
            std::lock_guard lock(window_registry::REG().mutex);
            window = qobject_cast<ui::Window*>(window_registry::REG().windows.at(key).data());
        }
        ASSERT_NE(window, nullptr);
        page = window->findChild<NativeVopIrWindow*>();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(pump_until(executor, [&] { return page->store() != nullptr; }));
    }
    std::optional<ui::Found> drawn(std::string_view id) const {
        return ui::find(window->surface().root(), id);
    }
    std::string drawn_text(std::string_view id) const {
        auto found = drawn(id);
        return found ? drawn_text_of(*found->element) : std::string();
    }
    // The id of the drawn row of the list whose text begins with the name, once it is drawn.
    std::string row(std::string_view list, std::string_view name) {
        std::string id;
        pump_until(executor, [&] {
            for (int i = 0; i < 60; ++i) {
                std::string candidate = "hox-row-" + std::string(list) + "-" + std::to_string(i);
                if (!drawn(candidate)) break;
                if (drawn_text(candidate).starts_with(name)) {
                    id = candidate;
                    return true;
                }
            }
            return false;
        });
        return id.empty() ? "(no row " + std::string(name) + ")" : id;
    }
    void click(std::string_view id) {
        ASSERT_TRUE(pump_until(executor, [&] { return drawn(id).has_value(); })) << id;
        click_element(executor, *window, id);
    }
    void double_click(std::string_view id) {
        ASSERT_TRUE(pump_until(executor, [&] { return drawn(id).has_value(); })) << id;
        const auto found = drawn(id);
        window->raise();
        window->activateWindow();
        xdotool(executor, {"windowfocus", "--sync", QString::number(window->winId())});
        const QPoint centre = window->mapToGlobal(
            QPoint(int(found->bounds.x + found->bounds.width / 2),
                   int(found->bounds.y + found->bounds.height / 2)));
        xdotool(executor, {"mousemove", QString::number(centre.x()), QString::number(centre.y()),
                           "click", "--repeat", "2", "--delay", "60", "1"});
    }
    // The window of an open overlay of the page, once it is shown.
    ui::Window* overlay_window(const std::string& id) {
        ui::Window* shown = nullptr;
        pump_until(executor, [&] {
            auto it = page->overlay_windows().find(id);
            shown = it == page->overlay_windows().end()
                        ? nullptr
                        : qobject_cast<ui::Window*>(it->second.data());
            return shown && shown->isVisible();
        });
        return shown;
    }
    QImage picture() const {
        return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
    }
    std::optional<std::string> toast() const {
        const auto& t = page->store()->page_chrome().toast();
        return t ? std::optional(t->text) : std::nullopt;
    }
    // The toast as the window draws it: its text, laid out inside the window and painted there
    // (its ink differs from the page behind it); empty while none shows.
    std::string toast_on_screen() const {
        const auto found = drawn("vop-toast");
        if (!found) return {};
        const QRectF box(found->bounds.x, found->bounds.y, found->bounds.width, found->bounds.height);
        if (box.isEmpty() || !QRectF(0, 0, window->width(), window->height()).contains(box)) return {};
        const QImage shot = picture();
        const QColor behind = shot.pixelColor(int(box.left()) - 4, int(box.center().y()));
        int ink = 0;
        for (int x = int(box.left()) + 1; x < int(box.right()); ++x)
            ink += shot.pixelColor(x, int(box.center().y())) != behind;
        return ink > 10 ? drawn_text_of(*found->element) : std::string();
    }
    ui::NativeEditorRef editor_of(const std::string& key, bool area) const {
        return area ? page->store()->text_fields().field_input(key)
                    : page->store()->text_fields().line_input(key);
    }
    QWidget* editor(const std::string& key, bool area) const {
        const ui::NativeEditorRef e = editor_of(key, area);
        return e ? e->widget() : nullptr;
    }
    std::string editor_text(const std::string& key, bool area) const {
        const ui::NativeEditorRef e = editor_of(key, area);
        return e ? e->text() : "(none)";
    }
    void type_into(const std::string& key, bool area, const QString& text) {
        QWidget* widget = nullptr;
        ASSERT_TRUE(pump_until(executor, [&] {
            widget = editor(key, area);
            return widget && widget->isVisible() && widget->width() > 0;
        })) << key;
        click_to_focus(executor, window, widget);
        xdotool(executor, {"type", "--delay", "10", text});
    }
};

TEST_F(ShippedAppWindows, FilesBrowseToADocumentAndShowItsText) {
    open_app("my-kel-computer", "vop-ir:shipped-files");
    click("vop-action-nav-files");
    click("vop-action-files-documents");
    const std::string readme = row("files-list", "readme.md");
    ASSERT_NE(readme, "(no row readme.md)");
    // Nothing chosen yet: the panel holds its hint alone, no summary of some other folder.
    EXPECT_EQ(drawn_text("view-files-preview-panel"), "PreviewChoose a file to see it here.");
    click(readme);
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text("hox-preview-text-files-preview").find("Welcome") != std::string::npos;
    })) << drawn_text("view-files-preview-panel");
    EXPECT_EQ(page->store()->list_controls().selections().at("files-list"), "/Documents/readme.md");
    EXPECT_EQ(drawn_text("view-files-preview-panel").find("Choose a file"), std::string::npos);

    // The text lies inside the preview panel, and it is drawn: its box holds ink.
    const auto panel = drawn("view-files-preview-panel");
    const auto text = drawn("hox-preview-text-files-preview");
    ASSERT_TRUE(panel && text);
    EXPECT_GE(text->bounds.x, panel->bounds.x);
    EXPECT_LE(text->bounds.x + text->bounds.width, panel->bounds.x + panel->bounds.width + 0.5f);
    ASSERT_TRUE(pump_until(executor, [&] { return ink_in(picture(), text->bounds) > 40; }))
        << "no text drawn in the preview";

    // Home goes back to the top of the served folders.
    click("vop-action-files-home");
    EXPECT_NE(row("files-list", "Photos"), "(no row Photos)");
    EXPECT_EQ(page->store()->node_states().src_overrides().at("files-list"), "/");
}

// Entries Files cannot show as what they seem say why when chosen, and the file chosen before never
// stays in the preview: a link to itself, a fifo, a name with a newline, a name that is not UTF-8.
TEST_F(ShippedAppWindows, FilesSayWhyAnEntryCannotBeOpened) {
    const fs::path odd = daemon->root() / "Documents" / "Odd";
    struct Gone {
        fs::path dir;
        ~Gone() { fs::remove_all(dir); }
    } gone{odd};
    fs::create_directories(odd);
    std::ofstream(odd / "plain.txt") << "plain words";
    fs::create_symlink("loop", odd / "loop");
    ASSERT_EQ(::mkfifo((odd / "pipe").c_str(), 0600), 0);
    std::ofstream(odd / "two\nlines") << "x";
    std::ofstream(odd / "bad-\xff") << "x";

    open_app("my-kel-computer", "vop-ir:shipped-odd");
    click("vop-action-nav-files");
    click("vop-action-files-documents");
    click(row("files-list", "Odd"));
    const std::string plain = row("files-list", "plain.txt");
    ASSERT_NE(plain, "(no row plain.txt)");
    const std::string reason_id = "hox-preview-reason-files-preview";
    struct Case {
        const char* row;
        const char* said;
    };
    const Case cases[] = {{"loop", "This is a link that points to itself"},
                          {"pipe", "This is not a regular file"},
                          {"two", "This name cannot be opened here"},
                          {"bad-", "This name cannot be opened here"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        click(plain);
        ASSERT_TRUE(pump_until(executor, [&] {
            return drawn_text("hox-preview-text-files-preview").find("plain words") != std::string::npos;
        })) << drawn_text("view-files-preview-panel");
        const std::string odd_row = row("files-list", c.row);
        ASSERT_NE(odd_row, std::string("(no row ") + c.row + ")");
        EXPECT_EQ(drawn_text(odd_row).find("0 B"), std::string::npos) << drawn_text(odd_row);
        click(odd_row);
        ASSERT_TRUE(pump_until(executor, [&] { return drawn_text(reason_id) == c.said; }))
            << drawn_text("view-files-preview-panel");
        EXPECT_FALSE(drawn("hox-preview-text-files-preview")) << "the file chosen before still shows";
        // Drawn well after a fetch would have landed, it still says only why.
        const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        pump_until(executor, [&] { return std::chrono::steady_clock::now() >= later; });
        EXPECT_EQ(drawn_text(reason_id), c.said);
        EXPECT_EQ(drawn_text("view-files-preview-panel"), std::string("Preview") + c.said);
    }
    const auto reason = drawn(reason_id);
    ASSERT_TRUE(reason);
    ASSERT_TRUE(pump_until(executor, [&] { return ink_in(picture(), reason->bounds) > 40; })) << "the reason is not drawn";
}

// Folders open on one click; a person who double-clicks one by habit stays in it, though the
// second press lands on the ".." row that took the folder's place.
// Grid view changes how the folder is drawn, not the page around it: the places, the folder and
// the preview keep their columns and their line.
TEST_F(ShippedAppWindows, FilesGridViewKeepsTheColumns) {
    open_app("my-kel-computer", "vop-ir:shipped-grid");
    click("vop-action-nav-files");
    ASSERT_NE(row("files-list", "Documents"), "(no row Documents)");
    const char* columns[] = {"view-files-places", "view-files-main", "view-files-preview-panel"};
    std::vector<ui::Rect> listed;
    for (const char* id : columns) listed.push_back(drawn(id)->bounds);
    for (const char* mode : {"hox-mode-grid-files-list", "hox-mode-list-files-list"}) {
        SCOPED_TRACE(mode);
        click(mode);
        ASSERT_TRUE(pump_until(executor, [&] {
            return drawn(std::string_view(mode) == "hox-mode-grid-files-list" ? "hox-grid-files-list-0"
                                                                             : "hox-row-files-list-0")
                .has_value();
        }));
        for (std::size_t i = 0; i < std::size(columns); ++i) {
            const ui::Rect now = drawn(columns[i])->bounds;
            EXPECT_NEAR(now.width, listed[i].width, 0.5f) << columns[i];
            EXPECT_NEAR(now.x, listed[i].x, 0.5f) << columns[i];
            EXPECT_NEAR(now.y, listed[i].y, 0.5f) << columns[i];
        }
    }
}

// The path line above the folder reads the root once, as its own crumb.
TEST_F(ShippedAppWindows, FilesTheRootsPathLineReadsOnce) {
    open_app("my-kel-computer", "vop-ir:shipped-root");
    click("vop-action-nav-files");
    ASSERT_NE(row("files-list", "Documents"), "(no row Documents)");
    const std::string shown = drawn_text("view-files-main");
    EXPECT_EQ(shown.find("/   /"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/"), std::string::npos) << shown;
}

TEST_F(ShippedAppWindows, FilesAFolderDoubleClickedOpensItOnce) {
    open_app("my-kel-computer", "vop-ir:shipped-files-double");
    click("vop-action-nav-files");
    const std::string documents = row("files-list", "Documents");
    ASSERT_NE(documents, "(no row Documents)");
    double_click(documents);
    ASSERT_NE(row("files-list", "readme.md"), "(no row readme.md)");
    // Long enough for a second navigation to have landed, had the second press made one.
    QTest::qWait(400);
    executor.run_pending();
    EXPECT_EQ(page->store()->node_states().src_overrides().at("files-list"), "/Documents");
    EXPECT_NE(row("files-list", "readme.md"), "(no row readme.md)");
}

TEST_F(ShippedAppWindows, NotesWriteSaveReopenDeleteAndAFailureLosesNothing) {
    open_app("my-kel-computer", "vop-ir:shipped-notes");
    click("vop-action-nav-notes");
    ASSERT_NE(row("notes-list", "Welcome.md"), "(no row Welcome.md)");

    type_into("notes-subject", false, "Groceries");
    type_into("notes-body", true, "eggs and milk");
    ASSERT_TRUE(pump_until(executor, [&] {
        return editor_text("notes-body", true) == "eggs and milk";
    }));
    click("vop-action-notes-save");
    const fs::path saved = daemon->root() / "Notes" / "Groceries.md";
    ASSERT_TRUE(pump_until(executor, [&] { return toast() == "Saved Groceries.md"; }))
        << toast().value_or("(no toast)");
    ASSERT_TRUE(pump_until(executor, [&] { return toast_on_screen() == "Saved Groceries.md"; }))
        << "the save shows its toast: " << toast_on_screen();
    std::ifstream in(saved);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "eggs and milk");
    const std::string listed = row("notes-list", "Groceries.md");
    ASSERT_NE(listed, "(no row Groceries.md)") << "the list shows the saved note";

    // Clear empties both fields on screen; choosing the note brings it back.
    click("vop-action-notes-clear");
    ASSERT_TRUE(pump_until(executor, [&] {
        return editor_text("notes-subject", false).empty() && editor_text("notes-body", true).empty();
    })) << editor_text("notes-subject", false);
    click(listed);
    ASSERT_TRUE(pump_until(executor, [&] {
        return editor_text("notes-subject", false) == "Groceries" &&
               editor_text("notes-body", true) == "eggs and milk";
    })) << editor_text("notes-subject", false) << " / " << editor_text("notes-body", true);

    // A write the daemon refuses: the toast says so, the fields and the file keep what they had.
    faults(R"([{"match":{"path":"/api/hox/rpc","rpcType":"write"},"status":507,
               "body":{"ok":false,"error":{"message":"disk full","code":"HOX_FULL"}}}])");
    type_into("notes-body", true, " and bread");
    ASSERT_TRUE(pump_until(executor, [&] {
        return editor_text("notes-body", true) == "eggs and milk and bread";
    }));
    click("vop-action-notes-save");
    ASSERT_TRUE(pump_until(executor, [&] {
        return toast() == "Could not save Groceries.md: disk full";
    })) << toast().value_or("(no toast)");
    EXPECT_EQ(editor_text("notes-body", true), "eggs and milk and bread");
    EXPECT_EQ(editor_text("notes-subject", false), "Groceries");
    std::ifstream kept(saved);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "eggs and milk");
    kept.close();

    // Delete asks once more, in red, before the note goes.
    click("vop-action-notes-delete");
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text("vop-action-notes-delete").starts_with("Confirm Delete");
    })) << drawn_text("vop-action-notes-delete");
    EXPECT_TRUE(fs::exists(saved)) << "the first click deletes nothing";
    const auto armed = drawn("vop-action-notes-delete");
    ASSERT_TRUE(armed);
    ASSERT_TRUE(pump_until(executor, [&] {
        const QImage shot = picture();
        int red = 0;
        for (int y = int(armed->bounds.y); y < int(armed->bounds.y + armed->bounds.height); ++y)
            for (int x = int(armed->bounds.x); x < int(armed->bounds.x + armed->bounds.width); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 80 && c.blue() < 80) ++red;
            }
        return red > 200;
    })) << "the armed button is drawn red";
    click("vop-action-notes-delete");
    ASSERT_TRUE(pump_until(executor, [&] { return toast() == "Note deleted"; }))
        << toast().value_or("(no toast)");
    ASSERT_TRUE(pump_until(executor, [&] { return toast_on_screen() == "Note deleted"; }))
        << "the delete shows its toast: " << toast_on_screen();
    EXPECT_FALSE(fs::exists(saved)) << "the file is gone from the disk";
    EXPECT_TRUE(fs::exists(daemon->root() / "Notes" / "Welcome.md"));
    ASSERT_TRUE(pump_until(executor, [&] {
        return editor_text("notes-subject", false).empty() && editor_text("notes-body", true).empty();
    })) << "the editor is emptied";
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text("view-notes-saved").find("Groceries.md") == std::string::npos &&
               drawn_text("view-notes-saved").find("Welcome.md") != std::string::npos;
    })) << drawn_text("view-notes-saved");

    // A note that is not there: the toast says so and nothing else goes.
    type_into("notes-subject", false, "Groceries");
    ASSERT_TRUE(pump_until(executor, [&] { return editor_text("notes-subject", false) == "Groceries"; }));
    click("vop-action-notes-delete");
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text("vop-action-notes-delete").starts_with("Confirm Delete");
    }));
    click("vop-action-notes-delete");
    ASSERT_TRUE(pump_until(executor, [&] {
        return toast().value_or("").find("Groceries.md not found") != std::string::npos;
    })) << toast().value_or("(no toast)");
    EXPECT_EQ(page->store()->page_chrome().toast()->intent, "error");
    EXPECT_EQ(editor_text("notes-subject", false), "Groceries") << "a failed delete keeps the editor";
    EXPECT_TRUE(fs::exists(daemon->root() / "Notes" / "Welcome.md"));
}

TEST_F(ShippedAppWindows, StoragePreviewsAPictureAndItsPhotosPageCountsOnlyPictures) {
    put("/Photos/shopping.txt", "not a photo");
    open_app("vaultrin", "vop-ir:shipped-vaultrin");
    click(row("files", "Photos"));
    const std::string temple = row("files", "kyoto-temple.png");
    ASSERT_NE(temple, "(no row kyoto-temple.png)");
    click(temple);
    // The preview shows the picture itself: an image element, drawn in the photo's colours.
    ASSERT_TRUE(pump_until(executor, [&] {
        const auto panel = drawn("view-preview-panel");
        return panel && first_image(*panel->element);
    })) << drawn_text("view-preview-panel");
    const ui::Rect shown = first_image(*drawn("view-preview-panel")->element)->layout.bounds;
    EXPECT_GT(shown.width, 200.f) << "the picture takes the preview's width";
    const QImage shot = picture();
    int sky = 0;
    for (int y = int(shown.y); y < int(shown.y + shown.height); ++y)
        for (int x = int(shown.x); x < int(shown.x + shown.width); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The temple photo's sky: light blue, more blue than red.
            if (c.blue() > 200 && c.red() < 215 && c.blue() - c.red() > 25) ++sky;
        }
    EXPECT_GT(sky, 500) << "the picture's sky is on screen";

    // A double click opens the file in a window of its own, showing the picture.
    double_click(temple);
    ui::Window* viewer = overlay_window("file-viewer");
    ASSERT_NE(viewer, nullptr) << "a double click opens the file";
    EXPECT_TRUE(pump_until(executor, [&] { return first_image(viewer->surface().root()); }));
    xdotool(executor, {"windowfocus", "--sync", QString::number(viewer->winId())});
    xdotool(executor, {"key", "Escape"});
    ASSERT_TRUE(pump_until(executor, [&] { return !page->overlay_windows().contains("file-viewer"); }))
        << "Escape closes the file's window";

    // The photos page lists the eight pictures, not the text file, each with its thumbnail.
    click("vop-action-nav-ostrivel");
    ASSERT_TRUE(pump_until(executor, [&] { return drawn("hox-grid-photos-7").has_value(); }));
    EXPECT_FALSE(drawn("hox-grid-photos-8"));
    EXPECT_EQ(drawn_text("view-ostrivel").find("shopping.txt"), std::string::npos);
    ASSERT_TRUE(pump_until(executor, [&] {
        auto tile = drawn("hox-grid-photos-0");
        return tile && first_image(*tile->element);
    })) << "tiles show thumbnails, not placeholders";
}

TEST_F(ShippedAppWindows, APhotoOpensInTheLightboxFillingItsStage) {
    open_app("kel-photos", "vop-ir:shipped-photos");
    const std::string tile = "hox-tpl-sel-library-0-photo-tile-paris-river";
    click(tile);
    ASSERT_TRUE(pump_until(executor, [&] {
        return drawn_text("view-photo-facts").find("paris-river.png") != std::string::npos;
    }));
    click("vop-action-photo-open");
    ui::Window* viewer = overlay_window("ostrivel-lightbox");
    ASSERT_NE(viewer, nullptr);
    const ui::Element* photo = nullptr;
    std::optional<ui::Found> stage;
    ASSERT_TRUE(pump_until(executor, [&] {
        stage = ui::find(viewer->surface().root(), "lb-stage-ostrivel-lightbox");
        photo = stage ? first_image(*stage->element) : nullptr;
        return photo != nullptr;
    })) << "the stage shows the photo";
    const ui::Rect placed = photo->layout.bounds;
    // A 160 × 120 photo is drawn as large as the stage allows, not at its own size, and all of
    // it is inside the stage.
    EXPECT_GT(placed.height, 0.85f * stage->bounds.height)
        << placed.width << "x" << placed.height << " in " << stage->bounds.width << "x"
        << stage->bounds.height;
    EXPECT_GE(placed.y, stage->bounds.y - 0.5f);
    EXPECT_LE(placed.y + placed.height, stage->bounds.y + stage->bounds.height + 0.5f);
    EXPECT_GT(placed.width, 4 * 160.f);

    // Details reads the photo's record.
    click_element(executor, *viewer, "lb-mode-ostrivel-lightbox-meta");
    ASSERT_TRUE(pump_until(executor, [&] {
        const std::string all = drawn_text_of(viewer->surface().root());
        return all.find("Leica Q2") != std::string::npos && all.find("28mm f/1.7") != std::string::npos;
    })) << drawn_text_of(viewer->surface().root());
}

}  // namespace
}  // namespace page_window_tests
