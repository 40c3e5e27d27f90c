#include "app/main/open_requests.hpp"

#include <algorithm>
#include <cstdlib>

namespace app {

namespace {

const WindowBounds kTwinNativeBounds = bounds_at(24, 72, 960, 760);
const WindowBounds kTwinWebBounds = bounds_at(1000, 72, 960, 760);

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A twin pair of a native page window and its web side.
std::vector<OpenRequest> native_twin(std::string_view name, std::string app_spec,
                                     std::string tinket, std::string web_url,
                                     std::string web_title) {
    return {NativeWindowRequest{"twin:native:" + std::string(name), std::move(app_spec),
                                std::move(tinket), kTwinNativeBounds},
            WebWindowRequest{"twin:web:" + std::string(name), std::move(web_url), kTwinWebBounds,
                             std::move(web_title)}};
}

}  // namespace

std::uint16_t port_from_text(const std::optional<std::string>& text, std::uint16_t fallback) {
    if (!text) return fallback;
    std::string_view digits = *text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return fallback;
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return fallback;
    }
    return static_cast<std::uint16_t>(value);
}

std::uint16_t port_from_env(const char* name, std::uint16_t fallback) {
    const char* value = std::getenv(name);
    return port_from_text(value ? std::optional<std::string>(value) : std::nullopt, fallback);
}

std::string loopback_url(std::uint16_t port, std::string_view path) {
    return "http://localhost:" + std::to_string(port) + std::string(path);
}

std::string package_host_name(std::string_view label) {
    return std::string(label) + ".localhost";
}

std::string package_host_url(std::string_view label, std::string_view path, std::uint16_t port) {
    return "http://" + package_host_name(label) + ":" + std::to_string(port) + std::string(path);
}

NativeWindowRequest main_window_request() {
    return NativeWindowRequest{"vop-ir:my-kel-computer", "my-kel-computer", "my-kel-computer",
                               centred_bounds(1440, 900)};
}

std::string native_window_title(std::string_view key, std::string_view app_spec) {
    return std::string(key == main_window_request().key ? "KEL Desktop" : app_spec);
}

std::vector<OpenRequest> twin_window_requests(const std::optional<vop::WorkspaceNavItem>& item,
                                              std::uint16_t port, std::uint16_t chat_port,
                                              bool dark) {
    if (item) {
        const auto& it = *item;
        if (it.id == "vur-instances" || it.tinket == "instances" ||
            contains(it.url, package_host_name("instances"))) {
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
    std::vector<OpenRequest> pair{
        ChatWindowRequest{"twin:native:chat", chat_port, dark, kTwinNativeBounds}};
    if (item) {
        pair.push_back(
            WebWindowRequest{"twin:web:" + item->id, item->url, kTwinWebBounds, item->label});
    } else {
        pair.push_back(WebWindowRequest{"twin:web:chat",
                                        "http://127.0.0.1:" + std::to_string(chat_port) + "/",
                                        kTwinWebBounds, "Channel Chat"});
    }
    return pair;
}

std::vector<OpenRequest> compare_workbench_requests(std::string_view compare_web_url) {
    return {NativeWindowRequest{"compare:native:vaultrin-ostrivel", "vaultrin:ostrivel", "vaultrin",
                                bounds_at(24, 64, 1180, 780)},
            WebWindowRequest{"compare:web:vaultrin-ostrivel", std::string(compare_web_url),
                             bounds_at(1224, 64, 1180, 780), ""}};
}

bool opens_web_view(const std::vector<OpenRequest>& requests) {
    return std::ranges::any_of(requests, [](const OpenRequest& request) {
        return std::holds_alternative<WebWindowRequest>(request) ||
               std::holds_alternative<DesktopShellRequest>(request);
    });
}

}  // namespace app
