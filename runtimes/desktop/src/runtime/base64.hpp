#pragma once

// Base64 (RFC 4648): the one encoder and decoder of the program.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// The standard alphabet, padded.
std::string base64_encode(std::string_view bytes);

// The URL alphabet ("-" and "_" for "+" and "/"), unpadded: for tokens and digests in URLs.
std::string base64url_encode(std::string_view bytes);

// Strict: the standard alphabet, a length that is a multiple of 4, "=" only as the last one or two
// characters and no bits set below the last whole byte. The error names the first fault.
std::expected<std::string, std::string> base64_decode(std::string_view text);

// Lenient, as browsers read data URLs: white space and "=" anywhere are skipped, both alphabets
// are accepted, and a trailing part of a byte is dropped. None for any other character.
std::optional<std::string> base64_decode_lenient(std::string_view text);

}  // namespace runtime
