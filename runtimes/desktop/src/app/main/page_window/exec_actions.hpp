#pragma once

// A page window's part for exec actions of action nodes and sends, and the two-step confirmation
// in front of them. The outcome lands in the store the exec was started for, shown or set aside.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"
#include "core/json.hpp"
#include "render/renderer/vop_host.hpp"

namespace page_window {

class PageFetches;
class WindowTimers;
class WindowVoice;
struct ExecOutcome;

// What the exec actions reach of their window, handed at their construction.
struct ExecActionsReach {
    // The background work's context and the daemon it asks.
    PageObject& page;
    StoreReach stores;
    PageFetches& fetches;
    WindowTimers& timers;
    WindowVoice& voice;
    // Where the steps run before an exec go, as the renderers' do.
    renderer::VopHost& host;
    std::function<void()> redraw;
};

class ExecActions {
public:
    explicit ExecActions(ExecActionsReach reach) : reach_(std::move(reach)) {}
    ExecActions(const ExecActions&) = delete;
    ExecActions& operator=(const ExecActions&) = delete;

    void exec_action(std::string path, core::JsonValue args, renderer::EventSteps apply_result,
                     std::vector<std::string> reload_targets, renderer::EventSteps before,
                     core::JsonObject call_context);
    // The first press arms the confirmation; a second one within its window runs the exec.
    void arm_or_confirm(std::string confirm_key, std::string path, core::JsonValue args,
                        renderer::EventSteps apply_result, std::vector<std::string> reload_targets,
                        renderer::EventSteps before, core::JsonObject call_context);

private:
    void apply_outcome(std::uint64_t store_id, std::shared_ptr<const ExecOutcome> outcome);

    ExecActionsReach reach_;
};

}  // namespace page_window
