/*
 * Turns address text into bytes and back, and judges whether an address lies outside the special
 * ranges listed here. IPv4 text has a strict parser, which takes four plain decimal parts, and a
 * lenient one, which also takes hex, octal and fewer parts; the IPv6 parser hands a dotted ending
 * to the strict one. Addresses hold their most significant byte first, so range checks compare
 * leading bits. For mapped and translated IPv6 addresses the check passes the embedded IPv4
 * address on to the IPv4 check, so both get the same verdict.
 */
#include "vop_engine/runtime/ip_address.hpp"

#include <algorithm>
#include <vector>

#include "vop_engine/runtime/url_parts.hpp"

namespace runtime {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty pieces are kept: "1..2" gives three parts and an empty text gives one empty part. The
// parsers rely on this to refuse stray separators. The parts are views into `text` and must not
// outlive its characters.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// One lenient IPv4 part; values beyond 32 bits are refused rather than wrapped.
std::optional<std::uint64_t> parse_lenient_part(std::string_view part) {
    if (part.empty()) return std::nullopt;
    // A leading "0x" means hex and a leading "0" octal, so "010" is 8 and "08" is refused; a lone
    // "0" stays decimal. "0x" with nothing after it has no digits to add and reads as 0.
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        const int digit = hex_digit_value(c);
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so the value fits 32 bits before the next multiplication and
        // the 64-bit arithmetic cannot overflow, however long the part is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<Ipv4Address> parse_ipv4_dotted(std::string_view text) {
    const auto parts = split(text, '.');
    if (parts.size() != 4) return std::nullopt;
    Ipv4Address address{};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string_view part = parts[i];
        // Three digits give at most 999, so `value` cannot overflow before it is held against 255.
        if (part.empty() || part.size() > 3) return std::nullopt;
        // A leading zero is refused because the lenient reading takes it as octal: "010" would be
        // 10 here and 8 there.
        if (part.size() > 1 && part[0] == '0') return std::nullopt;
        unsigned value = 0;
        for (char c : part) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return std::nullopt;
        address[i] = static_cast<std::uint8_t>(value);
    }
    return address;
}

// Looks only at the last label, after dropping one trailing dot: "1.2.3." and "a.0x1f" end in a
// number, "1.2.com" does not. It does not promise a valid address: "a.256" gives true as well.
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
    auto parts = split(text, '.');
    // One trailing dot is allowed, as in "127.0.0.1.". The size check leaves an empty text its
    // single empty part, which then fails to parse.
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    if (parts.empty() || parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> values;
    for (std::string_view part : parts) {
        auto value = parse_lenient_part(part);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        if (values[i] > 255) return std::nullopt;
    }
    // The last part fills all the bytes the earlier ones leave. In "127.1" two values give 5 - 2 =
    // 3 bytes, so the 1 must be below 2^24, and the result is 127.0.0.1. A lone value may fill all
    // four bytes; the part parser has already held it to 32 bits.
    const std::size_t last_bytes = 5 - values.size();
    if (last_bytes < 4 && values.back() >= (1ull << (8 * last_bytes))) return std::nullopt;
    std::uint32_t packed = static_cast<std::uint32_t>(values.back());
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        packed |= static_cast<std::uint32_t>(values[i]) << (8 * (3 - i));
    }
    return Ipv4Address{static_cast<std::uint8_t>(packed >> 24),
                       static_cast<std::uint8_t>(packed >> 16),
                       static_cast<std::uint8_t>(packed >> 8), static_cast<std::uint8_t>(packed)};
}

std::optional<Ipv6Address> parse_ipv6(std::string_view text) {
    // Cut at "::" into a head and a tail; each is a ":"-separated list of groups.
    std::string_view head = text;
    std::string_view tail;
    bool compressed = false;
    if (const std::size_t gap = text.find("::"); gap != std::string_view::npos) {
        compressed = true;
        head = text.substr(0, gap);
        tail = text.substr(gap + 2);
        // With two gaps it would be unclear how many zeros each stands for. ":::" passes this test
        // but leaves ":" as the tail, whose empty pieces are refused below.
        if (tail.find("::") != std::string_view::npos) return std::nullopt;
    }
    std::vector<std::uint16_t> head_groups;
    std::vector<std::uint16_t> tail_groups;
    const auto read_groups = [](std::string_view part, std::vector<std::uint16_t>& groups,
                                bool may_end_in_ipv4) {
        // A side may be empty, as in "::1" or "::"; a wholly empty text is refused later by the
        // group count.
        if (part.empty()) return true;
        const auto pieces = split(part, ':');
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::string_view piece = pieces[i];
            if (may_end_in_ipv4 && i + 1 == pieces.size() &&
                piece.find('.') != std::string_view::npos) {
                const auto v4 = parse_ipv4_dotted(piece);
                if (!v4) return false;
                groups.push_back(static_cast<std::uint16_t>(((*v4)[0] << 8) | (*v4)[1]));
                groups.push_back(static_cast<std::uint16_t>(((*v4)[2] << 8) | (*v4)[3]));
                continue;
            }
            if (piece.empty() || piece.size() > 4) return false;
            unsigned value = 0;
            for (char c : piece) {
                const int digit = hex_digit_value(c);
                if (digit < 0) return false;
                value = value * 16 + static_cast<unsigned>(digit);
            }
            groups.push_back(static_cast<std::uint16_t>(value));
        }
        return true;
    };
    if (!read_groups(head, head_groups, !compressed)) return std::nullopt;
    if (!read_groups(tail, tail_groups, true)) return std::nullopt;
    const std::size_t given = head_groups.size() + tail_groups.size();
    // "::" must stand for at least one group, so at most seven may be written beside it.
    if (compressed ? given > 7 : given != 8) return std::nullopt;
    std::vector<std::uint16_t> groups = head_groups;
    // Growing the head with zeros fills the gap: in "fe80::1" the one head group grows to 8 - 1 =
    // 7, then the tail's group follows. Without "::" the head already has eight and nothing
    // changes.
    groups.resize(8 - tail_groups.size(), 0);
    groups.insert(groups.end(), tail_groups.begin(), tail_groups.end());
    Ipv6Address address{};
    for (std::size_t i = 0; i < 8; ++i) {
        address[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        address[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
    }
    return address;
}

std::string format_ipv6(const Ipv6Address& address) {
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < 8; ++i) groups[i] = (address[2 * i] << 8) | address[2 * i + 1];
    std::size_t best_start = 8;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && groups[j] == 0) ++j;
        // Only a strictly longer run replaces the best, so the first of equal runs is shortened:
        // 2001:db8:0:0:1:0:0:1 is written 2001:db8::1:0:0:1.
        if (j - i > best_length) best_start = i, best_length = j - i;
        i = j;
    }
    // A single zero group is written as 0; start 8 is an index the loop below never reaches.
    if (best_length < 2) best_start = 8;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            out += "::";
            // One less than the run, since the loop's own step adds the last one.
            i += best_length - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':') out += ':';
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (groups[i] >> shift) & 0xF;
            // Leading zeros are dropped, but the lowest digit is written regardless, so a zero
            // group still gives "0".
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
        // Shifting a 32-bit value by 32 is undefined, hence the separate case for zero bits.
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

// Text that fits neither parser counts as not public. That includes host names and IPv4 shorthand
// such as "127.1", since only the strict form is tried.
bool is_public_ip_address(std::string_view address) {
    if (auto v4 = parse_ipv4_dotted(address)) return is_public_ipv4(*v4);
    if (auto v6 = parse_ipv6(address)) return is_public_ipv6(*v6);
    return false;
}

}  // namespace runtime
