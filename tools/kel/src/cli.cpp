/*
 * Turns the daemon's command line, a few environment variables and a port file into settings.
 * parse_daemon_options fills a DaemonOptions and to_serve_args writes it back as arguments, so an
 * option added to one usually needs its counterpart in the other. Port numbers from the options,
 * KEL_PORT and the port file all go through parse_port. Failures come back as values: an error
 * text for bad options, an empty optional for a bad port.
 */
#include "cli.hpp"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kel {

// from_chars reads digits only, with no blanks or sign, and must stop exactly at the end, so "80x"
// fails. A number too large for unsigned fails through ec; "65536" still fits there and is caught
// by the range test. "0" is accepted.
std::optional<uint16_t> parse_port(std::string_view text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > 65535) return std::nullopt;
    return uint16_t(value);
}

// A variable that is set but empty counts as unset, so it gives the fallback too.
std::string env_or(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// Reads left to right and stops at the first bad argument. A repeated option overwrites the
// earlier value, except --tinket, --peer and --allow-host, which add to their lists.
std::expected<DaemonOptions, std::string> parse_daemon_options(const std::vector<std::string>& args) {
    DaemonOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves i onto it, so the loop does not read it as an option.
        // The reference a stays bound to the option's own name, so error texts still name the
        // option after the move.
        auto value = [&]() -> std::expected<std::string, std::string> {
            if (i + 1 >= args.size()) return std::unexpected("option " + a + " needs a value");
            return args[++i];
        };
        auto port_value = [&]() -> std::expected<uint16_t, std::string> {
            auto v = value();
            if (!v) return std::unexpected(v.error());
            auto p = parse_port(*v);
            if (!p) return std::unexpected("option " + a + " needs a port from 0 to 65535, got \"" + *v + "\"");
            return *p;
        };
        if (a == "--port") {
            auto p = port_value();
            if (!p) return std::unexpected(p.error());
            o.port = *p;
        } else if (a == "--chat-port") {
            auto p = port_value();
            if (!p) return std::unexpected(p.error());
            o.chat_port = *p;
        } else if (a == "--host" || a == "--instance" || a == "--home" || a == "--tinket" || a == "--root" ||
                   a == "--fixtures" || a == "--script" || a == "--peer" || a == "--allow-host" ||
                   a == "--control-token" || a == "--control-token-file" || a == "--request-log" ||
                   a == "--role") {
            auto v = value();
            if (!v) return std::unexpected(v.error());
            if (a == "--host") o.host = *v;
            else if (a == "--instance") o.instance = *v;
            else if (a == "--home") o.home = *v;
            else if (a == "--tinket") o.tinkets.emplace_back(*v);
            else if (a == "--root") o.root = *v;
            else if (a == "--fixtures") o.fixtures = *v;
            else if (a == "--script") o.script = *v;
            else if (a == "--allow-host") o.allow_hosts.push_back(*v);
            else if (a == "--control-token") o.control_token = *v;
            else if (a == "--control-token-file") o.control_token_file = *v;
            else if (a == "--request-log") o.request_log = *v;
            else if (a == "--role") o.role = *v;
            else {
                // Only --peer is left here. It splits at the first "=", so "a=b=c" gives vhost "a"
                // and directory "b=c"; both halves must be non-empty.
                auto eq = v->find('=');
                if (eq == std::string::npos || eq == 0 || eq + 1 == v->size())
                    return std::unexpected("option --peer needs VHOST=DIR, got \"" + *v + "\"");
                o.peers.emplace_back(v->substr(0, eq), v->substr(eq + 1));
            }
        } else if (a == "--web") {
            o.web = true;
        } else if (a == "--no-web") {
            o.web = false;
        } else if (a == "--ipv6") {
            o.ipv6 = Ipv6Mode::Also;
        } else if (a == "--ipv6-only") {
            o.ipv6 = Ipv6Mode::Only;
        } else if (a == "--allow-lan") {
            o.allow_lan = true;
        } else if (a == "--open") {
            o.open = true;
        } else if (a == "--peer-browse") {
            o.peer_browse = true;
        } else if (a == "--json") {
            o.json = true;
        } else {
            return std::unexpected("unknown option \"" + a + "\"");
        }
    }
    // Checked after the loop, so only the last --instance counts. Dots are allowed inside a name
    // such as "v1.2", but "." and ".." as whole names are refused, as are names over 128
    // characters.
    if (!o.instance.empty()) {
        for (char c : o.instance) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
            if (!ok || o.instance == "." || o.instance == ".." || o.instance.size() > 128)
                return std::unexpected("invalid instance name \"" + o.instance + "\"");
        }
    }
    return o;
}

