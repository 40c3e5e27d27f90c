/*
 * Gives the open overlays of a page and its wrapper native windows and keeps the two in step. On
 * each call sync() collects the open overlays from the store and, when their ids differ from the
 * table's keys, queues apply(), which deletes and opens windows through the current opener.
 * Closing by the user runs the other way: the window leaves the table and the node's state is set
 * to closed, so the next collection no longer finds it.
 */
#include "app/main/page_window/overlay_windows.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>

#include "app/main/page_window/app_texts.hpp"
#include "app/main/page_window/native_overlay_window.hpp"
#include "core/language.hpp"
#include "ui/executor.hpp"
#include "ui/surface/window.hpp"
#include "render/renderer/page_tree.hpp"
#include "render/renderer/surfaces.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"

namespace page_window {
namespace {

// Overlays of other kinds are passed over by add_entries and get no window here.
bool windowed_kind(std::string_view kind) {
    return kind == "dialog" || kind == "lightbox" || kind == "spotlight";
}

std::string default_title(std::string_view kind, std::string_view locale) {
    const std::string_view english = kind == "lightbox"    ? "Photo Viewer"
                                     : kind == "spotlight" ? "Spotlight"
                                                           : "Dialog";
    return std::string(app_text(english, core::language_of(locale)));
}

// Open only on a JSON true: the node's state decides when it holds `open` at all.
bool overlay_open(const runtime::PropReader& node, const core::JsonObject& state) {
    // State wins over the property: `open` false in the state closes a node whose property says
    // true. A value in the state that is not a boolean also counts as closed, without a fall back
    // to the property.
    const core::JsonValue* open = state.find("open");
    if (!open) open = node.json("open");
    return open && open->if_bool() && *open->if_bool();
}

void add_entries(const VopRuntimeStore& store, const VopJsonNode& tree,
                 const core::JsonObject& page_scope, std::vector<OverlayEntry>& out) {
    std::vector<const VopJsonNode*> nodes;
    renderer::collect_overlay_nodes(tree, nodes);
    for (const VopJsonNode* node : nodes) {
        // An overlay whose kind cannot be read is treated as a dialog, and so gets a window.
        std::string kind(
            renderer::overlay_kind(runtime::PropReader(*node, store)).value_or("dialog"));
        if (!windowed_kind(kind)) continue;
        core::JsonObject state = store.effective_state(*node);
        if (!overlay_open(runtime::PropReader(*node, store), state)) continue;
        std::string title = default_title(kind, store.page_session().locale());
        // The title may refer to state, so it is resolved against the page's state combined with
        // the overlay's own. The scope is a fresh copy for each title, which keeps one overlay's
        // state out of the next one's title.
        if (auto text = runtime::PropReader(*node, store).raw_text("title")) {
            core::JsonObject scope = page_scope;
            runtime::overlay_object(scope, state);
            title = store.resolve_str(*text, scope);
        }
        out.push_back({node->id, std::move(kind), std::move(title)});
    }
}

// The overlay's own toolkit window: a dialog transient for and modal to the page window (the
// sheet of this platform) for "dialog" and "lightbox", a frameless translucent floating window
// for "spotlight", centred on the main display, shown and focused.
class ToolkitOverlayOpener final : public OverlayWindowOpener {
public:
    QWidget* open_overlay_window(const OverlayPage& page, const OverlayEntry& entry,
                                 const OverlayGeometry& geometry) override {
        // When the page's parent is not a ui::Window the cast gives null, and the overlay window
        // is then made without a parent.
        auto* page_window = qobject_cast<ui::Window*>(page.page.parent());
        // The window wants its render callback before the content exists, and the content wants
        // the window, so the callback reads a shared slot that is filled in afterwards. The
        // QPointer turns null when the content is deleted, and the callback then draws an empty
        // element.
        auto state = std::make_shared<QPointer<NativeOverlayWindow>>();
        auto* window = new ui::Window(
            [state](ui::Cx&) { return *state ? (*state)->render() : ui::Element{}; },
            geometry.title_bar ? ui::WindowKind::Dialog : ui::WindowKind::Floating, page_window);
        *state = new NativeOverlayWindow(page, entry.key, entry.kind, *window);
        // A window the user closes is gone for good; its node is closed in the page.
        window->setAttribute(Qt::WA_DeleteOnClose);
        Qt::WindowFlags flags = window->windowFlags();
        if (geometry.title_bar) {
            flags |= Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
            flags &= ~Qt::WindowMinimizeButtonHint;
            window->setWindowModality(Qt::WindowModal);
        } else {
            flags |= Qt::FramelessWindowHint;
        }
        // Flags and modality are set before show(): Qt hides a visible window when its flags
        // change, and a new modality does not take effect on a window that is already visible.
        window->setWindowFlags(flags);
        if (geometry.blurred) window->setAttribute(Qt::WA_TranslucentBackground);
        window->setWindowTitle(QString::fromStdString(entry.title));
        window->resize(geometry.width, geometry.height);
        if (!geometry.resizable) window->setFixedSize(geometry.width, geometry.height);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // On an available area of 1440 by 900 at the origin, the centre is (719, 449), so a
            // dialog of 500 by 360 moves to (469, 269).
            window->move(area.center() - QPoint(geometry.width / 2, geometry.height / 2));
        }
        window->show();
        window->raise();
        window->activateWindow();
        return window;
    }
};

OverlayWindowOpener* installed_opener = nullptr;

}  // namespace

