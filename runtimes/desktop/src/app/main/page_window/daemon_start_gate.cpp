/*
 * Queues by port what page windows would ask of a daemon: a port is held while it has an entry in
 * the map, even an empty one, and the release removes the entry and runs its list.
 */
#include "app/main/page_window/daemon_start_gate.hpp"

#include <map>
#include <utility>
#include <vector>

#include "app/main/page_window/page_object.hpp"

namespace page_window {

namespace {

std::map<std::uint16_t, std::vector<std::move_only_function<void()>>>& held() {
    static std::map<std::uint16_t, std::vector<std::move_only_function<void()>>> ports;
    return ports;
}

}  // namespace

void hold_daemon_work(std::uint16_t port) { held().try_emplace(port); }

void release_daemon_work(std::uint16_t port) {
    auto it = held().find(port);
    if (it == held().end()) return;
    // Taken out and erased before it runs, so work that asks the gate again finds the port open
    // and is not queued anew.
    auto waiting = std::move(it->second);
    held().erase(it);
    for (auto& start : waiting) start();
}

bool daemon_work_held(std::uint16_t port) { return held().contains(port); }

bool hold_until_daemon_started(QObject* window, std::move_only_function<void()>& start) {
    const auto* page = qobject_cast<PageObject*>(window);
    if (page == nullptr) return false;
    auto it = held().find(page->daemon_port());
    if (it == held().end()) return false;
    it->second.push_back(std::move(start));
    return true;
}

}  // namespace page_window
