// Peer frames: an island that shows a mesh peer's app is drawn natively when the peer's bundle
// installs, compiles and uses only node types the native renderer draws; otherwise it falls
// back to the web view, with the reason on standard error.

#include "auth/text.hpp"
#include "main/page_window/background.hpp"
#include "main/page_window/native_vop_ir_window.hpp"
#include "voice_controller/voice_controller.hpp"
#include "vop_engine/peer_app/peer_app_open.hpp"
#include "vop_engine/runtime/diagnostics.hpp"
#include "vop_engine/runtime/store.hpp"

// What the background step of a start found.
struct PeerFrameStart {
    // Holds either the bundle or the install error, so it may be dereferenced only after decide
    // has given no reason against it.
    peer_app::BundleResult bundle;
    // Empty when there is no installed copy to report, as in the case of a missing data directory;
    // the digest in the log is then blank.
    std::optional<peer_app::InstalledApp> installed;
};

namespace {

// The background half of a start. It works only from the target it is given and touches no window
// or store. A missing data directory becomes an ordinary failed result, so apply_peer_frame can
// handle it like any other install failure.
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

// Builds the window for a peer's app inside a parent's page. Port 0 switches off join links and
// "open-window" steps, and the set peer target makes vop_open_href refuse links other than public
// https ones and keeps drafts off. The window key is built from the target before the target is
// moved.
NativeVopIrWindow::NativeVopIrWindow(EmbeddedPeer, PeerTarget target,
                                     std::unique_ptr<VopRuntimeStore> store,
                                     NativeVopIrWindow* parent_window)
    : PageObject(nullptr), window_key_("peer:" + target.url()), daemon_port_(0) {
    counted_ = false;
    peer_target_ = std::move(target);
    embed_parent_ = parent_window;
    // The deleter does nothing because the pointer refers to the window itself, which its
    // PeerFrameEntry owns. A copy of host_ therefore does not keep the window alive and must not
    // be used after it is gone.
    host_ = std::shared_ptr<renderer::VopHost>(this, [](renderer::VopHost*) {});
    voice_ = std::make_unique<voice_controller::VoiceController>(voice_bridge_);
    store_ = adopt_store(std::move(store));
}

// Stores the Loading entry before the work starts, since apply_peer_frame drops any result that
// finds no matching entry in that state. An earlier entry under the same key is replaced together
// with its embedded window.
void NativeVopIrWindow::track_peer_frame(std::string key, PeerTarget target,
                                         std::uint64_t fingerprint) {
    peer_frames_[key] = PeerFrameEntry{fingerprint, PeerFrameState::Loading, nullptr, target};
    start_peer_frame(std::move(key), std::move(target), fingerprint);
}

// Opens the app in the background and passes the result to apply_peer_frame. Key, target and
// fingerprint travel along by value, so the result can be matched to the entry it was started for.
void NativeVopIrWindow::start_peer_frame(std::string key, PeerTarget target,
                                         std::uint64_t fingerprint) {
    // Read here rather than in the background step, which must not touch the store.
    const bool parent_dark = store_ ? store_.store->dark() : false;
    page_window::run_in_background(
        this, [target] { return open_peer_frame_app(target); },
        [this, key = std::move(key), target, fingerprint, parent_dark](PeerFrameStart start) {
            apply_peer_frame(key, target, fingerprint, parent_dark, std::move(start));
        });
}

// Turns a finished start into the entry's final state. If fingerprint 7 was started and the entry
// has since been restarted with 8, the result for 7 is dropped here and the one for 8 still
// applies.
void NativeVopIrWindow::apply_peer_frame(const std::string& key, const PeerTarget& target,
                                         std::uint64_t fingerprint, bool parent_dark,
                                         PeerFrameStart start) {
    auto it = peer_frames_.find(key);
    // A newer start or the island reconciliation owns the entry now.
    if (it == peer_frames_.end() || it->second.state != PeerFrameState::Loading ||
        it->second.fingerprint != fingerprint)
        return;
    // Begins as the web fallback and becomes Native only once the embedded window is complete, so
    // a reason from decide needs no further handling than its log line.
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
        // Read before the bundle is moved into the store. A bundle that names its own mode keeps
        // it, and any other takes over the parent's theme.
        const bool has_mode = bundle.manifest.mode.has_value();
        auto store = std::make_unique<VopRuntimeStore>(
            std::move(bundle), page, store_ ? store_.store->env() : runtime::StoreEnv::system());
        if (!has_mode) store->set_dark(parent_dark);
        // Pages that need a login show the sign-in card until the peer's session says otherwise.
        store->open_as_peer_app(target);
        // Gathered before the store is moved into the window, and fetched through the embedded
        // window so that the answers belong to the peer's store and not the parent's.
        std::vector<std::string> paths = store->collect_uncached_hox_paths();
        auto embedded = std::unique_ptr<NativeVopIrWindow>(
            new NativeVopIrWindow(EmbeddedPeer{}, target, std::move(store), this));
        embedded->fetch_hox_paths(std::move(paths));
        embedded->fetch_prop_binds();
        embedded->fetch_uncached_assets();
        embedded->timers_.ensure_ambient_anim_loop();
        embedded->refresh_session();
        entry.state = PeerFrameState::Native;
        entry.window = std::move(embedded);
    }
    // Replaces the Loading entry in one step, so no half-built window is ever found in the map.
    it->second = std::move(entry);
    request_render();
}
