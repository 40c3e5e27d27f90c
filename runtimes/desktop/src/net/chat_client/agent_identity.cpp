/*
 * Finds the agent id and key to use with a daemon on a given port. The agents of the identity file
 * are put in a fixed order of preference, and the first record that fits the port settles the
 * result, even when that result is none. Nothing is cached between calls apart from the constant
 * list of default channels.
 */
#include "net/chat_client/agent_identity.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "runtime/file_text.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/url_parts.hpp"

namespace chat {
namespace {

constexpr std::string_view kDefaultAgent = "zududoduzur-desktop";
constexpr std::string_view kInspectorAgent = "zududoduzur-inspector";
constexpr std::uint16_t kDefaultChatDaemonPort = 4995;

const std::vector<std::string>& default_channels() {
    static const std::vector<std::string> channels{"KelDesktop", "Kel", "factory",
                                                   "kel-agent-research"};
    return channels;
}

// The view points into the record, so it is valid only while that object stays alive and
// unchanged. A member of another type counts as absent.
std::optional<std::string_view> string_member(const core::JsonObject& record,
                                              std::string_view key) {
    const auto* v = record.find(key);
    if (!v || !v->if_string()) return std::nullopt;
    return std::string_view(*v->if_string());
}

// A variable set to nothing comes back as an empty text, not as none, so an empty
// KEL_CHANNEL_AGENT_ID does not bring back the default name.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !runtime::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// The port of a loopback hub URL: an optional "+" and decimal digits up to "/", "?" or "#",
// between 1 and 65535.
std::optional<std::uint16_t> hub_port(std::string_view url) {
    if (runtime::has_whitespace_or_control(url)) return std::nullopt;
    constexpr std::string_view kPrefixes[] = {
        "http://127.0.0.1:", "http://localhost:", "http://[::1]:"};
    // Each prefix ends in a colon, so a URL without an explicit port, or with another scheme or
    // host, gives none. What follows the prefix, such as 4995/x, is then cut to 4995.
    auto prefix =
        std::ranges::find_if(kPrefixes, [&](std::string_view p) { return url.starts_with(p); });
    if (prefix == std::end(kPrefixes)) return std::nullopt;
    std::string_view rest = runtime::url_authority(url.substr(prefix->size()));
    if (rest.starts_with('+')) rest.remove_prefix(1);
    return runtime::parse_url_port(rest);
}

// Entries that are not valid slugs are dropped one by one; the defaults step in only when none is
// left.
std::vector<std::string> record_channels(const core::JsonObject& record) {
    std::vector<std::string> out;
    if (const auto* v = record.find("channels"); v && v->if_array()) {
        for (const auto& entry : *v->if_array())
            if (entry.if_string() && is_channel_slug(*entry.if_string()))
                out.push_back(*entry.if_string());
    }
    return out.empty() ? default_channels() : out;
}

}  // namespace

bool is_destination_compatible_record(const core::JsonObject& record, std::uint16_t port) {
    if (auto assigned = string_member(record, "assignedId");
        assigned && !runtime::is_blank(*assigned))
        return false;
    if (const auto* auto_join = record.find("autoJoin");
        auto_join && auto_join->if_bool() && !*auto_join->if_bool())
        return false;
    // A hub URL that is set decides alone, and instanceName is not looked at. When hub_port finds
    // no port, the empty optional equals no port number, so the record is refused.
    if (auto hub = string_member(record, "hubUrl"); hub && !runtime::is_blank(*hub)) {
        return hub_port(runtime::trim_unicode_whitespace(*hub)) == port;
    }
    // Without a hub URL a record can fit only the default port: 4995 goes on to the instance
    // check, 5000 is refused.
    if (port != kDefaultChatDaemonPort) return false;
    auto instance = string_member(record, "instanceName");
    return !instance || runtime::is_blank(*instance) ||
           runtime::trim_unicode_whitespace(*instance) == "channel-chat";
}

std::optional<LocalChatIdentity> load_local_chat_identity_for_port(std::uint16_t port) {
    auto home = env_text("HOME");
    if (!home) return std::nullopt;
    auto text =
        runtime::read_utf8_file(std::filesystem::path(*home) / ".kel" / "agent-identity.json");
    if (!text) return std::nullopt;
    auto parsed = core::JsonValue::parse(*text);
    if (!parsed || !parsed->if_object()) return std::nullopt;
    const auto* agents_value = parsed->if_object()->find("agents");
    const core::JsonObject* agents = agents_value ? agents_value->if_object() : nullptr;
    if (!agents) return std::nullopt;

    const std::string preferred =
        env_text("KEL_CHANNEL_AGENT_ID").value_or(std::string(kDefaultAgent));
    // These pointers refer into parsed, which has to outlive the loop over them; the returned
    // identity holds its own copies.
    std::vector<const core::JsonObject*> candidates;
    auto add = [&](std::string_view name) {
        if (const auto* v = agents->find(name); v && v->if_object())
            candidates.push_back(v->if_object());
    };
    add(preferred);
    if (preferred != kInspectorAgent) add(kInspectorAgent);
    std::vector<std::string_view> others;
    for (const auto& [name, value] : *agents)
        if (name != preferred && name != kInspectorAgent) others.push_back(name);
    // Sorting makes the choice independent of the order in which the object yields its members.
    std::ranges::sort(others);
    for (std::string_view name : others) add(name);

    for (const core::JsonObject* record : candidates) {
        if (!is_destination_compatible_record(*record, port)) continue;
        auto id = string_member(*record, "id");
        auto key = string_member(*record, "agentKey");
        if (!id || !key) return std::nullopt;
        std::string_view trimmed_id = runtime::trim_unicode_whitespace(*id);
        std::string_view trimmed_key = runtime::trim_unicode_whitespace(*key);
        if (trimmed_id.empty() || trimmed_key.empty()) return std::nullopt;
        return LocalChatIdentity{std::string(trimmed_id), std::string(trimmed_key),
                                 record_channels(*record)};
    }
    return std::nullopt;
}

}  // namespace chat
