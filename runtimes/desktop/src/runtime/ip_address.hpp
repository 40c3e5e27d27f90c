#pragma once

// Textual IP addresses as the allow-checks read them, through the C library's own readers
// (inet_pton, and inet_aton for the forms resolvers take). Parsing is strict unless a function
// says otherwise: no zone indices, no brackets, no surrounding whitespace.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

using Ipv4Address = std::array<std::uint8_t, 4>;
using Ipv6Address = std::array<std::uint8_t, 16>;

// Exactly four decimal parts of 1 to 3 digits, no leading zero unless the part is "0", each
// at most 255.
std::optional<Ipv4Address> parse_ipv4_dotted(std::string_view text);

// Whether a host name ends in a numeric label (all decimal digits, or "0x" and hex digits),
// which URL parsers and resolvers read as an IPv4 address rather than a name.
bool host_ends_in_number(std::string_view host);
// The lenient IPv4 forms that URL parsers and resolvers accept: one to four parts, each
// decimal, octal (leading 0) or hexadecimal (0x), the last filling the remaining bytes
// ("127.1", "0x7f000001", "010.0.0.1").
std::optional<Ipv4Address> parse_ipv4_lenient(std::string_view text);

// RFC 4291 text: up to eight groups of 1 to 4 hex digits, one "::" at most, and optionally a
// dotted IPv4 address as the last 32 bits.
std::optional<Ipv6Address> parse_ipv6(std::string_view text);
// The one address policy of every check that lets a request leave the machine: an address on the
// public internet, not loopback, private, shared (100.64/10), benchmarking (198.18/15), link-local,
// multicast, reserved (0/8, 192.0.0/24, 240/4, broadcast), unique-local or old site-local. IPv6
// forms that carry an IPv4 address (mapped ::ffff:a.b.c.d, NAT64 64:ff9b::a.b.c.d) are judged as
// that address; IPv4-compatible ::a.b.c.d, :: and ::1 are never public.
bool is_public_ipv4(const Ipv4Address& address);
bool is_public_ipv6(const Ipv6Address& address);
// The same for address text: IPv4 dotted or IPv6 (strict, as above); anything else is not public.
bool is_public_ip_address(std::string_view address);

// RFC 5952 text: lower-case hex, no leading zeros, the first longest run of two or more zero
// groups written as "::".
std::string format_ipv6(const Ipv6Address& address);

}  // namespace runtime
