/*
 * Answers with the sidebar's configuration, taken from a fixture file when one opens and from
 * groups written in the code otherwise. Both routes put in the port the daemon holds at the time
 * of the call, and nothing is kept between calls. A fixture that opens but does not parse to an
 * object gives an error answer, not the built-in groups.
 */
#include "workspace.hpp"

#include <fstream>
#include <sstream>

namespace kel {

namespace {

Json item(const char* id, const char* label, std::string url, const char* icon, const char* tinket) {
    return Json{{"id", id}, {"label", label}, {"url", std::move(url)}, {"icon", icon}, {"tinket", tinket}};
}

Json built_in_config(uint16_t port) {
    auto on = [port](std::string host, std::string path) { return "http://" + host + ":" + std::to_string(port) + path; };
    // The activeItemId repeats the id of the Channel Chat item below, so renaming one means
    // renaming both.
    return Json{
        {"version", 1},
        {"activeItemId", "tkx-channel-chat"},
        {"groups",
         Json::array({
             Json{{"id", "grp-collab"},
                  {"label", "Communication & Agents"},
                  {"items", Json::array({item("tkx-channel-chat", "Channel Chat", on("channel-chat.localhost", "/"), "chat", "channel-chat"),
                                         item("tkx-code-agents", "KEL Factory", on("code-agents.localhost", "/"), "bot", "code-agents")})}},
             Json{{"id", "grp-system"},
                  {"label", "System & Apps"},
                  {"items", Json::array({item("tkx-manager", "Tinket Manager", on("localhost", "/"), "grid", "tinket-manager"),
                                         item("tkx-instances", "Peers & Instances", on("instances.localhost", "/"), "server", "instances"),
                                         item("tkx-explorer", "HOX Explorer", on("localhost", "/explorer"), "folder", "explorer")})}},
         })}};
}

}  // namespace

Json workspace_config_answer(DaemonContext& daemon) {
    const uint16_t port = daemon.port.load();
    std::ifstream in(daemon.fixtures / "workspace.json");
    if (in) {
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string text = buffer.str();
        // Filling in happens on the raw text before parsing, so a bare {port} can become a JSON
        // number as well as part of a string. The search resumes where the digits went in, and
        // digits cannot match the slot again.
        const std::string slot = "{port}";
        for (size_t at = text.find(slot); at != std::string::npos; at = text.find(slot, at))
            text.replace(at, slot.size(), std::to_string(port));
        // A fixture may hold the whole answer or just the configuration.
        if (auto parsed = parse_json(text); parsed && parsed->is_object())
            return parsed->contains("config") ? *parsed : Json{{"ok", true}, {"config", *parsed}};
        return Json{{"ok", false}, {"error", "workspace.json is not valid JSON"}};
    }
    return Json{{"ok", true}, {"config", built_in_config(port)}};
}

}  // namespace kel
