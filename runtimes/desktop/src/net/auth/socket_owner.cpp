#include "net/auth/socket_owner.hpp"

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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "net/auth/text.hpp"

namespace auth {

namespace {

constexpr std::string_view kListenState = "0A";
constexpr std::string_view kSynReceivedState = "03";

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

std::optional<std::string> read_text(const char* file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An address as the text tables and `reachable_from_loopback` write it: each 32-bit word as it
// lies in memory, read as a host integer, in hex; one word for IPv4, four for IPv6.
std::string table_address_hex(const void* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; i += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, static_cast<const char*>(bytes) + i, 4);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", word);
        text += hex;
    }
    return text;
}

// A socket's local or remote end: its family, address bytes (network order) and port.
struct Endpoint {
    int family = AF_UNSPEC;
    std::uint32_t words[4] = {};
    std::uint16_t port = 0;

    std::size_t address_size() const { return family == AF_INET ? 4 : 16; }
    std::string table_text() const {
        char port_hex[5];
        std::snprintf(port_hex, sizeof port_hex, "%04X", unsigned(port));
        return table_address_hex(words, address_size()) + ":" + port_hex;
    }
};

std::optional<Endpoint> endpoint_of(const sockaddr_storage& address) {
    Endpoint end;
    end.family = address.ss_family;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        std::memcpy(end.words, &v4.sin_addr, 4);
        end.port = ntohs(v4.sin_port);
        return end;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(end.words, &v6.sin6_addr, 16);
        end.port = ntohs(v6.sin6_port);
        return end;
    }
    return std::nullopt;
}

class Netlink {
public:
    Netlink() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~Netlink() {
        if (fd_ >= 0) ::close(fd_);
    }
    Netlink(const Netlink&) = delete;
    Netlink& operator=(const Netlink&) = delete;
    bool open() const { return fd_ >= 0; }

    bool send(const inet_diag_req_v2& request, bool dump) const {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } message{};
        message.header.nlmsg_len = sizeof message;
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        message.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
        message.request = request;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        return ::sendto(fd_, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof kernel) >= 0;
    }

    // Calls `each` for every socket the kernel answers with, until the answer ends; false when
    // the kernel refused the request or the answer broke off.
    template <typename Each>
    bool receive(Each&& each) const {
        alignas(nlmsghdr) char buffer[32768];
        for (;;) {
            const ssize_t received = ::recv(fd_, buffer, sizeof buffer, 0);
            if (received <= 0) return false;
            int left = static_cast<int>(received);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
                 header = NLMSG_NEXT(header, left)) {
                if (header->nlmsg_type == NLMSG_DONE) return true;
                if (header->nlmsg_type == NLMSG_ERROR) return false;
                each(*static_cast<const inet_diag_msg*>(NLMSG_DATA(header)));
                // One socket asked for by its addresses is answered by one message alone.
                if (!(header->nlmsg_flags & NLM_F_MULTI)) return true;
            }
        }
    }

private:
    int fd_;
};

inet_diag_req_v2 tcp_request(int family) {
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<std::uint8_t>(family);
    request.sdiag_protocol = IPPROTO_TCP;
    return request;
}

// One netlink socket-diagnostics dump of the TCP sockets listening in one address family; false
// when the kernel does not answer it.
bool dump_listeners(const Netlink& netlink, int family, std::uint16_t port, std::vector<uid_t>& owners) {
    auto request = tcp_request(family);
    request.idiag_states = 1u << TCP_LISTEN;
    if (!netlink.send(request, true)) return false;
    return netlink.receive([&](const inet_diag_msg& diag) {
        if (ntohs(diag.id.idiag_sport) != port) return;
        const std::size_t size = diag.idiag_family == AF_INET ? 4 : 16;
        if (!reachable_from_loopback(table_address_hex(diag.id.idiag_src, size))) return;
        owners.push_back(diag.idiag_uid);
    });
}

