#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kel {

using Json = nlohmann::ordered_json;

// Padded base64 (RFC 4648 §4); decode is strict: padding and alphabet must be exact.
std::string base64_encode(std::string_view bytes);
std::expected<std::string, std::string> base64_decode(std::string_view text);

// Unpadded base64url (RFC 4648 §5).
std::string base64url(std::string_view bytes);

// Unpadded base64url of 32 secure random bytes: tokens, ids, keys.
std::string random_token();
// `count` decimal digits from the secure random source, each equally likely.
std::string random_digits(size_t count);

std::string sha256_bytes(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
// The PKCE S256 challenge of a code verifier: base64url(SHA-256(verifier)), unpadded.
std::string pkce_s256_challenge(std::string_view verifier);
// Percent-encodes like a browser's encodeURIComponent (UTF-8 bytes, upper-case hex).
std::string percent_encode(std::string_view text);
bool is_valid_utf8(std::string_view text);
bool constant_time_equal(std::string_view a, std::string_view b);

// UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string iso_time_ms(int64_t unix_ms);

// Parses one JSON value with nesting bounded, so a hostile body cannot exhaust the stack.
std::expected<Json, std::string> parse_json(std::string_view text);

// Dumps compact JSON; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dump_json(const Json& value);

}  // namespace kel
