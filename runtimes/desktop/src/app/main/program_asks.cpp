/*
 * Decides whether a link clicked in a web view opens an app's page window, and carries it out. The
 * port and opener are stored once in shared state behind a mutex; each ask copies them out, checks
 * the link and the page it came from, then calls the opener or reports the refusal.
 */
#include "app/main/program_asks.hpp"

#include <algorithm>
#include <mutex>

#include "app/main/web_profile.hpp"
#include "net/sso/sso.hpp"
#include "runtime/diagnostics.hpp"
#include "runtime/unicode_text.hpp"

namespace app {

namespace {

// The id becomes part of a host name and a window key, so characters such as "." , "/" and ":" are
// refused, as is an empty id.
bool is_app_id(std::string_view id) {
    return !id.empty() && id.size() <= 64 && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

// Whether `from` is the app's own host on the daemon's port: "http://{id}.localhost:{port}/…".
bool is_apps_own_host(std::string_view from, std::string_view id, std::uint16_t port) {
    const std::string lower = runtime::ascii_lower(from);
    const std::string origin =
        "http://" + runtime::ascii_lower(id) + ".localhost:" + std::to_string(port);
    return lower == origin || (lower.starts_with(origin) &&
                               std::string_view("/?#").find(lower[origin.size()]) !=
                                   std::string_view::npos);
}

struct Asks {
    std::mutex mutex;
    std::uint16_t port = 0;
    std::function<void(const OpenRequest&)> open;
};

Asks& asks() {
    static Asks state;
    return state;
}

}  // namespace

std::optional<NativeWindowRequest> asked_window(std::string_view url, std::string_view from,
                                                std::uint16_t port) {
    const std::string prefix =
        std::string(sso::kCallbackScheme) + ":" + std::string(kOpenWindowAsk) + "?tinket=";
    // `<=` also refuses a prefix with no id after it. The prefix matches in either case; the id
    // keeps its own.
    if (url.size() <= prefix.size() ||
        runtime::ascii_lower(url.substr(0, prefix.size())) != runtime::ascii_lower(prefix))
        return std::nullopt;
    const std::string_view id = url.substr(prefix.size());
    if (!is_app_id(id)) return std::nullopt;
    if (!is_daemon_origin(from, port) && !is_apps_own_host(from, id, port)) return std::nullopt;
    if (id == main_window_request().app_spec) return main_window_request();
    return NativeWindowRequest{"vop-ir:" + std::string(id), std::string(id), std::string(id),
                               centred_bounds(1440, 900)};
}

void answer_program_asks(std::uint16_t port, std::function<void(const OpenRequest&)> open) {
    std::lock_guard lock(asks().mutex);
    asks().port = port;
    asks().open = std::move(open);
}

void program_ask(std::string_view url, std::string_view from) {
    std::function<void(const OpenRequest&)> open;
    std::uint16_t port = 0;
    {
        std::lock_guard lock(asks().mutex);
        open = asks().open;
        port = asks().port;
    }
    // Called on the copy with the lock released, so an opener that calls `answer_program_asks`
    // does not deadlock.
    if (!open) return;
    if (auto request = asked_window(url, from, port)) {
        open(*request);
        return;
    }
    // Only the address asked is named; the page that asked may carry what it was given.
    runtime::report_diagnostic("ignored a page's ask of the program: " + std::string(url.substr(0, 200)));
}

}  // namespace app
