#pragma once

// A page window's part for page service calls: a click on a node that declares a `serviceCall`
// runs one login-service call, and a sign-in view's call that would carry the typed access key
// runs as the key sign-in instead, whose challenge keeps the key off the wire.

#include <cstdint>
#include <functional>
#include <string>

#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"
#include "core/json.hpp"

namespace page_window {

class PageFetches;
class WindowTimers;

// What the service calls reach of their window, handed at their construction.
struct ServiceCallsReach {
    // The background work's context and the daemon called.
    PageObject& page;
    StoreReach stores;
    // Counts the stores shown; the outcome of a call started for an earlier one means nothing.
    std::function<std::uint64_t()> store_generation;
    PageFetches& fetches;
    WindowTimers& timers;
    // After the owner's key sign-in: the sign-in view closes and the page it was for says so.
    std::function<void()> owner_signed_in;
    // After a successful call: leaves a sign-in view, else opens an in-app href.
    std::function<void(std::string href)> navigate_on_success;
    std::function<void()> redraw;
};

class ServiceCalls {
public:
    explicit ServiceCalls(ServiceCallsReach reach) : reach_(std::move(reach)) {}
    ServiceCalls(const ServiceCalls&) = delete;
    ServiceCalls& operator=(const ServiceCalls&) = delete;

    void run_service_call(std::string node_id);
    void run_service_call_for_node(std::string node_id, core::JsonObject props,
                                   core::JsonValue service_call);
    void run_key_sign_in(std::string node_id, std::string key);
    // What the sign-in view says above the daemon's form: why the program is not signed in, or
    // why the last key was refused. Empty: nothing.
    const std::string& login_notice() const { return login_notice_; }
    void set_login_notice(std::string notice) { login_notice_ = std::move(notice); }

private:
    ServiceCallsReach reach_;
    std::string login_notice_;
};

}  // namespace page_window