std::optional<std::vector<uid_t>> kernel_listener_owners(std::uint16_t port) {
    Netlink netlink;
    if (!netlink.open()) return std::nullopt;
    std::vector<uid_t> owners;
    if (!dump_listeners(netlink, AF_INET, port, owners) || !dump_listeners(netlink, AF_INET6, port, owners))
        return std::nullopt;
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

// What the kernel says of the socket at `server`, talking to `client`: its owner, or that it is
// not yet a socket of its own (a connection whose handshake the server has not finished, which
// the kernel shows without an owner), or nothing known.
struct PeerAnswer {
    enum class Kind { Owner, NotYet, Unknown } kind = Kind::Unknown;
    uid_t owner = 0;
};

PeerAnswer kernel_peer(const Endpoint& server, const Endpoint& client) {
    Netlink netlink;
    if (!netlink.open()) return {};
    auto request = tcp_request(server.family);
    request.idiag_states = ~0u;
    // The socket is named from its own side: its local end is the server's.
    request.id.idiag_sport = htons(server.port);
    request.id.idiag_dport = htons(client.port);
    std::memcpy(request.id.idiag_src, server.words, sizeof server.words);
    std::memcpy(request.id.idiag_dst, client.words, sizeof client.words);
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (!netlink.send(request, false)) return {};
    PeerAnswer answer;
    const bool answered = netlink.receive([&](const inet_diag_msg& diag) {
        if (diag.idiag_state == TCP_SYN_RECV) {
            answer.kind = PeerAnswer::Kind::NotYet;
        } else {
            answer = {PeerAnswer::Kind::Owner, diag.idiag_uid};
        }
    });
    return answered ? answer : PeerAnswer{};
}

PeerAnswer table_peer(const Endpoint& server, const Endpoint& client) {
    auto text = read_text(server.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
    if (!text) return {};
    const std::string local = server.table_text();
    const std::string remote = client.table_text();
    std::istringstream lines(*text);
    std::string line;
    std::getline(lines, line);  // the column titles
    PeerAnswer answer;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, row_local, row_remote, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> row_local >> row_remote >> state >> queues >> timer >> retransmits >> uid)) continue;
        if (row_local != local || row_remote != remote) continue;
        if (state == kSynReceivedState) {
            answer.kind = PeerAnswer::Kind::NotYet;
            continue;
        }
        uid_t owner = 0;
        auto [end, ec] = std::from_chars(uid.data(), uid.data() + uid.size(), owner);
        if (ec == std::errc() && end == uid.data() + uid.size()) return {PeerAnswer::Kind::Owner, owner};
    }
    // No row yet is a handshake the server has still to finish, as for the socket diagnostics.
    if (answer.kind == PeerAnswer::Kind::Unknown) answer.kind = PeerAnswer::Kind::NotYet;
    return answer;
}

// How long a connection's server side may stay half made before its owner counts as unknown: on
// loopback the handshake's last step is a softirq away.
constexpr int kPeerTries = 200;
constexpr auto kPeerRetry = std::chrono::microseconds(500);

// Stands for an owner the kernel could not name; no account has it (it is (uid_t)-1, which
// setuid refuses).
constexpr uid_t kUnnamedOwner = static_cast<uid_t>(-1);

std::mutex& trusted_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::uint16_t, std::set<uid_t>>& trusted() {
    static auto* map = new std::map<std::uint16_t, std::set<uid_t>>;
    return *map;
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

std::optional<std::vector<uid_t>> loopback_listener_owners(std::uint16_t port) {
    if (auto owners = kernel_listener_owners(port)) return owners;
    return table_listener_owners(port);
}

std::optional<uid_t> connection_peer_owner(int fd) {
    sockaddr_storage local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
        return std::nullopt;
    const auto client = endpoint_of(local);
    const auto server = endpoint_of(peer);
    if (!client || !server || client->family != server->family) return std::nullopt;
    for (int i = 0; i < kPeerTries; ++i) {
        PeerAnswer answer = kernel_peer(*server, *client);
        if (answer.kind == PeerAnswer::Kind::Unknown) answer = table_peer(*server, *client);
        if (answer.kind == PeerAnswer::Kind::Owner) return answer.owner;
        if (answer.kind == PeerAnswer::Kind::Unknown) return std::nullopt;
        std::this_thread::sleep_for(kPeerRetry);
    }
    return std::nullopt;
}

void trust_listener_account(std::uint16_t port, std::optional<uid_t> owner) {
    std::lock_guard lock(trusted_mutex());
    trusted()[port].insert(owner.value_or(kUnnamedOwner));
}

bool listener_account_trusted(std::uint16_t port, std::optional<uid_t> owner) {
    if (owner == ::geteuid()) return true;
    std::lock_guard lock(trusted_mutex());
    auto it = trusted().find(port);
    return it != trusted().end() && it->second.contains(owner.value_or(kUnnamedOwner));
}

bool port_listeners_trusted(std::uint16_t port) {
    const auto owners = loopback_listener_owners(port);
    if (!owners) return listener_account_trusted(port, std::nullopt);
    return !owners->empty() && std::ranges::all_of(*owners, [port](uid_t owner) {
        return listener_account_trusted(port, owner);
    });
}

std::expected<void, std::string> check_connection_listener(int fd, std::uint16_t port) {
    const auto owner = connection_peer_owner(fd);
    if (listener_account_trusted(port, owner)) return {};
    const std::string who = owner ? fill("a program of another account (uid {})", *owner)
                                  : std::string("a program whose owner could not be checked");
    return std::unexpected(fill(
        "Port {} is held by {} that has not proved it is this account's daemon; nothing was sent to it",
        port, who));
}

}  // namespace auth
