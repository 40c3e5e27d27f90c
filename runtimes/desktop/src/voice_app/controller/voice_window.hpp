#pragma once

// What the voice controller needs of its page window: the stores, the daemon port and identity,
// the window as the executor's context, redraws, and three host operations. The page window
// implements it; unit tests drive the controller through a fake.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/vop_event.hpp"
#include "runtime/rpc_scope.hpp"

class QObject;
class VopRuntimeStore;

namespace voice_controller {

class VoiceWindow {
public:
    virtual ~VoiceWindow() = default;

    // The shown store (none while the app compiles) and the page's store set aside while a
    // sign-in view is shown.
    virtual VopRuntimeStore* voice_store() = 0;
    virtual VopRuntimeStore* voice_stashed_store() = 0;
    virtual std::uint16_t voice_daemon_port() const = 0;
    virtual std::string voice_window_key() const = 0;
    // The window itself shows a mesh peer's app.
    virtual bool voice_window_peer() const = 0;
    // Timers and results are dropped once this object is gone.
    virtual QObject* voice_context() = 0;
    virtual void voice_redraw() = 0;
    // The host's operations.
    virtual void voice_exec_action(std::string path, core::JsonValue args,
                                   std::vector<VopEventStep> apply_result,
                                   std::vector<std::string> reload_targets,
                                   std::vector<VopEventStep> before,
                                   core::JsonObject call_context) = 0;
    virtual void voice_dispatch_events(std::vector<VopEventStep> steps, core::JsonObject args) = 0;
    virtual void voice_submit_chat_composer(std::string surface_key, std::string channel,
                                            bool dock) = 0;
};

using ExecResult = std::expected<core::JsonValue, std::string>;
struct ExecRequest {
    std::uint16_t port = 0;
    RpcScope scope;
    std::string path;
    core::JsonValue args;
};
// Runs one exec request off the UI thread and calls `done` once with its result, from any
// thread. The default runs the file-service exec on the background executor.
using ExecCall = std::function<void(ExecRequest request, std::function<void(ExecResult)> done)>;
ExecCall background_exec_call();

}  // namespace voice_controller
