// Runs, targets and the window's clip scope: finding a run by id, the node and props behind a
// target, its voice UI entry, the clip store of the window, and which inputs may take mirrored
// voice text.

#include <QObject>
#include <QPointer>
#include <algorithm>

#include <chrono>

#include "net/hox/hox_calls.hpp"
#include "ui/executor.hpp"
#include "voice/voice_notice.hpp"
#include "voice/voice_settings.hpp"
#include "voice_app/controller/controller_util.hpp"
#include "voice_app/controller/voice_controller.hpp"
#include "vop/launch_settings.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"

namespace voice_controller {

namespace {

// A clock set before the epoch gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t system_wall_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return 0;
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

// The default way to run an exec request. `done` is called on the background thread, so a callback
// that touches the controller has to go back through ui_poster, as voice_send_segment does.
ExecCall background_exec_call() {
    return [](ExecRequest request, std::function<void(ExecResult)> done) {
        ui::Executor::current().background(
            [request = std::move(request), done = std::move(done)]() mutable {
                done(runtime::fetch_hox_exec_action(request.port, request.scope, request.path,
                                                    std::move(request.args)));
            });
    };
}

// May be called repeatedly: once the capture is released, further calls do nothing.
void VoiceRun::stop_capture() {
    if (!capture) return;
    capture->stop();
    capture.reset();
}

bool VoiceRun::has_failed_slot() const {
    for (const SegSlot& slot : slots)
        if (slot.failed()) return true;
    return false;
}

// `self_` is a shared handle to this controller that callbacks hold weakly, so they can tell
// whether it still exists. An empty `exec` selects the background call.
VoiceController::VoiceController(VoiceWindow& window, ExecCall exec)
    : wall_ms(system_wall_ms),
      window_(window),
      exec_(exec ? std::move(exec) : background_exec_call()),
      self_(std::make_shared<VoiceController*>(this)) {}

VoiceController::~VoiceController() {
    // The handle goes first, so callbacks that run later find it expired and return.
    self_.reset();
    if (active_run) active_run->stop_capture();
}

// Gives a function that other threads may call to run code on the UI thread with this controller.
// It has to be made on the UI thread, because the executor and the window's context are taken
// here.
std::function<void(std::function<void(VoiceController&)>)> VoiceController::ui_poster() {
    ui::Executor* executor = &ui::Executor::current();
    QPointer<QObject> context(window_.voice_context());
    std::weak_ptr<VoiceController*> weak = self_;
    return [executor, context, weak](std::function<void(VoiceController&)> fn) {
        executor->on_ui(nullptr, [context, weak, fn = std::move(fn)] {
            auto self = weak.lock();
            // Checked when the callback runs, not when it is posted, since the window or
            // controller can go away in between. Such a callback is dropped.
            if (!self || !context) return;
            fn(**self);
        });
    };
}

// Records when the notice appeared and asks for one more redraw when its time is up, as nothing
// else may redraw then. The status itself is not removed here.
void VoiceController::stamp_notice(voice::VoiceUi& ui) {
    ui::Executor& executor = ui::Executor::current();
    ui.notice_at = executor.now();
    std::weak_ptr<VoiceController*> weak = self_;
    executor.after(window_.voice_context(), voice::kNoticeShownFor, [weak] {
        if (auto self = weak.lock()) (*self)->window_.voice_redraw();
    });
}

// Looks at the active run first, then at the stopped ones. The pointer refers to the run in its
// holder and is invalid once the run is moved or erased, so callers look it up again after steps
// that may do that.
VoiceRun* VoiceController::find_run(std::uint64_t id) {
    if (active_run && active_run->id == id) return &*active_run;
    auto it = stopped_runs.find(id);
    return it == stopped_runs.end() ? nullptr : &it->second;
}

// Names the clip store's scope, or nothing without a daemon port or in a peer view. Daemon and app
// pages get separate keys for the same port. Isolated data leaves the port out, so its key stays
// the same when the port changes.
std::optional<std::string> clip_cache_origin_key(std::uint16_t port, bool peer_view,
                                                 bool daemon_page, bool isolated) {
    if (port == 0 || peer_view) return std::nullopt;
    if (isolated) return std::string(daemon_page ? "isolated:daemon" : "isolated:local");
    return std::string(daemon_page ? "daemon:127.0.0.1:" : "app:127.0.0.1:") + std::to_string(port);
}

// Takes the node id out of a surface key: what follows the mark, up to the last "::".
// "w::chat::n5::main" gives "n5", "w::chat::a::b::c" gives "a::b" and "w::chat::n5" gives "n5"; an
// empty id gives nothing. The view points into `surface_key`, which must outlive it.
std::optional<std::string_view> chat_node_id(std::string_view surface_key) {
    constexpr std::string_view kMark = "::chat::";
    const auto at = surface_key.find(kMark);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = surface_key.substr(at + kMark.size());
    const auto last = rest.rfind("::");
    if (last == std::string_view::npos) {
        if (rest.empty()) return std::nullopt;
        return rest;
    }
    if (last == 0) return std::nullopt;
    return rest.substr(0, last);
}

bool is_valid_target_input_node(const VopRuntimeStore& store, std::string_view source_id,
                                std::string_view input_id) {
    // A node may not mirror into itself.
    if (input_id.empty() || input_id == source_id) return false;
    const VopJsonNode* node = store.find_node_by_id(input_id);
    if (!node || (node->type != "input" && node->type != "textarea")) return false;
    const runtime::PropReader read(*node, store);
    // Disabled can come from the props or from the node's state; either one rules the input out.
    if (detail::is_json_true(read.json("disabled"))) return false;
    if (detail::is_json_true(store.effective_state(*node).find("disabled"))) return false;
    if (detail::is_json_false(read.json("editable"))) return false;
    if (node->type == "textarea") return true;
    // The first of these props that holds a string decides alone: `type` "text" is accepted even
    // when `kind` is "hidden".
    for (std::string_view key : {"type", "inputType", "kind"}) {
        const auto* v = read.json(key);
        if (v && v->is_string()) return v->as_string() != "hidden";
    }
    return true;
}

// Adds to the node's own checks that the field is registered as a text input and visible at the
// moment.
bool is_valid_target_input(const VopRuntimeStore& store, std::string_view source_id,
                           std::string_view input_id) {
    const std::string id(input_id);
    if (!store.text_fields().line_inputs().contains(id) &&
        !store.text_fields().field_inputs().contains(id))
        return false;
    if (!store.collect_visible_voice_field_ids().contains(id)) return false;
    return is_valid_target_input_node(store, source_id, input_id);
}

// Returns the node type and the props in force behind a target. A docked chat has no node, so it
// gets an empty type and no props, as does a node that cannot be found.
std::pair<std::string, core::JsonObject> VoiceController::voice_props(
    const voice::VoiceTarget& target) const {
    const VopRuntimeStore* store = window_.voice_store();
    const VopJsonNode* node = nullptr;
    if (!target.is_chat()) {
        if (store) node = store->find_node_by_id(target.node_id);
    } else if (!target.dock && store) {
        node = store->find_chat_node_by_surface_key(target.surface);
        if (!node) {
            // The surface key may carry the node's id, which is tried when the direct lookup
            // fails.
            if (auto id = chat_node_id(target.surface)) node = store->find_node_by_id(*id);
        }
    }
    if (!node) return {};
    // A node is found only through the store.
    core::JsonObject props = runtime::PropReader(*node, *store).all_in_force();
    // A disabled state is folded into the props, so voice_start has a single place to check.
    if (store && detail::is_json_true(store->effective_state(*node).find("disabled")))
        props.insert_or_assign("disabled", true);
    return {node->type, std::move(props)};
}

// Finds the record for `key`, or creates and keeps one when the entry is missing or null. Writing
// to the returned reference changes the record the store holds.
voice::VoiceUi& voice_record(VopRuntimeStore& store, std::string_view key) {
    if (auto it = store.text_fields().voice_ui().find(std::string(key));
        it != store.text_fields().voice_ui().end() && it->second)
        return *it->second;
    auto record = std::make_shared<voice::VoiceUi>();
    store.text_fields().keep_voice_record(std::string(key), record);
    return *record;
}

voice::VoiceUi* VoiceController::voice_ui_mut(std::string_view key) {
    VopRuntimeStore* store = window_.voice_store();
    if (!store) return nullptr;
    return &voice_record(*store, key);
}

// Opens the clip store for this window's scope and app name. Callers must handle the empty result:
// a login view, a peer view and a window without a daemon port have no store.
std::optional<voice::ClipCache> VoiceController::voice_clip_cache() const {
    const VopRuntimeStore* store = window_.voice_store();
    if (!store || store->page_session().is_login_view()) return std::nullopt;
    const bool peer_view = window_.voice_window_peer() || store->page_session().peer().has_value();
    const auto origin =
        clip_cache_origin_key(window_.voice_daemon_port(), peer_view,
                              store->page_session().is_daemon_page(), vop::ISOLATED_APP_DATA);
    if (!origin) return std::nullopt;
    return voice::ClipCache::open_scoped(*origin, store->bundle().app_name);
}

}  // namespace voice_controller