bool DaemonOptions::lan_allowed() const {
    return allow_lan || env_or("KEL_STANDIN_ALLOW_LAN", "") == "1";
}

std::string DaemonOptions::listen_host() const {
    if (ipv6 == Ipv6Mode::Only) return "::1";
    return allow_lan ? host : "127.0.0.1";
}

std::vector<std::string> DaemonOptions::to_serve_args() const {
    std::vector<std::string> out;
    auto add = [&](std::string key, const std::string& v) {
        out.push_back(std::move(key));
        out.push_back(v);
    };
    if (port) add("--port", std::to_string(*port));
    add("--host", host);
    out.push_back(web ? "--web" : "--no-web");
    if (!instance.empty()) add("--instance", instance);
    if (home) add("--home", home->string());
    for (const auto& t : tinkets) add("--tinket", t.string());
    if (root) add("--root", root->string());
    if (fixtures) add("--fixtures", fixtures->string());
    if (script) add("--script", script->string());
    if (chat_port) add("--chat-port", std::to_string(*chat_port));
    if (ipv6 == Ipv6Mode::Also) out.push_back("--ipv6");
    if (ipv6 == Ipv6Mode::Only) out.push_back("--ipv6-only");
    // The parser splits at the first "=", and a vhost it accepted holds none, so this joined form
    // reads back as the same pair.
    for (const auto& [vhost, dir] : peers) add("--peer", vhost + "=" + dir.string());
    for (const auto& h : allow_hosts) add("--allow-host", h);
    if (allow_lan) out.push_back("--allow-lan");
    if (!control_token.empty()) add("--control-token", control_token);
    if (control_token_file) add("--control-token-file", control_token_file->string());
    if (request_log) add("--request-log", request_log->string());
    if (open) out.push_back("--open");
    if (!role.empty()) add("--role", role);
    if (peer_browse) out.push_back("--peer-browse");
    return out;
}

std::filesystem::path resolve_home(const DaemonOptions& options) {
    if (options.home) return *options.home;
    std::string from_env = env_or("KEL_HOME", "");
    if (!from_env.empty()) return from_env;
    return std::filesystem::path(env_or("HOME", "/tmp")) / ".kel";
}

std::filesystem::path port_file_path(const std::filesystem::path& home) {
    return home / ".hox" / "daemon.port";
}

uint16_t shared_daemon_port() {
    // The null check is needed because a string_view cannot be built from a null pointer. The view
    // points straight into the environment; one over env_or's temporary string would dangle.
    std::string_view text = std::getenv("KEL_PORT") ? std::getenv("KEL_PORT") : "";
    if (text.starts_with('+')) text.remove_prefix(1);
    return parse_port(text).value_or(kSharedDaemonPort);
}

std::optional<uint16_t> read_port_file(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    auto last = text.find_last_not_of(" \t\r\n");
    // For " +4900\n" first is 1 and last is 5, so the view covers "+4900" and parse_port gets
    // "4900". The view points into text, which must outlive it.
    std::string_view trimmed(text.data() + first, last - first + 1);
    if (trimmed.starts_with('+')) trimmed.remove_prefix(1);
    return parse_port(trimmed);
}

}  // namespace kel
