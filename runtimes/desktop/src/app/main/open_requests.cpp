/*
 * Turns a navigation item or a web address into lists of window requests. The functions only build
 * data and open nothing. Paired requests put a native or chat window on the left and its web view
 * on the right, each with a key of its own, and opens_web_view tells from a finished list whether
 * a web view is needed.
 */
#include "app/main/open_requests.hpp"

#include <algorithm>

#include "app/main/page_window/window_title.hpp"

namespace app {

namespace {

// The two lie side by side: the native window spans 24 to 984 across, and the web window starts at
// 1000, leaving a gap of 16.
const WindowBounds kTwinNativeBounds = bounds_at(24, 72, 960, 760);
const WindowBounds kTwinWebBounds = bounds_at(1000, 72, 960, 760);

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A twin pair of a native page window and its web side.
std::vector<OpenRequest> native_twin(std::string_view name, std::string app_spec,
                                     std::string tinket, std::string web_url,
                                     std::string web_title) {
    // The name ends both keys: "instances" gives "twin:native:instances" and "twin:web:instances".
    return {NativeWindowRequest{"twin:native:" + std::string(name), std::move(app_spec),
                                std::move(tinket), kTwinNativeBounds},
            WebWindowRequest{"twin:web:" + std::string(name), std::move(web_url), kTwinWebBounds,
                             std::move(web_title)}};
}

}  // namespace

NativeWindowRequest main_window_request() {
    return NativeWindowRequest{std::string(page_window::kMainWindowKey), "my-kel-computer",
                               "my-kel-computer", centred_bounds(1440, 900)};
}

std::vector<OpenRequest> twin_window_requests(const std::optional<vop::WorkspaceNavItem>& item,
                                              std::uint16_t port, std::uint16_t chat_port,
                                              bool dark) {
    // The first match wins, by id, tinket or address. An item that matches nothing falls through
    // to the chat window.
    if (item) {
        const auto& it = *item;
        if (it.id == "vur-instances" || it.tinket == "instances" ||
            contains(it.url, package_host_name("instances"))) {
            // The web address is built from port; the item's own url serves only for matching. The
            // apps in the loop below open the item's url as it is.
            return native_twin("instances", "instances", "instances",
                               package_host_url("instances", "/", port), it.label);
        }
        if (it.id == "vur-ostrivel" || contains(it.url, "/ostrivel")) {
            return native_twin("ostrivel", "vaultrin:ostrivel", "vaultrin",
                               loopback_url(port, "/ostrivel"), it.label);
        }
        for (const std::string_view app : {"my-kel-computer", "kel-photos"}) {
            if (it.id == "vur-" + std::string(app) || it.tinket == app) {
                return native_twin(app, std::string(app), std::string(app), it.url, it.label);
            }
        }
    }
    // The native key is the same for every unmatched item, while the web key follows the item: id
    // "docs" gives "twin:native:chat" with "twin:web:docs".
    std::vector<OpenRequest> pair{
        ChatWindowRequest{"twin:native:chat", chat_port, dark, kTwinNativeBounds}};
    if (item) {
        pair.push_back(
            WebWindowRequest{"twin:web:" + item->id, item->url, kTwinWebBounds, item->label});
    } else {
        // With no item, both sides use chat_port, not port.
        pair.push_back(WebWindowRequest{"twin:web:chat",
                                        "http://127.0.0.1:" + std::to_string(chat_port) + "/",
                                        kTwinWebBounds, "Channel Chat"});
    }
    return pair;
}

// Wider than a twin pair: the left window ends at 24 + 1180 = 1204 and the right one starts at
// 1224.
std::vector<OpenRequest> compare_workbench_requests(std::string_view compare_web_url) {
    return {NativeWindowRequest{"compare:native:vaultrin-ostrivel", "vaultrin:ostrivel", "vaultrin",
                                bounds_at(24, 64, 1180, 780)},
            WebWindowRequest{"compare:web:vaultrin-ostrivel", std::string(compare_web_url),
                             bounds_at(1224, 64, 1180, 780), ""}};
}

// A desktop shell counts as a web view too; an empty list gives false.
bool opens_web_view(const std::vector<OpenRequest>& requests) {
    return std::ranges::any_of(requests, [](const OpenRequest& request) {
        return std::holds_alternative<WebWindowRequest>(request) ||
               std::holds_alternative<DesktopShellRequest>(request);
    });
}

}  // namespace app
