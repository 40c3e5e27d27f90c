// Web-view islands and peer frames: each frame, one web view or one nested peer window per
// active island of the page, kept while the island's content fingerprint stays, and published in
// the store for the renderer to embed.

#include "app/main/page_window/webview_islands.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <tuple>
#include <utility>
#include <unordered_set>
#include <vector>

#include "net/auth/text.hpp"
#include "app/loopback/loopback.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/island_policies.hpp"
#include "app/main/page_window/island_web_views.hpp"
#include "app/platform/display_warmup.hpp"
#include "ui/peer_view.hpp"
#include "ui/surface/window.hpp"
#include "net/peer_app/peer_app_open.hpp"
#include "net/peer_app/peer_url.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/diagnostics.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/url_allow.hpp"

namespace page_window {
namespace {

class ToolkitIslandFactory final : public IslandWebViewFactory {
public:
    std::shared_ptr<ui::WebView> build(ui::Window* window,
                                       const IslandWebViewRequest& request) override {
        if (!window) return nullptr;
        auto view = std::make_shared<ui::WebView>(window, request.options);
        if (!view->widget()) return nullptr;
        if (!request.content_later) load_content(*view, request);
        return view;
    }
    void prepare(std::function<void()> ready) override {
        // The slow loads of the engine's start need no GUI thread: Mesa's GL driver with the
        // shared context made on it, and the engine's library, each on a thread of the pool at
        // once; the rest of the start on the GUI thread once both are done.
        if (ui::web_engine_prepared()) return ready();
        auto left = std::make_shared<int>(2);
        auto loaded = [left, ready = std::move(ready)](bool) mutable {
            if (--*left == 0) ui::prepare_web_engine(std::move(ready));
        };
        page_window::start_in_background(
            QPointer<QObject>(qApp),
            [] {
                app::load_display_libraries(true);
                ui::start_web_engine_off_thread();
                return true;
            },
            loaded);
        page_window::start_in_background(
            QPointer<QObject>(qApp),
            [] {
                ui::load_web_engine_library();
                return true;
            },
            loaded);
    }
};

IslandWebViewFactory* installed_factory = nullptr;

}  // namespace

void IslandWebViewFactory::load_content(ui::WebView& view, const IslandWebViewRequest& request) {
    if (!request.url.empty())
        view.load(request.url);
    else
        view.set_html(request.html);
}

IslandWebViewFactory& island_web_view_factory() {
    static ToolkitIslandFactory toolkit;
    return installed_factory ? *installed_factory : toolkit;
}

void set_island_web_view_factory(IslandWebViewFactory* factory) {
    installed_factory = factory;
}

}  // namespace page_window

namespace {

void forget_web_view(ui::Window* window, const std::string& key,
                     std::unordered_map<std::string, page_window::IslandWebView>& views) {
    auto it = views.find(key);
    if (it == views.end()) return;
    // Hidden first, so it is gone from the screen at once.
    if (it->second.view) it->second.view->hide();
    if (window) window->set_web_view(key, nullptr);
    views.erase(it);
}

// What a HUD frame island may show: its URL when it passes the frame checks, and the rule its
// navigations follow, bound to the island's origin and the origins verified now.
std::optional<page_window::HudFrameIslandPolicy> hud_frame_policy(
    const std::string& url, std::set<std::string> verified_lan_origins) {
    auto origin = page_window::island_origin(url);
    if (!origin || !vop::is_safe_hud_frame_url(url, verified_lan_origins)) return std::nullopt;
    return page_window::HudFrameIslandPolicy{std::move(*origin), std::move(verified_lan_origins)};
}

}  // namespace

// What the background step of a start found.
struct PeerFrameStart {
    peer_app::BundleResult bundle;
    std::optional<peer_app::InstalledApp> installed;
};

