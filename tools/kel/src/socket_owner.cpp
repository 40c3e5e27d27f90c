#include "socket_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace kel {

namespace {

// An address as IPv6 bytes, an IPv4 one in its mapped form, so both tables compare alike.
std::optional<in6_addr> as_ipv6(std::string_view text) {
    const std::string address(text);
    in6_addr out{};
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        out.s6_addr[10] = out.s6_addr[11] = 0xff;
        std::memcpy(out.s6_addr + 12, &v4, 4);
        return out;
    }
    if (::inet_pton(AF_INET6, address.c_str(), &out) == 1) return out;
    return std::nullopt;
}

template <typename Number>
std::optional<Number> number_of(std::string_view text, int base) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "0100007F:1F90": the kernel prints each 32-bit word of the address as the number the machine
// holds in memory, so storing the number back gives the address bytes in order.
bool parse_end(std::string_view text, unsigned char (&address)[16], int& port) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view hex = text.substr(0, colon);
    auto port_value = number_of<uint32_t>(text.substr(colon + 1), 16);
    if (!port_value || *port_value > 0xffff || (hex.size() != 8 && hex.size() != 32)) return false;
    std::memset(address, 0, sizeof address);
    const size_t words = hex.size() / 8;
    unsigned char* into = address;
    if (words == 1) {
        address[10] = address[11] = 0xff;
        into = address + 12;
    }
    for (size_t i = 0; i < words; ++i) {
        auto word = number_of<uint32_t>(hex.substr(i * 8, 8), 16);
        if (!word) return false;
        std::memcpy(into + i * 4, &*word, 4);
    }
    port = int(*port_value);
    return true;
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) break;
        size_t end = line.find_first_of(" \t", at);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// The client's socket of a connection the daemon accepted, as the kernel names it: its own end
// (the daemon's remote one) first, addresses as IPv6 bytes with IPv4 mapped.
struct ClientSocket {
    in6_addr own{};
    int own_port = 0;
    in6_addr daemon{};
    int daemon_port = 0;
    bool v4 = false;
};

std::optional<ClientSocket> client_socket_of(std::string_view remote_addr, int remote_port,
                                             std::string_view local_addr, int local_port) {
    const auto own = as_ipv6(remote_addr);
    const auto daemon = as_ipv6(local_addr);
    if (!own || !daemon || remote_port <= 0 || remote_port > 0xffff || local_port <= 0 ||
        local_port > 0xffff)
        return std::nullopt;
    const bool v4 = IN6_IS_ADDR_V4MAPPED(&*own);
    if (v4 != bool(IN6_IS_ADDR_V4MAPPED(&*daemon))) return std::nullopt;
    return ClientSocket{*own, remote_port, *daemon, local_port, v4};
}

// A closing or time-wait socket keeps the connection's ends but no process (inode 0), and the
// kernel lists it as root's: only an established socket a process holds names an account.
bool is_established_client(const SocketTableRow& row, const ClientSocket& client) {
    return row.state == TCP_ESTABLISHED && row.inode != 0 && row.local_port == client.own_port &&
           row.remote_port == client.daemon_port &&
           std::memcmp(row.local, client.own.s6_addr, 16) == 0 &&
           std::memcmp(row.remote, client.daemon.s6_addr, 16) == 0;
}

std::optional<uid_t> owner_in_table(std::string_view table, const ClientSocket& client) {
    size_t at = table.find('\n');  // past the column names
    while (at != std::string_view::npos && at < table.size()) {
        const size_t end = table.find('\n', at + 1);
        const auto row = parse_socket_table_row(table.substr(at + 1, end - at - 1));
        if (row && is_established_client(*row, client)) return row->uid;
        at = end;
    }
    return std::nullopt;
}

std::optional<uid_t> owner_in_tables(const ClientSocket& client) {
    // An IPv6 socket talking to an IPv4-mapped address is listed in tcp6, with the mapped form.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::ostringstream text;
        text << in.rdbuf();
        if (auto owner = owner_in_table(text.str(), client)) return owner;
    }
    return std::nullopt;
}

// A socket-diagnostics socket that takes messages from the kernel alone: connected to it, so the
// kernel refuses any other sender, and every answer's sender and sequence checked besides.
class DiagSocket {
public:
    DiagSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        // The kernel answers within the send; the limit only guards against a lost answer.
        const timeval limit{0, 200'000};
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != 0 ||
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~DiagSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    DiagSocket(const DiagSocket&) = delete;
    DiagSocket& operator=(const DiagSocket&) = delete;

    bool open() const { return fd_ >= 0; }
    int open_error() const { return error_; }

    bool ask(const inet_diag_req_v2& request, bool dump) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } message{};
        message.header.nlmsg_len = sizeof message;
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        message.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
        message.header.nlmsg_seq = ++sequence_;
        message.request = request;
        return ::send(fd_, &message, sizeof message, 0) == ssize_t(sizeof message);
    }

    // The first message of the kernel's answer to the last request; none when none came.
    const nlmsghdr* answer() {
        sockaddr_nl sender{};
        socklen_t sender_size = sizeof sender;
        const ssize_t received = ::recvfrom(fd_, buffer_, sizeof buffer_, 0,
                                            reinterpret_cast<sockaddr*>(&sender), &sender_size);
        if (received <= 0 || sender.nl_pid != 0) return nullptr;
        const auto* header = reinterpret_cast<const nlmsghdr*>(buffer_);
        int left = int(received);
        if (!NLMSG_OK(header, left) || header->nlmsg_seq != sequence_) return nullptr;
        return header;
    }

