/*
 * Routes exec actions to their handlers by path and builds the lists that have no folder behind
 * them. An action path must first pass check_hox_path_rule; chat then gets the first look, and the
 * remaining paths are compared in turn until one matches or a not-found reply ends the search.
 * Requests for a peer take the same first two steps but stop after chat. Lists of a space's view
 * reuse the query-view action and reshape its items into folder-style entries.
 */
#include "exec_actions.hpp"

#include <fstream>
#include <sstream>

namespace kel {

namespace fs = std::filesystem;

// Also applied to view names in virtual_list, so a change here affects which views can be listed.
bool is_space_id(std::string_view id) {
    return is_valid_package_name(id) && id.find("..") == std::string_view::npos;
}

// Malformed JSON gives none just as a missing file does, so virtual_list then falls back to its
// built-in instance entry.
std::optional<Json> read_json_file(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto parsed = parse_json(buffer.str());
    if (!parsed) return std::nullopt;
    return *parsed;
}

namespace {

// "/spaces/{id}/.actions/<name>" → id, when the shape fits.
std::optional<std::string> space_of_action(std::string_view path, std::string_view action) {
    constexpr std::string_view prefix = "/spaces/";
    std::string suffix = "/.actions/" + std::string(action);
    if (!path.starts_with(prefix) || !path.ends_with(suffix)) return std::nullopt;
    // For "/spaces/trip/.actions/manage-social-share" this is 41 - 8 - 29 = 4 characters, "trip".
    // When prefix and suffix share one slash, as in "/spaces/.actions/manage-social-share", the
    // length wraps to the maximum and the id becomes ".actions/manage-social-share", so rejection
    // rests on is_space_id.
    auto id = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    if (!is_space_id(id)) return std::nullopt;
    return std::string(id);
}

}  // namespace

Reply run_exec_action(DaemonContext& daemon, const std::string& path, const Json& args, const std::string& caller) {
    if (auto rule = check_hox_path_rule(path); !rule) return error_reply(rule.error());
    // An empty result means the path is no chat action, and the search goes on.
    if (auto chat = run_chat_action(daemon, path, args, daemon.home / "chat")) return *chat;
    if (path == "/dev/ai/.actions/transcribe") return run_transcribe(daemon, args, caller);
    if (path == "/dev/ai/.actions/decide") return run_decide(daemon, args);
    // Matches under any parent path; the handler is not told which one.
    if (path.ends_with("/.actions/acquire-from")) return run_acquire_from(daemon, args);
    if (path == "/spaces/.actions/query-view") return run_query_view(daemon, args);
    if (auto space = space_of_action(path, "manage-social-share")) return run_social_share(daemon, *space, args);
    return error_reply(not_found("action " + path + " not found"));
}

Reply run_peer_exec_action(DaemonContext& daemon, const std::string& vhost, const std::string& path,
                           const Json& args) {
    if (auto rule = check_hox_path_rule(path); !rule) return error_reply(rule.error());
    if (auto chat = run_chat_action(daemon, path, args, daemon.home / "peers" / vhost / "chat"))
        return *chat;
    return error_reply(not_found("action " + path + " not found on this peer"));
}

std::optional<Reply> virtual_list(DaemonContext& daemon, const std::string& path, const Json& options) {
    if (path == "/dev/instances" || path == "/dev/instances/") {
        // Read again on each call, so an edited fixture shows up without a restart.
        if (auto fixture = read_json_file(daemon.fixtures / "instances.json")) {
            if (fixture->is_array()) return ok_reply(*fixture);
            if (fixture->is_object() && fixture->contains("entries")) return ok_reply((*fixture)["entries"]);
            return error_reply(HoxError{500, "HOX_BAD_FIXTURE", "instances.json must hold an array of entries"});
        }
        Json local = {{"id", "local"},
                      {"path", "/dev/instances/local"},
                      {"updatedAt", iso_time_ms(0)},
                      {"meta", {{"kind", "instance"}, {"scope", "local"}, {"port", daemon.port.load()}}}};
        return ok_reply(Json::array({local}));
    }
    constexpr std::string_view prefix = "/spaces/";
    if (!path.starts_with(prefix)) return std::nullopt;
    auto rest = std::string_view(path).substr(prefix.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto space = rest.substr(0, slash);
    auto tail = rest.substr(slash);
    if (!tail.starts_with("/views/") || !is_space_id(space)) return std::nullopt;
    // Skips the 7 characters of "/views/": "/spaces/trip/views/recent/" gives space "trip" and
    // view "recent".
    auto view = tail.substr(7);
    while (view.ends_with('/')) view.remove_suffix(1);
    if (!is_space_id(view)) return std::nullopt;

    Json args = {{"view", view}, {"spaceId", space}};
    bool paged = false;
    // One paging key is enough to make the request paged, which leaves the page size limits to the
    // two-argument run_query_view.
    for (const char* key : {"limit", "offset", "cursor"})
        if (options.contains(key)) {
            args[key] = options[key];
            paged = true;
        }
    if (!paged) args["limit"] = kMaxPlainViewList;
    Reply viewed = paged ? run_query_view(daemon, args)
                         : run_query_view(daemon, args, kMaxPlainViewList);
    if (viewed.status != 200) return viewed;
    Json entries = Json::array();
    for (const auto& item : viewed.body["data"]["entries"]) {
        // An item without a string id is named by its position, counted from 0: the third becomes
        // "2".
        std::string id = item.contains("id") && item["id"].is_string() ? item["id"].get<std::string>()
                                                                         : std::to_string(entries.size());
        // Only this copy gets the "kind" mark; "content" below carries the item unchanged.
        Json meta = item;
        meta["kind"] = "view:item";
        entries.push_back(Json{{"id", id},
                               {"path", path + (path.ends_with('/') ? "" : "/") + id},
                               {"updatedAt", item.contains("capturedAt") && item["capturedAt"].is_string() ? item["capturedAt"]
                                                                                          : Json(iso_time_ms(0))},
                               {"meta", meta},
                               {"content", item}});
    }
    return ok_reply(std::move(entries));
}

}  // namespace kel