namespace {

PeerFrameStart open_peer_frame_app(const PeerTarget& target) {
    auto root = peer_app::default_store_root();
    if (!root)
        return {std::unexpected(peer_app::InstallError{peer_app::InstallError::Kind::Failed,
                                                       "no app data directory"}),
                std::nullopt};
    auto [bundle, installed] = peer_app::open_peer_app(target, *root);
    return {std::move(bundle), std::move(installed)};
}

}  // namespace

namespace page_window {

WebViewIslands::WebViewIslands(WebViewIslandsReach reach) : reach_(std::move(reach)) {
    kept_timer_.setSingleShot(true);
    QObject::connect(&kept_timer_, &QTimer::timeout, &reach_.page,
                     [this] { let_go_of_old_kept_views(); });
}

void WebViewIslands::let_go_of_first_kept_view() {
    kept_.erase(kept_since_.front().first);
    kept_since_.erase(kept_since_.begin());
}

void WebViewIslands::let_go_over_count() {
    // Over the count, the view that left first goes.
    while (kept_since_.size() > kept_budget_.count) let_go_of_first_kept_view();
}

void WebViewIslands::set_kept_web_view_budget(KeptWebViewBudget budget) {
    kept_budget_ = budget;
    let_go_over_count();
    let_go_of_old_kept_views();
}

void WebViewIslands::keep_web_view(ui::Window* window, const std::string& key) {
    auto it = web_views_.find(key);
    if (it == web_views_.end()) return;
    IslandWebView island = std::move(it->second);
    web_views_.erase(it);
    if (island.view) island.view->hide();
    if (window) window->set_web_view(key, nullptr);
    std::erase_if(kept_since_, [&](const auto& e) { return e.first == key; });
    kept_.erase(key);
    // Only maps are kept: their pages draw when moved and do nothing hidden, where a web page or
    // a document kept out of sight would go on playing and running.
    if (!island.view || !island.wheel_after_click || kept_budget_.count == 0 ||
        kept_budget_.time.count() <= 0)
        return;
    kept_[key] = std::move(island);
    kept_since_.emplace_back(key, std::chrono::steady_clock::now());
    let_go_over_count();
    if (!kept_timer_.isActive()) let_go_of_old_kept_views();
}

bool WebViewIslands::show_kept_web_view(ui::Window* window, const std::string& key,
                                        const WebViewIsland& island, std::uint64_t fingerprint) {
    auto it = kept_.find(key);
    if (it == kept_.end()) return false;
    IslandWebView kept = std::move(it->second);
    kept_.erase(it);
    std::erase_if(kept_since_, [&](const auto& e) { return e.first == key; });
    // A view made for other content is let go; the island's own is made as on a first visit.
    if (kept.fingerprint != fingerprint || kept.wheel_after_click != island.wheel_after_click)
        return false;
    if (window) window->set_web_view(key, kept.view);
    web_views_[key] = std::move(kept);
    return true;
}

void WebViewIslands::let_go_of_old_kept_views() {
    const auto now = std::chrono::steady_clock::now();
    bool let_go = false;
    while (!kept_since_.empty() && now - kept_since_.front().second >= kept_budget_.time) {
        let_go_of_first_kept_view();
        let_go = true;
    }
    // A build tells the window it has something to give back once it settles: the heap the
    // views' pictures held.
    if (let_go) reach_.redraw();
    if (kept_since_.empty()) {
        kept_timer_.stop();
        return;
    }
    const auto due = kept_since_.front().second + kept_budget_.time - now;
    kept_timer_.start(int(std::chrono::ceil<std::chrono::milliseconds>(due).count()));
}

void WebViewIslands::build_web_view(ui::Window* window, const std::string& key,
                                    const WebViewIsland& island, std::uint64_t fingerprint,
                                    bool content_later) {
    const WebViewIslandContent& content = island.content;
    page_window::IslandWebViewRequest request;
    request.key = key;
    request.options.wheel_after_click = island.wheel_after_click;
    // Islands come and go in windows already on screen.
    request.options.own_window = true;
    switch (content.kind) {
        case WebViewIslandContent::Kind::Html:
            request.html = content.text;
            request.options.allow_navigation = page_window::html_island_allows;
            break;
        case WebViewIslandContent::Kind::LoopbackUrl: {
            auto url = app::resolve_item_url(reach_.page.daemon_port(), content.text);
            page_window::LoopbackIslandPolicy policy{
                page_window::loopback_island_ports(reach_.page.daemon_port())};
            if (!url || !policy.allows(*url)) return;
            request.url = std::move(*url);
            request.options.allow_navigation = [policy = std::move(policy)](std::string_view u) {
                return policy.allows(u);
            };
            break;
        }
        case WebViewIslandContent::Kind::HudFrameUrl: {
            auto policy =
                hud_frame_policy(content.text, reach_.stores.shown()->verified_lan_origins());
            if (!policy) return;
            request.url = content.text;
            request.options.allow_navigation = [policy = std::move(*policy)](std::string_view u) {
                return policy.allows(u);
            };
            // A local development server's data is never kept.
            request.options.private_data = true;
            break;
        }
    }
    request.options.allow_new_window = page_window::island_allows_new_window;
    request.content_later = content_later;
    std::shared_ptr<ui::WebView> view =
        page_window::island_web_view_factory().build(window, request);
    if (!view) return;
    if (window) window->set_web_view(key, view);
    web_views_[key] = IslandWebView{
        fingerprint, std::move(view), island.wheel_after_click,
        content_later ? std::make_shared<const IslandWebViewRequest>(std::move(request)) : nullptr};
}

void WebViewIslands::build_after_next_frame(ui::Window& window, bool prepare) {
    if (std::exchange(render_asked_, true)) return;
    // The engine's start begins now, inside the frame that shows the cards: its loading runs on
    // a thread beside the frame's layout and paint, and its steps on this thread come after the
    // frame. The views are made once both the frame is out and the engine is ready.
    auto waiting_on = std::make_shared<int>(prepare ? 2 : 1);
    auto render = [this, weak = QPointer<PageObject>(&reach_.page), waiting_on,
                   shown = QPointer<ui::Window>(&window)] {
        if (--*waiting_on > 0 || !weak) return;
        render_asked_ = false;
        build_put_off_views(shown);
    };
    window.after_next_frame(render);
    if (prepare) page_window::island_web_view_factory().prepare(std::move(render));
}

void WebViewIslands::build_put_off_views(QPointer<ui::Window> window) {
    // Each view is a few tens of milliseconds of the GUI thread (its GL window, its page): made
    // all in one frame's rebuild, a wheel or a click that came meanwhile waited for them all.
    // Made one per turn of the event loop, input is answered between them; they load and show
    // together in the frame after the last, so no view's first GL frame holds back the making of
    // the next.
    // Views put off while the steps run are made by the steps already under way.
    if (std::exchange(building_in_steps_, true)) return;
    built_in_steps_.clear();
    QTimer::singleShot(0, &reach_.page, [this, window] { build_next_put_off_view(window); });
}

void WebViewIslands::build_next_put_off_view(QPointer<ui::Window> window) {
    VopRuntimeStore* store = reach_.stores.shown();
    const bool on_screen = window && window->isVisible();
    // A peer's page leaves its islands to the frame, which tells its native frames from its web
    // ones.
    if (on_screen && store && !reach_.peer()) {
        for (const WebViewIsland& island :
             store->collect_active_webview_islands(renderer::page_theme(*store))) {
            const std::uint64_t fingerprint = page_window::island_fingerprint(island.content);
            const auto put_off = builds_put_off_.find(island.key);
            if (put_off == builds_put_off_.end() || put_off->second != fingerprint ||
                built_in_steps_.contains(island.key) ||
                peer_app::frame_peer_target(false, island.content))
                continue;
            if (auto built = web_views_.find(island.key);
                built != web_views_.end() && built->second.fingerprint == fingerprint)
                continue;
            // Tried once a round: a view that fails to build is tried again by the frame.
            built_in_steps_.insert(island.key);
            forget_web_view(window, island.key, web_views_);
            build_web_view(window, island.key, island, fingerprint, true);
            QTimer::singleShot(0, &reach_.page, [this, window] { build_next_put_off_view(window); });
            return;
        }
    }
    building_in_steps_ = false;
    built_in_steps_.clear();
    // A window no longer on screen makes its views at its next frame.
    if (on_screen) reach_.redraw();
}

void WebViewIslands::sync(ui::Window* window) {
    if (!reach_.stores.shown()) {
        for (auto& [key, entry] : web_views_) {
            if (entry.view) entry.view->hide();
            if (window) window->set_web_view(key, nullptr);
        }
        web_views_.clear();
        kept_.clear();
        kept_since_.clear();
        kept_timer_.stop();
        return;
    }
    VopRuntimeStore& store = *reach_.stores.shown();
    const std::vector<WebViewIsland> islands =
        store.collect_active_webview_islands(renderer::page_theme(store));
    std::unordered_set<std::string> keys;
    for (const WebViewIsland& island : islands) keys.insert(island.key);
    std::erase_if(peer_frames_, [&](const auto& e) { return !keys.contains(e.first); });
    std::vector<std::string> gone;
    for (const auto& [key, entry] : web_views_)
        if (!keys.contains(key)) gone.push_back(key);
    // A page left may be visited again soon: its views stay, hidden, within the budget.
    for (const std::string& key : gone) keep_web_view(window, key);
    std::erase_if(builds_put_off_, [&](const auto& e) { return !keys.contains(e.first); });
    store.gesture_views().clear_island_views();

    const std::string peer_origin = reach_.peer() ? reach_.peer()->origin() : std::string();
    std::vector<std::tuple<std::string, std::uint64_t, PeerTarget>> starts;
    for (const WebViewIsland& island : islands) {
        const std::uint64_t fingerprint = page_window::island_fingerprint(island.content);
        if (reach_.peer() && !peer_app::peer_island_allowed(peer_origin, island.content)) {
            runtime::report_diagnostic(auth::fill(
                "peer app island refused (not the peer's origin): {}", island.content.debug()));
            continue;
        }
        if (auto target = peer_app::frame_peer_target(reach_.peer().has_value(), island.content)) {
            auto frame = peer_frames_.find(island.key);
            if (frame == peer_frames_.end() || frame->second.fingerprint != fingerprint) {
                forget_web_view(window, island.key, web_views_);
                peer_frames_[island.key] =
                    PeerFrameEntry{fingerprint, PeerFrameState::Loading, nullptr, *target};
                starts.emplace_back(island.key, fingerprint, std::move(*target));
                continue;
            }
            if (frame->second.state == PeerFrameState::Loading) continue;
            if (frame->second.state == PeerFrameState::Native) {
                forget_web_view(window, island.key, web_views_);
                store.gesture_views().show_frame_view(
                    island.key,
                    std::make_shared<const ui::PeerView>(reach_.drawing_of(*frame->second.window)));
                continue;
            }
            // A peer app the native renderer cannot draw shows in a web view, as a HUD frame.
        }
        // Made in this round of steps: shown with the rest once the last is made.
        if (building_in_steps_ && built_in_steps_.contains(island.key)) continue;
        auto built = web_views_.find(island.key);
        if (built == web_views_.end() &&
            show_kept_web_view(window, island.key, island, fingerprint))
            built = web_views_.find(island.key);
        if (built == web_views_.end() || built->second.fingerprint != fingerprint) {
            forget_web_view(window, island.key, web_views_);
            // Making a web view holds the frame back, and the first one waits on the engine's
            // start (about a third of a second): a window on screen draws the page with the
            // island's card first, its loads started beside that frame and the rest of the start
            // a step per turn of the event loop after it, then makes the page's views a step each
            // (a few tens of milliseconds each) and shows them all in the one frame after, as
            // every further frame would wait behind the engine's own work of showing the first.
            // Put off once per content, so a view that fails to build is tried again at the next
            // frame, not in a loop.
            auto put_off = builds_put_off_.find(island.key);
            // Its view is being made in a step of its own, and shows with the others after.
            if (building_in_steps_ && put_off != builds_put_off_.end() &&
                put_off->second == fingerprint)
                continue;
            const bool on_screen = window && window->isVisible();
            if (on_screen && (put_off == builds_put_off_.end() || put_off->second != fingerprint)) {
                builds_put_off_[island.key] = fingerprint;
                build_after_next_frame(*window, true);
                continue;
            }
            build_web_view(window, island.key, island, fingerprint);
            built = web_views_.find(island.key);
        }
        if (built != web_views_.end() && built->second.view) {
            // Loaded inside the frame that shows it: the engine's work of starting the page
            // comes after that frame, not between the views' steps before it.
            if (auto pending = std::exchange(built->second.content_pending, nullptr))
                page_window::island_web_view_factory().load_content(*built->second.view, *pending);
            store.gesture_views().show_webview_island(island.key, built->second.view);
        }
    }
    for (auto& [key, fingerprint, target] : starts)
        start_peer_frame(std::move(key), std::move(target), fingerprint);
}

void WebViewIslands::track_peer_frame(std::string key, PeerTarget target,
                                      std::uint64_t fingerprint) {
    peer_frames_[key] = PeerFrameEntry{fingerprint, PeerFrameState::Loading, nullptr, target};
    start_peer_frame(std::move(key), std::move(target), fingerprint);
}

void WebViewIslands::start_peer_frame(std::string key, PeerTarget target,
                                      std::uint64_t fingerprint) {
    const bool parent_dark =
        reach_.stores.shown() ? reach_.stores.shown()->page_chrome().dark() : false;
    page_window::run_in_background(
        &reach_.page, [target] { return open_peer_frame_app(target); },
        [this, key = std::move(key), target, fingerprint, parent_dark](PeerFrameStart start) {
            apply_peer_frame(key, target, fingerprint, parent_dark, std::move(start));
        });
}

void WebViewIslands::apply_peer_frame(const std::string& key, const PeerTarget& target,
                                      std::uint64_t fingerprint, bool parent_dark,
                                      PeerFrameStart start) {
    auto it = peer_frames_.find(key);
    // A newer start or the island reconciliation owns the entry now.
    if (it == peer_frames_.end() || it->second.state != PeerFrameState::Loading ||
        it->second.fingerprint != fingerprint)
        return;
    PeerFrameEntry entry{fingerprint, PeerFrameState::Web, nullptr, target};
    if (auto reason = peer_app::decide(start.bundle)) {
        runtime::report_diagnostic(
            auth::fill("peer app {} opens in the web island: {}", target.url(), *reason));
    } else {
        const std::string digest = start.installed ? start.installed->digest : std::string();
        const bool reused = start.installed && start.installed->reused;
        runtime::report_diagnostic(auth::fill("peer app {} native (bundle {}{})", target.url(),
                                              digest, reused ? ", reused" : ", installed"));
        VopAppBundle& bundle = *start.bundle;
        std::optional<std::string_view> page;
        if (bundle.pages.contains(bundle.manifest.default_page))
            page = bundle.manifest.default_page;
        const bool has_mode = bundle.manifest.mode.has_value();
        auto store = std::make_unique<VopRuntimeStore>(
            std::move(bundle), page,
            reach_.stores.shown() ? reach_.stores.shown()->env() : runtime::StoreEnv::system());
        if (!has_mode) store->page_chrome().set_dark(parent_dark);
        // Pages that need a login show the sign-in card until the peer's session says otherwise.
        store->page_session().open_as_peer_app(target);
        entry.state = PeerFrameState::Native;
        entry.window = reach_.embed(target, std::move(store));
    }
    it->second = std::move(entry);
    reach_.redraw();
}

}  // namespace page_window