private:
    int fd_ = -1;
    int error_ = 0;
    uint32_t sequence_ = 0;
    alignas(nlmsghdr) char buffer_[8192];
};

inet_diag_req_v2 tcp_request(int family) {
    inet_diag_req_v2 request{};
    request.sdiag_family = uint8_t(family);
    request.sdiag_protocol = IPPROTO_TCP;
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return request;
}

enum class Diagnostics { Unknown, Present, Missing };

// Whether the kernel answers TCP socket diagnostics: asked once with an empty dump (no states),
// which a kernel without them refuses. A failure that says nothing of the kernel (no file
// descriptor free) is asked again next time.
Diagnostics tcp_diagnostics() {
    static std::atomic<Diagnostics> known{Diagnostics::Unknown};
    if (known != Diagnostics::Unknown) return known;
    DiagSocket diag;
    Diagnostics found = Diagnostics::Unknown;
    if (!diag.open()) {
        const int error = diag.open_error();
        if (error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EACCES || error == EPERM)
            found = Diagnostics::Missing;
    } else if (diag.ask(tcp_request(AF_INET), true)) {
        if (const nlmsghdr* header = diag.answer())
            found = header->nlmsg_type == NLMSG_ERROR ? Diagnostics::Missing : Diagnostics::Present;
    }
    if (found != Diagnostics::Unknown) known = found;
    return found;
}

void put_address(unsigned char (&into)[16], int family, const uint32_t (&words)[4]) {
    std::memset(into, 0, sizeof into);
    if (family == AF_INET) {
        into[10] = into[11] = 0xff;
        std::memcpy(into + 12, words, 4);
    } else {
        std::memcpy(into, words, 16);
    }
}

// The kernel's row for the client's socket, looked up by its exact ends. An IPv4 connection is
// asked of the IPv4 family, which also finds an IPv6 socket talking to a mapped address.
std::optional<uid_t> kernel_owner(const ClientSocket& client) {
    DiagSocket diag;
    if (!diag.open()) return std::nullopt;
    inet_diag_req_v2 request = tcp_request(client.v4 ? AF_INET : AF_INET6);
    // A lookup by ends answers the socket in whatever state it is, so the answer is judged too.
    request.idiag_states = 1u << TCP_ESTABLISHED;
    request.id.idiag_sport = htons(uint16_t(client.own_port));
    request.id.idiag_dport = htons(uint16_t(client.daemon_port));
    const size_t offset = client.v4 ? 12 : 0;
    std::memcpy(request.id.idiag_src, client.own.s6_addr + offset, 16 - offset);
    std::memcpy(request.id.idiag_dst, client.daemon.s6_addr + offset, 16 - offset);
    if (!diag.ask(request, false)) return std::nullopt;
    const nlmsghdr* header = diag.answer();
    // No socket with those ends is an error answer (ENOENT).
    if (header == nullptr || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    const auto& found = *static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    SocketTableRow row;
    put_address(row.local, found.idiag_family, found.id.idiag_src);
    put_address(row.remote, found.idiag_family, found.id.idiag_dst);
    row.local_port = ntohs(found.id.idiag_sport);
    row.remote_port = ntohs(found.id.idiag_dport);
    row.state = found.idiag_state;
    row.uid = found.idiag_uid;
    row.inode = found.idiag_inode;
    if (!is_established_client(row, client)) return std::nullopt;
    return row.uid;
}

}  // namespace

std::optional<SocketTableRow> parse_socket_table_row(std::string_view line) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
    const auto fields = fields_of(line);
    if (fields.size() < 10 || !fields[0].ends_with(':')) return std::nullopt;
    SocketTableRow row;
    if (!parse_end(fields[1], row.local, row.local_port) ||
        !parse_end(fields[2], row.remote, row.remote_port))
        return std::nullopt;
    const auto state = number_of<uint8_t>(fields[3], 16);
    const auto uid = number_of<uint32_t>(fields[7], 10);
    const auto inode = number_of<uint64_t>(fields[9], 10);
    if (!state || !uid || !inode) return std::nullopt;
    row.state = *state;
    row.uid = uid_t(*uid);
    row.inode = *inode;
    return row;
}

std::optional<uid_t> connecting_account_in_table(std::string_view table,
                                                 std::string_view remote_addr, int remote_port,
                                                 std::string_view local_addr, int local_port) {
    const auto client = client_socket_of(remote_addr, remote_port, local_addr, local_port);
    if (!client) return std::nullopt;
    return owner_in_table(table, *client);
}

std::optional<uid_t> connecting_account(std::string_view remote_addr, int remote_port,
                                        std::string_view local_addr, int local_port) {
    const auto client = client_socket_of(remote_addr, remote_port, local_addr, local_port);
    if (!client) return std::nullopt;
    switch (tcp_diagnostics()) {
        case Diagnostics::Present: return kernel_owner(*client);
        case Diagnostics::Missing: return owner_in_tables(*client);
        case Diagnostics::Unknown: break;
    }
    return std::nullopt;
}

}  // namespace kel
