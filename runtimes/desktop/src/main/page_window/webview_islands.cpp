// Web-view islands and peer frames: each frame, one web view or one nested peer window per
// active island of the page, kept while the island's content fingerprint stays, and published in
// the store for the renderer to embed.

#include <QCoreApplication>
#include <QPointer>

#include <tuple>
#include <utility>
#include <unordered_set>
#include <vector>

#include "auth/text.hpp"
#include "main/display_warmup.hpp"
#include "main/page_window/background.hpp"
#include "main/page_window/island_policies.hpp"
#include "main/page_window/island_web_views.hpp"
#include "main/page_window/native_vop_ir_window.hpp"
#include "main/sidebar_seed.hpp"
#include "ui/peer_view.hpp"
#include "ui/window.hpp"
#include "vop_engine/peer_app/peer_url.hpp"
#include "vop_engine/renderer/node_dispatch.hpp"
#include "vop_engine/runtime/diagnostics.hpp"
#include "vop_engine/runtime/store.hpp"
#include "vop_engine/runtime/unicode_text.hpp"
#include "vop_engine/runtime/url_allow.hpp"

namespace page_window {
namespace {

class ToolkitIslandFactory final : public IslandWebViewFactory {
public:
    std::shared_ptr<ui::WebView> build(ui::Window* window,
                                       const IslandWebViewRequest& request) override {
        if (!window) return nullptr;
        auto view = std::make_shared<ui::WebView>(window, request.options);
        if (!view->widget()) return nullptr;
        if (!request.url.empty())
            view->load(request.url);
        else
            view->set_html(request.html);
        return view;
    }
    void prepare(std::function<void()> ready) override {
        // Loading Mesa's GL driver, a third of the engine's start, needs no UI thread: it runs on
        // the background executor first (the share context then finds it loaded), and the rest
        // of the start after it.
        page_window::start_in_background(
            QPointer<QObject>(qApp),
            [] {
                app::load_display_libraries(true);
                return true;
            },
            [ready = std::move(ready)](bool) mutable { ui::prepare_web_engine(std::move(ready)); });
    }
};

IslandWebViewFactory* installed_factory = nullptr;

}  // namespace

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
                     std::unordered_map<std::string, NativeVopIrWindow::IslandWebView>& views) {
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

void NativeVopIrWindow::build_island_web_view(ui::Window* window, const std::string& key,
                                              const WebViewIsland& island,
                                              std::uint64_t fingerprint) {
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
            auto url = app::resolve_item_url(daemon_port_, content.text);
            page_window::LoopbackIslandPolicy policy{
                page_window::loopback_island_ports(daemon_port_)};
            if (!url || !policy.allows(*url)) return;
            request.url = std::move(*url);
            request.options.allow_navigation = [policy = std::move(policy)](std::string_view u) {
                return policy.allows(u);
            };
            break;
        }
        case WebViewIslandContent::Kind::HudFrameUrl: {
            auto policy = hud_frame_policy(content.text, store_.store->verified_lan_origins());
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
    std::shared_ptr<ui::WebView> view =
        page_window::island_web_view_factory().build(window, request);
    if (!view) return;
    if (window) window->set_web_view(key, view);
    island_web_views_[key] = IslandWebView{fingerprint, std::move(view)};
}

void NativeVopIrWindow::build_islands_after_next_frame(ui::Window& window, bool prepare) {
    if (std::exchange(island_render_asked_, true)) return;
    window.after_next_frame([weak = QPointer<NativeVopIrWindow>(this), prepare] {
        auto render = [weak] {
            if (!weak) return;
            weak->island_render_asked_ = false;
            weak->request_render();
        };
        if (prepare)
            page_window::island_web_view_factory().prepare(std::move(render));
        else
            render();
    });
}

void NativeVopIrWindow::sync_webview_islands(ui::Window* window) {
    if (!store_) {
        for (auto& [key, entry] : island_web_views_) {
            if (entry.view) entry.view->hide();
            if (window) window->set_web_view(key, nullptr);
        }
        island_web_views_.clear();
        return;
    }
    VopRuntimeStore& store = *store_.store;
    const std::vector<WebViewIsland> islands =
        store.collect_active_webview_islands(renderer::page_theme(store));
    std::unordered_set<std::string> keys;
    for (const WebViewIsland& island : islands) keys.insert(island.key);
    std::erase_if(peer_frames_, [&](const auto& e) { return !keys.contains(e.first); });
    std::vector<std::string> gone;
    for (const auto& [key, entry] : island_web_views_)
        if (!keys.contains(key)) gone.push_back(key);
    for (const std::string& key : gone) forget_web_view(window, key, island_web_views_);
    std::erase_if(island_builds_put_off_, [&](const auto& e) { return !keys.contains(e.first); });
    store.clear_island_views();

    const std::string peer_origin = peer_target_ ? peer_target_->origin() : std::string();
    std::vector<std::tuple<std::string, std::uint64_t, PeerTarget>> starts;
    bool built_one = false;
    for (const WebViewIsland& island : islands) {
        const std::uint64_t fingerprint = page_window::island_fingerprint(island.content);
        if (peer_target_ && !peer_app::peer_island_allowed(peer_origin, island.content)) {
            runtime::report_diagnostic(auth::fill(
                "peer app island refused (not the peer's origin): {}", island.content.debug()));
            continue;
        }
        if (auto target = peer_app::frame_peer_target(peer_target_.has_value(), island.content)) {
            auto frame = peer_frames_.find(island.key);
            if (frame == peer_frames_.end() || frame->second.fingerprint != fingerprint) {
                forget_web_view(window, island.key, island_web_views_);
                peer_frames_[island.key] =
                    PeerFrameEntry{fingerprint, PeerFrameState::Loading, nullptr, *target};
                starts.emplace_back(island.key, fingerprint, std::move(*target));
                continue;
            }
            if (frame->second.state == PeerFrameState::Loading) continue;
            if (frame->second.state == PeerFrameState::Native) {
                forget_web_view(window, island.key, island_web_views_);
                QPointer<NativeVopIrWindow> nested(frame->second.window.get());
                store.show_frame_view(island.key, std::make_shared<const ui::PeerView>([nested] {
                                          return nested ? nested->render() : ui::Element{};
                                      }));
                continue;
            }
            // A peer app the native renderer cannot draw shows in a web view, as a HUD frame.
        }
        auto built = island_web_views_.find(island.key);
        if (built == island_web_views_.end() || built->second.fingerprint != fingerprint) {
            forget_web_view(window, island.key, island_web_views_);
            // Making a web view holds the frame back, and the first one waits on the engine's
            // start (about a third of a second): a window on screen draws the page with the
            // island's card first, then has the engine started a step per turn of the event loop,
            // and makes one view per frame after that, so input is answered in between. Put off
            // once per content, so a view that fails to build is tried again at the next frame,
            // not in a loop.
            auto put_off = island_builds_put_off_.find(island.key);
            const bool on_screen = window && window->isVisible();
            if (on_screen &&
                (put_off == island_builds_put_off_.end() || put_off->second != fingerprint)) {
                island_builds_put_off_[island.key] = fingerprint;
                build_islands_after_next_frame(*window, true);
                continue;
            }
            if (on_screen && built_one) {
                build_islands_after_next_frame(*window, false);
                continue;
            }
            build_island_web_view(window, island.key, island, fingerprint);
            built_one = true;
            built = island_web_views_.find(island.key);
        }
        if (built != island_web_views_.end() && built->second.view)
            store.show_webview_island(island.key, built->second.view);
    }
    for (auto& [key, fingerprint, target] : starts)
        start_peer_frame(std::move(key), std::move(target), fingerprint);
}
