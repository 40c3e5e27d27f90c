#pragma once

// A page window's part for its web-view islands and peer frames: each frame, one web view or one
// embedded peer window per active island of the page, kept while the island's content fingerprint
// stays, and published in the store for the renderer to embed.

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "app/main/page_window/island_web_views.hpp"
#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"
#include "ui/element.hpp"
#include "runtime/peer_target.hpp"

class NativeVopIrWindow;
class VopRuntimeStore;
struct PeerFrameStart;
struct WebViewIsland;

namespace ui {
class Window;
class WebView;
}  // namespace ui

namespace page_window {

// An embedded peer window goes where its class is whole.
struct EmbeddedWindowDelete {
    void operator()(NativeVopIrWindow* window) const;
};
using EmbeddedWindow = std::unique_ptr<NativeVopIrWindow, EmbeddedWindowDelete>;

enum class PeerFrameState { Loading, Native, Web };
// One island showing a peer's app: the island's content fingerprint, the frame's state, the
// embedded page window while native, and the peer app.
struct PeerFrameEntry {
    std::uint64_t fingerprint = 0;
    PeerFrameState state = PeerFrameState::Loading;
    EmbeddedWindow window;
    PeerTarget target;
};

struct IslandWebView {
    std::uint64_t fingerprint = 0;
    std::shared_ptr<ui::WebView> view;
    bool wheel_after_click = false;
    // What a view made ahead of its frame is to load once that frame shows it.
    std::shared_ptr<const IslandWebViewRequest> content_pending;
};

// How many web views of map islands that left the page are kept, hidden with their documents loaded,
// and for how long after they left: a page visited again within that shows them at once (the
// showcase's two maps in 17 ms where making them again took 140), but each kept map holds its
// renderer process and its pictures, about 60 MB shared out (120 MB resident) and 20 MB in the
// program, so two are kept for half a minute, enough for a look elsewhere and back.
struct KeptWebViewBudget {
    std::size_t count = 2;
    std::chrono::milliseconds time{std::chrono::seconds(30)};
};

// What the islands reach of their window, handed at their construction.
struct WebViewIslandsReach {
    // The background work's context and the daemon loopback islands load from.
    PageObject& page;
    StoreReach stores;
    // The mesh peer whose app the window shows; its islands stay on its origin.
    std::function<const std::optional<PeerTarget>&()> peer;
    // A peer's app, in the store built over its bundle, as a page window drawn inside this one's
    // page, its first fetches started.
    std::function<EmbeddedWindow(PeerTarget target, std::unique_ptr<VopRuntimeStore> store)> embed;
    // The picture of an embedded window, empty once it is gone.
    std::function<std::function<ui::Element()>(NativeVopIrWindow& window)> drawing_of;
    std::function<void()> redraw;
};

class WebViewIslands {
public:
    explicit WebViewIslands(WebViewIslandsReach reach);
    WebViewIslands(const WebViewIslands&) = delete;
    WebViewIslands& operator=(const WebViewIslands&) = delete;

    // Per frame: one web view or peer frame per active island of the page, rebuilt only when its
    // content changes, published in the store for the renderer.
    void sync(ui::Window* window);
    const std::unordered_map<std::string, IslandWebView>& web_views() const { return web_views_; }
    // The views of islands no longer on the page, by island key, kept for a visit again.
    const std::unordered_map<std::string, IslandWebView>& kept_web_views() const {
        return kept_;
    }
    void set_kept_web_view_budget(KeptWebViewBudget budget);

    // The island reconciliation's part: records the island's frame as loading and starts it.
    void track_peer_frame(std::string key, PeerTarget target, std::uint64_t fingerprint);
    // Installs or reuses the peer's bundle in the background, then decides native or web.
    void start_peer_frame(std::string key, PeerTarget target, std::uint64_t fingerprint);
    const std::unordered_map<std::string, PeerFrameEntry>& peer_frames() const {
        return peer_frames_;
    }
    void drop_peer_frame(const std::string& key) { peer_frames_.erase(key); }

private:
    // With `content_later`, the view is given its content by the frame that first shows it.
    void build_web_view(ui::Window* window, const std::string& key, const WebViewIsland& island,
                        std::uint64_t fingerprint, bool content_later = false);
    // Asks a render once the next frame is on screen, which builds the islands put off; with
    // `prepare`, once the factory has also got ready what building waits on.
    void build_after_next_frame(ui::Window& window, bool prepare);
    // Makes the views put off, one per turn of the event loop, then asks the frame that shows
    // them all.
    void build_put_off_views(QPointer<ui::Window> window);
    void build_next_put_off_view(QPointer<ui::Window> window);
    // Keeps the view of an island that left the page, within the budget.
    void keep_web_view(ui::Window* window, const std::string& key);
    // The kept view of the island, shown again, when its content is the one it was made for.
    bool show_kept_web_view(ui::Window* window, const std::string& key, const WebViewIsland& island,
                            std::uint64_t fingerprint);
    // Lets go of the kept views that left longer ago than the budget's time, and waits for the
    // next to.
    void let_go_of_old_kept_views();
    // Lets go of the view that left the page first.
    void let_go_of_first_kept_view();
    // Lets go of the views past the budget's count, those that left first.
    void let_go_over_count();
    void apply_peer_frame(const std::string& key, const PeerTarget& target,
                          std::uint64_t fingerprint, bool parent_dark, PeerFrameStart start);

    WebViewIslandsReach reach_;
    std::unordered_map<std::string, PeerFrameEntry> peer_frames_;
    std::unordered_map<std::string, IslandWebView> web_views_;
    // The content fingerprint each island's web view was last put off for until a frame was on
    // screen, and whether a render after that frame is asked for.
    std::unordered_map<std::string, std::uint64_t> builds_put_off_;
    bool render_asked_ = false;
    // While the views put off are made a step at a time, and the islands whose view this round
    // has tried.
    bool building_in_steps_ = false;
    std::unordered_set<std::string> built_in_steps_;
    std::unordered_map<std::string, IslandWebView> kept_;
    // When each kept view's island left the page, oldest first.
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> kept_since_;
    KeptWebViewBudget kept_budget_;
    QTimer kept_timer_;
};

}  // namespace page_window
