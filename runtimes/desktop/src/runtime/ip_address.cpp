/*
 * Reads IP addresses from text into byte arrays in network order, judges whether such an address
 * is public, and writes IPv6 back as text. The parsers copy their input into a NUL-terminated
 * string and leave the grammar to the C library, giving nothing on failure. The policy functions
 * work on bytes alone, and the IPv6 one hands addresses that embed IPv4 to the IPv4 one, so both
 * families follow one set of ranges.
 */
#include "runtime/ip_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "runtime/url_parts.hpp"

namespace runtime {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A NUL-terminated copy for the C library's readers, which stop at the first NUL: text with one
// inside is never an address.
std::optional<std::string> c_text(std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(text);
}

Ipv4Address bytes_of(const in_addr& address) {
    Ipv4Address out{};
    std::memcpy(out.data(), &address.s_addr, 4);  // network order: the first byte first
    return out;
}

}  // namespace

std::optional<Ipv4Address> parse_ipv4_dotted(std::string_view text) {
    const auto c = c_text(text);
    in_addr address{};
    if (!c || inet_pton(AF_INET, c->c_str(), &address) != 1) return std::nullopt;
    return bytes_of(address);
}

// Only the label after the last dot counts, once a single final dot is gone: "a.0x7f" and
// "1.2.3.4." give true, "1.2.3.com" false. A bare "0x" is true as well, since no character after
// it fails the hex test.
bool host_ends_in_number(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    const std::size_t dot = host.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (last.empty()) return false;
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_digit(c);
    if (all_digits) return true;
    if (last.size() < 2 || last[0] != '0' || (last[1] != 'x' && last[1] != 'X')) return false;
    for (char c : last.substr(2)) {
        if (hex_digit_value(c) < 0) return false;
    }
    return true;
}

std::optional<Ipv4Address> parse_ipv4_lenient(std::string_view text) {
    // A resolver ignores one final dot of a name.
    if (text.size() > 1 && text.back() == '.') text.remove_suffix(1);
    // inet_aton ignores whatever follows white space; only the characters of its number forms pass.
    for (char ch : text) {
        if (!is_digit(ch) && hex_digit_value(ch) < 0 && ch != 'x' && ch != 'X' && ch != '.') return std::nullopt;
    }
    const auto c = c_text(text);
    in_addr address{};
    if (!c || inet_aton(c->c_str(), &address) == 0) return std::nullopt;
    return bytes_of(address);
}

std::optional<Ipv6Address> parse_ipv6(std::string_view text) {
    const auto c = c_text(text);
    in6_addr address{};
    if (!c || inet_pton(AF_INET6, c->c_str(), &address) != 1) return std::nullopt;
    Ipv6Address out{};
    std::memcpy(out.data(), address.s6_addr, 16);
    return out;
}

std::string format_ipv6(const Ipv6Address& address) {
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < 8; ++i) groups[i] = (address[2 * i] << 8) | address[2 * i + 1];
    // 8 lies past the last group and means that no run is shortened.
    std::size_t best_start = 8;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && groups[j] == 0) ++j;
        // The strict comparison keeps the first of equally long runs.
        if (j - i > best_length) best_start = i, best_length = j - i;
        i = j;
    }
    // A single zero group is written as "0", not as "::".
    if (best_length < 2) best_start = 8;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            out += "::";
            // The loop's own increment takes the last step. For 2001:db8::1 the run starts at 2
            // with length 5, so i becomes 6 here and 7 next.
            i += best_length - 1;
            continue;
        }
        // After "::" the separator is already there.
        if (!out.empty() && out.back() != ':') out += ':';
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (groups[i] >> shift) & 0xF;
            // Leading zeros are skipped, but the last digit is written even when zero: 0x0db8
            // gives "db8" and 0 gives "0".
            if (digit != 0 || started || shift == 0) {
                out += kDigits[digit];
                started = true;
            }
        }
    }
    return out;
}

bool is_public_ipv4(const Ipv4Address& a) {
    auto in = [&](std::uint8_t b0, int bits, std::uint8_t b1 = 0) {
        std::uint32_t value = (std::uint32_t(a[0]) << 24) | (std::uint32_t(a[1]) << 16) |
                              (std::uint32_t(a[2]) << 8) | a[3];
        std::uint32_t net = (std::uint32_t(b0) << 24) | (std::uint32_t(b1) << 16);
        // Shifting a 32-bit value by 32 is undefined, so a zero prefix length has its own case.
        std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
        return (value & mask) == (net & mask);
    };
    return !(in(0, 8) || in(10, 8) || in(100, 10, 64) || in(127, 8) || in(169, 16, 254) ||
             in(172, 12, 16) || in(192, 16, 168) || in(192, 24, 0) || in(198, 15, 18) ||
             in(224, 4) || in(240, 4));
}

bool is_public_ipv6(const Ipv6Address& a) {
    auto prefix_zero = [&](std::size_t n) {
        return std::all_of(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n),
                           [](auto b) { return b == 0; });
    };
    auto embedded = [&] { return Ipv4Address{a[12], a[13], a[14], a[15]}; };
    // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (compatible, :: and ::1 included) carry IPv4.
    if (prefix_zero(10) && a[10] == 0xff && a[11] == 0xff) return is_public_ipv4(embedded());
    if (prefix_zero(12)) return false;
    // 64:ff9b::/96 translates to the embedded IPv4 address.
    static constexpr std::uint8_t kNat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::equal(a.begin(), a.begin() + 12, kNat64)) return is_public_ipv4(embedded());
    if ((a[0] & 0xfe) == 0xfc) return false;                  // fc00::/7
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return false;  // fe80::/10
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) return false;  // fec0::/10 (old site-local)
    if (a[0] == 0xff) return false;                           // ff00::/8
    return true;
}

bool is_public_ip_address(std::string_view address) {
    // Uses the strict reader, so short forms such as "127.1" fail both parsers and count as not
    // public.
    if (auto v4 = parse_ipv4_dotted(address)) return is_public_ipv4(*v4);
    if (auto v6 = parse_ipv6(address)) return is_public_ipv6(*v6);
    return false;
}

}  // namespace runtime