std::vector<OverlayEntry> open_overlay_entries(const VopRuntimeStore& store) {
    std::vector<OverlayEntry> out;
    const VopJsonNode* root = store.active_page_root();
    // Without "overlay" among these node types both tree walks are skipped, which keeps the
    // per-frame cost low.
    if (!store.active_page_node_types().holds("overlay")) return out;
    // The wrapper's titles are resolved against the page root's state too, or against an empty
    // scope when there is no active page.
    const core::JsonObject page_scope = root ? store.effective_state(*root) : core::JsonObject{};
    if (root) add_entries(store, *root, page_scope, out);
    if (store.bundle().wrapper) add_entries(store, *store.bundle().wrapper, page_scope, out);
    return out;
}

// The values are width, height, title bar, resizable and blurred. The missing title bar is what
// makes open_overlay_window choose a frameless floating window for "spotlight".
OverlayGeometry overlay_geometry(std::string_view kind) {
    if (kind == "lightbox") return {1080, 720, true, true, false};
    if (kind == "spotlight") return {640, 420, false, false, true};
    return {500, 360, true, false, false};
}

OverlayWindowOpener& overlay_window_opener() {
    static ToolkitOverlayOpener toolkit;
    return installed_opener ? *installed_opener : toolkit;
}

void set_overlay_window_opener(OverlayWindowOpener* opener) {
    installed_opener = opener;
}

// The callback holds `this`, so the table must stay at one address; its deleted copy operations
// rule out moves as well.
OverlayWindowTable::OverlayWindowTable(OverlayPage page) : page_(std::move(page)) {
    page_.closed = [this](const std::string& overlay_id) { closed_by_user(overlay_id); };
}

void OverlayWindowTable::sync(const VopRuntimeStore* store) {
    // While an update waits, later frames change nothing, titles included. What they would have
    // found is picked up by the first sync() after the update has run.
    if (update_queued_) return;
    std::vector<OverlayEntry> entries;
    if (store) entries = open_overlay_entries(*store);
    // A title follows the page (its language changed, say) while its window stays open.
    for (const OverlayEntry& entry : entries)
        if (auto it = windows_.find(entry.key); it != windows_.end() && it->second &&
                                                it->second->windowTitle().toStdString() != entry.title)
            it->second->setWindowTitle(QString::fromStdString(entry.title));
    if (!differs_from(entries)) return;
    update_queued_ = true;
    // The table goes with its page window, so the page's being there keeps `this` valid.
    QPointer<PageObject> weak(&page_.page);
    ui::Executor::current().on_ui(&page_.page, [weak, this, entries = std::move(entries)] {
        if (!weak) return;
        // Cleared before apply(), so that a sync() reached while windows open or close can queue
        // another update.
        update_queued_ = false;
        apply(entries);
    });
}

// Compares ids in both directions, so one overlay replaced by another differs although the counts
// match. A changed title or kind under the same id does not count; sync() handles titles itself.
bool OverlayWindowTable::differs_from(const std::vector<OverlayEntry>& entries) const {
    auto wanted = [&](const std::string& key) {
        return std::ranges::any_of(entries, [&](const auto& e) { return e.key == key; });
    };
    bool differs =
        std::ranges::any_of(entries, [&](const auto& e) { return !windows_.contains(e.key); });
    for (const auto& [key, window] : windows_) differs = differs || !wanted(key);
    return differs;
}

void OverlayWindowTable::apply(const std::vector<OverlayEntry>& entries) {
    // Stale windows leave the map before any is deleted, so code that runs during a deletion finds
    // a consistent table. The QPointers matter when one deletion takes another window with it: the
    // second delete then gets null and does nothing.
    std::vector<QPointer<QWidget>> stale;
    std::erase_if(windows_, [&](auto& e) {
        bool gone = std::ranges::none_of(entries, [&](const auto& w) { return w.key == e.first; });
        if (gone) stale.push_back(e.second);
        return gone;
    });
    for (QPointer<QWidget>& window : stale) delete window.data();
    for (const auto& entry : entries) {
        if (windows_.contains(entry.key)) continue;
        QWidget* window =
            overlay_window_opener().open_overlay_window(page_, entry, overlay_geometry(entry.kind));
        // A null is not stored: its key would make the overlay look served, and it would not be
        // asked for again.
        if (window) windows_[entry.key] = window;
    }
}

void OverlayWindowTable::closed_by_user(const std::string& overlay_id) {
    // Out of the table first, so the next frame does not close the window a second time.
    windows_.erase(overlay_id);
    // The state is what has to change, because overlay_open looks there before it reads the node's
    // property.
    page_.cx().with_host([&](renderer::VopHost& host) {
        host.vop_set_node_state(overlay_id, "open", core::JsonValue(false));
    });
}

void OverlayWindowTable::close_all() {
    // The table is emptied before the windows go, so a close reported during deletion finds no
    // entry to erase.
    auto windows = std::exchange(windows_, {});
    for (auto& [key, window] : windows) delete window.data();
}

}  // namespace page_window
