/*
 * Replaces the outside effects of daemon supervision with lambdas that follow a script and keep a
 * log. A test fills in the state, passes effects() to the code under test and then reads log().
 * All lambdas share one state behind one mutex, so they may be called from background threads, and
 * a test can hold a stop until it chooses to release it.
 */
#pragma once

// A scripted stand-in for the tool, the daemon's configuration answer and the mesh bootstrap,
// recording every effect in order as one text line.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vop/daemon_tool.hpp"

namespace test_support {

struct SupervisionFake {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> log;
        bool has_tool = true;
        std::string status_output;
        // Live answers per port, consumed in order; an empty queue answers not live.
        std::deque<bool> live_answers;
        // No value stands for a switch that is not set.
        std::optional<std::string> autostart;
        // While set, the first tool run that is a "stop" waits for release.
        bool hold_stop = false;
        // Set once a stop is waiting, so that a test knows the run has got that far. It is not
        // cleared on release.
        bool stop_held = false;
        std::string tool_error;  // a non-empty value makes every run fail with it
    };
    // Shared ownership lets effects held by a background thread outlive the fake object itself.
    std::shared_ptr<State> state = std::make_shared<State>();

    vop::DaemonSupervisionEffects effects() const {
        auto s = state;
        // Takes the mutex itself, and std::mutex is not recursive, so callers must not hold it.
        auto record = [s](std::string line) {
            std::lock_guard lock(s->mutex);
            s->log.push_back(std::move(line));
            s->changed.notify_all();
        };
        return vop::DaemonSupervisionEffects{
            .locate_tool = [s]() -> std::optional<std::filesystem::path> {
                std::lock_guard lock(s->mutex);
                if (!s->has_tool) return std::nullopt;
                return std::filesystem::path("/fake/kel");
            },
            .run_tool = [s, record](const std::filesystem::path& tool, const vop::ToolCommand& c)
                -> std::expected<std::string, std::string> {
                std::string line = "tool" + std::string(c.without_kel_home ? "(no KEL_HOME)" : "") +
                                   ":" + tool.string();
                // Position 4 is just after "tool", which gives lines such as
                // "tool[NAME=value]:/fake/kel". With several entries the last one inserted stands
                // first.
                for (const auto& [name, value] : c.env) line.insert(4, "[" + name + "=" + value + "]");
                for (const auto& a : c.args) line += " " + a;
                // The run is logged before it can wait or fail, so held and failed commands appear
                // in the log too.
                record(line);
                std::unique_lock lock(s->mutex);
                if (c.args.size() > 1 && c.args[1] == "stop" && s->hold_stop) {
                    s->stop_held = true;
                    s->changed.notify_all();
                    // Waiting releases the mutex, so the test can still read the log and clear
                    // hold_stop meanwhile.
                    s->changed.wait(lock, [&] { return !s->hold_stop; });
                }
                if (!s->tool_error.empty()) return std::unexpected(s->tool_error);
                return c.capture_stdout ? s->status_output : std::string();
            },
            .fetch_config =
                [s, record](std::uint16_t port) {
                    record("config:" + std::to_string(port));
                    std::lock_guard lock(s->mutex);
                    bool live = false;
                    if (!s->live_answers.empty()) {
                        live = s->live_answers.front();
                        s->live_answers.pop_front();
                    }
                    auto config = vop::default_workspace_config(port);
                    // The built-in configuration has version 1, so 99 marks an answer that came
                    // from here.
                    if (live) config.version = 99;
                    return vop::LiveWorkspaceConfig{config, live};
                },
            .mesh_bootstrap =
                [record](std::uint16_t port) { record("mesh:" + std::to_string(port)); },
            .diagnostic = [record](std::string_view line) { record("diag:" + std::string(line)); },
            .autostart_switch =
                [s] {
                    std::lock_guard lock(s->mutex);
                    return s->autostart;
                },
        };
    }

    std::vector<std::string> log() const {
        std::lock_guard lock(state->mutex);
        return state->log;
    }
};

}  // namespace test_support
