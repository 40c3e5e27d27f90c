#include "socket_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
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

std::optional<uint32_t> hex_word(std::string_view text) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "0100007F:1F90": the kernel prints each 32-bit word of the address as the number the machine
// holds in memory, so storing the number back gives the address bytes in order.
bool parse_end(std::string_view text, unsigned char (&address)[16], int& port) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view hex = text.substr(0, colon);
    auto port_value = hex_word(text.substr(colon + 1));
    if (!port_value || *port_value > 0xffff || (hex.size() != 8 && hex.size() != 32)) return false;
    std::memset(address, 0, sizeof address);
    const size_t words = hex.size() / 8;
    unsigned char* into = address;
    if (words == 1) {
        address[10] = address[11] = 0xff;
        into = address + 12;
    }
    for (size_t i = 0; i < words; ++i) {
        auto word = hex_word(hex.substr(i * 8, 8));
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

}  // namespace

std::optional<SocketTableRow> parse_socket_table_row(std::string_view line) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    const auto fields = fields_of(line);
    if (fields.size() < 8 || !fields[0].ends_with(':')) return std::nullopt;
    SocketTableRow row;
    if (!parse_end(fields[1], row.local, row.local_port) ||
        !parse_end(fields[2], row.remote, row.remote_port))
        return std::nullopt;
    uint32_t uid = 0;
    auto [end, error] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    if (error != std::errc() || end != fields[7].data() + fields[7].size()) return std::nullopt;
    row.uid = uid_t(uid);
    return row;
}

std::optional<uid_t> connecting_account(std::string_view remote_addr, int remote_port,
                                        std::string_view local_addr, int local_port) {
    const auto remote = as_ipv6(remote_addr);
    const auto local = as_ipv6(local_addr);
    if (!remote || !local || remote_port <= 0 || local_port <= 0) return std::nullopt;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            auto row = parse_socket_table_row(line);
            if (row && row->local_port == remote_port && row->remote_port == local_port &&
                std::memcmp(row->local, remote->s6_addr, 16) == 0 &&
                std::memcmp(row->remote, local->s6_addr, 16) == 0)
                return row->uid;
        }
    }
    return std::nullopt;
}

}  // namespace kel
