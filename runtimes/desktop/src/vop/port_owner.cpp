#include "vop/port_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "auth/owner_key.hpp"

namespace vop {

namespace {

constexpr std::string_view kListenState = "0A";

std::optional<std::uint32_t> hex_u32(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The kernel prints each 32-bit word of the address as it lies in memory, read as a host integer;
// copying the words back gives the address bytes.
bool reachable_from_loopback(std::string_view hex_address) {
    if (hex_address.size() == 8) {
        auto word = hex_u32(hex_address);
        if (!word) return false;
        in_addr address{};
        std::memcpy(&address.s_addr, &*word, 4);
        const std::uint32_t host = ntohl(address.s_addr);
        return host == INADDR_ANY || (host >> 24) == 127;
    }
    if (hex_address.size() == 32) {
        in6_addr address{};
        for (int i = 0; i < 4; ++i) {
            auto word = hex_u32(hex_address.substr(std::size_t(i) * 8, 8));
            if (!word) return false;
            std::memcpy(reinterpret_cast<char*>(&address) + i * 4, &*word, 4);
        }
        if (IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address)) return true;
        return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
    }
    return false;
}

std::optional<std::string> read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<uid_t> loopback_listener_uids(std::string_view table, std::uint16_t port) {
    std::vector<uid_t> uids;
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line);  // the column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
        if (state != kListenState) continue;
        const auto colon = local.rfind(':');
        if (colon == std::string::npos) continue;
        auto local_port = hex_u32(std::string_view(local).substr(colon + 1));
        if (!local_port || *local_port != port) continue;
        if (!reachable_from_loopback(std::string_view(local).substr(0, colon))) continue;
        uid_t owner = 0;
        auto [end, ec] = std::from_chars(uid.data(), uid.data() + uid.size(), owner);
        if (ec == std::errc() && end == uid.data() + uid.size()) uids.push_back(owner);
    }
    return uids;
}

PortOwnerProbe default_port_owner_probe(std::uint16_t port, std::filesystem::path daemon_home) {
    return PortOwnerProbe{
        .read_table = read_text,
        .daemon_proves_key =
            [port, home = std::move(daemon_home)] {
                auto key = auth::read_access_key(home);
                return key && auth::daemon_proves_key(port, *key).has_value();
            },
        .own_uid = ::geteuid()};
}

std::optional<std::string> foreign_daemon_refusal(std::uint16_t port, const PortOwnerProbe& probe) {
    std::vector<uid_t> owners;
    bool tables_read = false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        auto text = probe.read_table(table);
        if (!text) continue;
        tables_read = true;
        auto found = loopback_listener_uids(*text, port);
        owners.insert(owners.end(), found.begin(), found.end());
    }
    std::optional<uid_t> foreign;
    for (uid_t owner : owners) {
        if (owner != probe.own_uid) foreign = owner;
    }
    // Nothing listening yet: the daemon this program starts will be its own.
    if (tables_read && !foreign) return std::nullopt;
    if (probe.daemon_proves_key()) return std::nullopt;
    const std::string who = foreign ? "a program of another account (uid " + std::to_string(*foreign) + ")"
                                    : "a program whose owner could not be checked";
    return "Port " + std::to_string(port) + " is held by " + who +
           " that does not prove it holds this account's daemon access key. KEL Desktop will not use it: "
           "stop that program, or start KEL Desktop with KEL_PORT set to another port.";
}

bool listener_is_own_account(std::uint16_t port) {
    std::vector<uid_t> owners;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        auto text = read_text(table);
        if (!text) return false;
        auto found = loopback_listener_uids(*text, port);
        owners.insert(owners.end(), found.begin(), found.end());
    }
    const uid_t own = ::geteuid();
    return !owners.empty() && std::ranges::all_of(owners, [own](uid_t owner) { return owner == own; });
}

std::filesystem::path shared_daemon_home() {
    if (const char* home = std::getenv("KEL_HOME"); home && *home) return home;
    const char* user_home = std::getenv("HOME");
    return std::filesystem::path(user_home ? user_home : "") / ".kel";
}

}  // namespace vop
