#pragma once

// Pieces of URL text shared by the allow-checks and the file-service guards. These only cut
// text; judging what they return is the caller's job.

#include <cstdint>
#include <optional>
#include <string_view>

namespace runtime {

// The value of one hexadecimal digit of either case, or -1.
int hex_digit_value(char c);

// The text after a lower-case "http://" or "https://" prefix; nothing for any other start.
std::optional<std::string_view> after_http_scheme(std::string_view url);

// The authority at the start of the text after a scheme: up to the first "/", "?" or "#".
std::string_view url_authority(std::string_view after_scheme);

// An authority cut into its host (a bracketed IPv6 host without its brackets) and the text after
// the colon that ends it; `port_written` says whether there was such a colon, even with nothing
// after it. Nothing when a bracket is not closed or anything but ":port" follows it.
struct HostPort {
    std::string_view host;
    std::string_view port;
    bool port_written = false;
};
std::optional<HostPort> split_host_port(std::string_view authority);

// A non-empty run of ASCII digits (leading zeros allowed) whose value is at most 65535.
std::optional<std::uint16_t> parse_decimal_u16(std::string_view digits);

// A port: a non-empty run of ASCII digits (leading zeros allowed) whose value is 1..65535.
std::optional<std::uint16_t> parse_url_port(std::string_view text);

}  // namespace runtime
