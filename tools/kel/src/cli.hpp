#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kel {

enum class Ipv6Mode { Off, Also, Only };

// Everything `serve` accepts; `service start` takes the same options plus `--json`.
struct DaemonOptions {
    std::optional<uint16_t> port;
    std::string host = "127.0.0.1";
    bool web = true;
    std::string instance;
    std::optional<std::filesystem::path> home;
    std::vector<std::filesystem::path> tinkets;
    std::optional<std::filesystem::path> root;
    std::optional<std::filesystem::path> fixtures;
    std::optional<std::filesystem::path> script;
    std::optional<uint16_t> chat_port;
    Ipv6Mode ipv6 = Ipv6Mode::Off;
    std::vector<std::pair<std::string, std::filesystem::path>> peers;
    std::vector<std::string> allow_hosts;
    bool allow_lan = false;
    std::string control_token;
    // The control token's file (its first line), so the token never shows on a command line; the
    // environment's KEL_STANDIN_CONTROL_TOKEN serves too.
    std::optional<std::filesystem::path> control_token_file;
    std::optional<std::filesystem::path> request_log;
    bool open = false;
    std::string role;
    bool peer_browse = false;
    bool json = false;

    // The options as `serve` arguments, in a fixed order; also what decides "same options".
    std::vector<std::string> to_serve_args() const;
    // Where `serve` listens: the asked host only with `allow_lan`, else loopback.
    std::string listen_host() const;
    // `--allow-lan`, or the environment's KEL_STANDIN_ALLOW_LAN=1, which the program sets only on
    // the start the owner asked to expose.
    bool lan_allowed() const;
};

std::expected<DaemonOptions, std::string> parse_daemon_options(const std::vector<std::string>& args);

// `--home`, else `$KEL_HOME`, else `$HOME/.kel`.
std::filesystem::path resolve_home(const DaemonOptions& options);

std::filesystem::path port_file_path(const std::filesystem::path& home);

// Reads a port file: decimal, surrounding whitespace ignored, an optional leading "+".
std::optional<uint16_t> read_port_file(const std::filesystem::path& file);

std::string env_or(const char* name, std::string fallback);

inline constexpr uint16_t kSharedDaemonPort = 4900;

// The shared daemon's port as the program reads it: `KEL_PORT` when it is a decimal port (a leading
// "+" allowed), else 4900.
uint16_t shared_daemon_port();

// A decimal port from 0 to 65535, nothing else.
std::optional<uint16_t> parse_port(std::string_view text);

}  // namespace kel
