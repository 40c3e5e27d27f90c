#include "vop/port_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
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

// The kernel's diagnostics give addresses as network-order words: four for IPv6, the first for IPv4.
std::string diag_address_hex(int family, const std::uint32_t (&words)[4]) {
    char text[33];
    const int count = family == AF_INET ? 1 : 4;
    for (int i = 0; i < count; ++i) std::snprintf(text + i * 8, 9, "%08X", words[i]);
    return std::string(text, std::size_t(count) * 8);
}

// One netlink socket-diagnostics dump of the TCP sockets listening in one address family; none
// when the kernel does not answer it.
bool dump_listeners(int fd, int family, std::uint16_t port, std::vector<uid_t>& owners) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = static_cast<std::uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << TCP_LISTEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return false;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0) return false;
        int left = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE) return true;
            if (header->nlmsg_type == NLMSG_ERROR) return false;
            const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            if (ntohs(diag->id.idiag_sport) != port) continue;
            // The word order the text tables use: each word as it lies in memory, read as a host integer.
            std::uint32_t words[4];
            for (int i = 0; i < 4; ++i) std::memcpy(&words[i], &diag->id.idiag_src[i], 4);
            if (!reachable_from_loopback(diag_address_hex(diag->idiag_family, words))) continue;
            owners.push_back(diag->idiag_uid);
        }
    }
}

std::optional<std::vector<uid_t>> kernel_listener_owners(std::uint16_t port) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    std::vector<uid_t> owners;
    const bool answered =
        dump_listeners(fd, AF_INET, port, owners) && dump_listeners(fd, AF_INET6, port, owners);
    ::close(fd);
    if (!answered) return std::nullopt;
    return owners;
}

std::optional<std::vector<uid_t>> table_listener_owners(std::uint16_t port) {
    std::vector<uid_t> owners;
    bool tables_read = false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        auto text = read_text(table);
        if (!text) continue;
        tables_read = true;
        auto found = loopback_listener_uids(*text, port);
        owners.insert(owners.end(), found.begin(), found.end());
    }
    if (!tables_read) return std::nullopt;
    return owners;
}

}  // namespace

std::optional<std::vector<uid_t>> loopback_listener_owners(std::uint16_t port) {
    if (auto owners = kernel_listener_owners(port)) return owners;
    return table_listener_owners(port);
}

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
        .listener_owners = [port] { return loopback_listener_owners(port); },
        .daemon_proves_key =
            [port, home = std::move(daemon_home)] {
                auto key = auth::read_access_key(home);
                return key && auth::daemon_proves_key(port, *key).has_value();
            },
        .own_uid = ::geteuid()};
}

std::optional<std::string> foreign_daemon_refusal(std::uint16_t port, const PortOwnerProbe& probe) {
    const auto owners = probe.listener_owners();
    std::optional<uid_t> foreign;
    for (uid_t owner : owners.value_or(std::vector<uid_t>{})) {
        if (owner != probe.own_uid) foreign = owner;
    }
    // Nothing listening yet: the daemon this program starts will be its own.
    if (owners && !foreign) return std::nullopt;
    if (probe.daemon_proves_key()) return std::nullopt;
    const std::string who = foreign ? "a program of another account (uid " + std::to_string(*foreign) + ")"
                                    : "a program whose owner could not be checked";
    return "Port " + std::to_string(port) + " is held by " + who +
           " that does not prove it holds this account's daemon access key. KEL Desktop will not use it: "
           "stop that program, or start KEL Desktop with KEL_PORT set to another port.";
}

bool listener_is_own_account(std::uint16_t port) {
    const auto owners = loopback_listener_owners(port);
    const uid_t own = ::geteuid();
    return owners && !owners->empty() &&
           std::ranges::all_of(*owners, [own](uid_t owner) { return owner == own; });
}

std::filesystem::path shared_daemon_home() {
    if (const char* home = std::getenv("KEL_HOME"); home && *home) return home;
    const char* user_home = std::getenv("HOME");
    return std::filesystem::path(user_home ? user_home : "") / ".kel";
}

}  // namespace vop
