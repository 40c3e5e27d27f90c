/*
 * Reads the sidebar configuration from the daemon's JSON answer, filters it, and falls back to a
 * built-in one when the answer cannot be used. fetch_live_workspace_config makes the HTTP request
 * and hands status and body to usable_workspace_config, which parses strictly, drops items with
 * unsuitable URLs and gives nothing when no group is left. The read_* helpers follow the nesting
 * of the JSON, from response to config to groups to items. No state is shared between calls; each
 * result is built afresh and returned by value.
 */
#include "vop/workspace_config.hpp"

#include <array>
#include <limits>

#include "net/auth/http_client.hpp"
#include "vop/record_reader.hpp"
#include "core/json_reader.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/url_allow.hpp"

namespace vop {

namespace {

using core::JsonReader;

// The callback's field number is the key's position in kKeys, so a change to that list must be
// matched in the switch. The mask 0b111 covers id, label and url, the three members that are not
// optional in the struct.
WorkspaceNavItem read_item(JsonReader& r) {
    static constexpr std::array<std::string_view, 5> kKeys = {"id", "label", "url", "icon",
                                                              "tinket"};
    WorkspaceNavItem item;
    read_strict_record(r, "struct WorkspaceNavItem", kKeys, 0b111, [&](int field) {
        switch (field) {
            case 0:
                item.id = r.take_string("a string");
                break;
            case 1:
                item.label = r.take_string("a string");
                break;
            case 2:
                item.url = r.take_string("a string");
                break;
            case 3:
                item.icon = read_optional_string(r);
                break;
            case 4:
                item.tinket = read_optional_string(r);
                break;
        }
    });
    return item;
}

// The mask 0b011 covers id and label but not items, and group.items starts as an empty vector. A
// group that ends up with no items is later dropped by filter_workspace_config rather than refused
// here.
WorkspaceNavGroup read_group(JsonReader& r) {
    static constexpr std::array<std::string_view, 3> kKeys = {"id", "label", "items"};
    WorkspaceNavGroup group;
    read_strict_record(r, "struct WorkspaceNavGroup", kKeys, 0b011, [&](int field) {
        switch (field) {
            case 0:
                group.id = r.take_string("a string");
                break;
            case 1:
                group.label = r.take_string("a string");
                break;
            case 2:
                // Items are appended as they are read, so the sidebar order is the order in the
                // text.
                r.take_array("a sequence",
                             [&](std::size_t) { group.items.push_back(read_item(r)); });
                break;
        }
    });
    return group;
}

// Checks the token before taking the value, so text or an object fails as a wrong type, while a
// number that does not fit fails with its value in the message. 4294967295 is the largest
// accepted; 4294967296 is refused instead of being cut to 0 by the cast.
std::uint32_t read_u32(JsonReader& r) {
    if (r.peek() != core::JsonToken::Number) r.fail_invalid_type("u32");
    const auto value = r.take_value();
    const auto* n = value.if_u64();
    if (n == nullptr || *n > std::numeric_limits<std::uint32_t>::max()) {
        r.fail("invalid value: " + core::describe_json_value(value) + ", expected u32");
    }
    return static_cast<std::uint32_t>(*n);
}

// The mask 0b101 covers version and groups, bits 0 and 2; activeItemId is bit 1 and may be unset.
WorkspaceConfig read_config(JsonReader& r) {
    static constexpr std::array<std::string_view, 3> kKeys = {"version", "activeItemId", "groups"};
    WorkspaceConfig config;
    read_strict_record(r, "struct WorkspaceConfig", kKeys, 0b101, [&](int field) {
        switch (field) {
            case 0:
                config.version = read_u32(r);
                break;
            case 1:
                config.active_item_id = read_optional_string(r);
                break;
            case 2:
                r.take_array("a sequence",
                             [&](std::size_t) { config.groups.push_back(read_group(r)); });
                break;
        }
    });
    return config;
}

// A null config is taken and leaves the member empty. A config is read whatever ok says, so a
// malformed one fails the parse even beside ok = false; usable_workspace_config weighs ok
// afterwards.
WorkspaceConfigResponse read_response(JsonReader& r) {
    static constexpr std::array<std::string_view, 2> kKeys = {"ok", "config"};
    WorkspaceConfigResponse response;
    read_strict_record(r, "struct WorkspaceConfigResponse", kKeys, 0b01, [&](int field) {
        if (field == 0) {
            response.ok = r.take_bool("a boolean");
        } else if (!r.take_null()) {
            response.config = read_config(r);
        }
    });
    return response;
}

WorkspaceNavItem nav_item(std::string id, std::string label, std::string url, std::string icon,
                          std::string tinket) {
    return WorkspaceNavItem{std::move(id), std::move(label), std::move(url), std::move(icon),
                            std::move(tinket)};
}

}  // namespace

std::expected<WorkspaceConfigResponse, std::string> WorkspaceConfigResponse::parse(
    std::string_view text) {
    return core::read_json_text<WorkspaceConfigResponse>(text, read_response);
}

WorkspaceConfig default_workspace_config(std::uint16_t port) {
    const std::string p = std::to_string(port);
    WorkspaceConfig config;
    config.version = 1;
    // Must equal the id of one of the items below, here the first item of the first group.
    config.active_item_id = "tkx-channel-chat";
    config.groups.push_back(WorkspaceNavGroup{
        "grp-collab",
        "Communication & Agents",
        {nav_item("tkx-channel-chat", "Channel Chat", "http://channel-chat.localhost:" + p + "/",
                  "chat", "channel-chat"),
         nav_item("tkx-code-agents", "KEL Factory", "http://code-agents.localhost:" + p + "/",
                  "bot", "code-agents")}});
    config.groups.push_back(
        WorkspaceNavGroup{"grp-system",
                          "System & Apps",
                          {nav_item("tkx-manager", "Tinket Manager", "http://localhost:" + p + "/",
                                    "grid", "tinket-manager"),
                           nav_item("tkx-instances", "Peers & Instances",
                                    "http://instances.localhost:" + p + "/", "server", "instances"),
                           nav_item("tkx-explorer", "HOX Explorer",
                                    "http://localhost:" + p + "/explorer", "folder", "explorer")}});
    return config;
}

// Works on its own copy of the configuration and moves the surviving groups over, so their order
// and that of their items is kept. version and active_item_id pass through unchanged.
WorkspaceConfig filter_workspace_config(WorkspaceConfig config) {
    std::vector<WorkspaceNavGroup> kept;
    for (auto& group : config.groups) {
        std::erase_if(group.items,
                      [](const WorkspaceNavItem& item) { return !is_safe_loopback_url(item.url); });
        // Tested after the erase, so a group that arrived empty and one emptied by the URL check
        // are both dropped.
        if (!group.items.empty()) kept.push_back(std::move(group));
    }
    config.groups = std::move(kept);
    return config;
}

// Any failed step gives none, and the caller then uses the built-in configuration. The steps run
// from cheap to costly: status, encoding, parse, filter.
std::optional<WorkspaceConfig> usable_workspace_config(std::uint16_t status,
                                                       std::string_view body) {
    // Only statuses from 400 up are refused here; a lower one such as 302 still has to bring a
    // body that parses.
    if (status >= 400 || !runtime::is_valid_utf8(body)) return std::nullopt;
    auto response = WorkspaceConfigResponse::parse(body);
    if (!response || !response->ok || !response->config) return std::nullopt;
    auto config = filter_workspace_config(std::move(*response->config));
    // A well-formed answer whose items were all filtered out counts as no answer, so the sidebar
    // is not left blank.
    if (config.groups.empty()) return std::nullopt;
    return config;
}

// live is true only when the daemon's own configuration is returned. Both returns leave refusal
// unset, so a caller that needs it sets it itself.
LiveWorkspaceConfig fetch_live_workspace_config(std::uint16_t port) {
    // Port 0 names no daemon; asking would reach whatever the URL's default port holds.
    if (port != 0) {
        auth::HttpRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(port) + "/api/desktop-workspace/config";
        request.ipv4_only = true;
        request.body_limit = kWorkspaceConfigBodyLimit;
        request.listener_check = auth::ListenerCheck::Verified;
        auto exchange = auth::http_exchange(request);
        // Failure::None says only that the exchange completed. A 500 or an unreadable body gets
        // past this test, is turned down by usable_workspace_config and falls through to the
        // default below.
        if (exchange.failure == auth::HttpExchange::Failure::None) {
            if (auto config = usable_workspace_config(exchange.status, exchange.body)) {
                return {std::move(*config), true};
            }
        }
    }
    return {default_workspace_config(port), false};
}

}  // namespace vop
