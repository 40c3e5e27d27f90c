#pragma once

// A page window's part for the polls of a sign-in: the auth polls a page with auth capabilities
// runs until a sign-in started elsewhere completes, and the first-owner knock poll of the sign-in
// view. Each poll is a chain of window timers and ends once the store it started with is no
// longer shown.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"
#include "core/json.hpp"

struct PollConfig;
struct PollEffect;

namespace page_window {

// What the polls reach of their window, handed at their construction.
struct AuthPollsReach {
    // The polls' context and the daemon they ask.
    PageObject& page;
    StoreReach stores;
    // Counts the stores shown; a poll started for an earlier one stops.
    std::function<std::uint64_t()> store_generation;
    std::function<bool()> closed;
    std::function<void()> redraw;
    std::function<void(std::vector<std::string> paths)> fetch_hox_paths;
    // After a poll's success: leaves a sign-in view, else opens an in-app href.
    std::function<void(std::string href)> navigate_on_success;
};

class AuthPolls {
public:
    explicit AuthPolls(AuthPollsReach reach) : reach_(std::move(reach)) {}
    AuthPolls(const AuthPolls&) = delete;
    AuthPolls& operator=(const AuthPolls&) = delete;

    // The shown store's auth polls, each at its first wait.
    void start_auth_polls();
    // Reads the daemon's claim state into the sign-in view every 1.5 s until it is claimed.
    void start_knock_poll();

private:
    using ConfigRef = std::shared_ptr<const PollConfig>;
    void spawn_poll_loop(ConfigRef config, std::uint64_t generation,
                         std::chrono::milliseconds first_wait);
    void poll_tick(ConfigRef config, std::uint64_t generation);
    std::optional<core::JsonObject> resolve_poll_args(const PollConfig& config) const;
    void apply_poll_effects(const ConfigRef& config, std::vector<PollEffect> effects,
                            const core::JsonObject& sent);
    void finalize_poll(ConfigRef config, core::JsonValue answer, core::JsonObject sent);
    void knock_poll_once(std::uint64_t generation);

    AuthPollsReach reach_;
};

}  // namespace page_window
