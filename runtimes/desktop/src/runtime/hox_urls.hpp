#pragma once

// Guards for URLs taken from page data: links to raw files served by the daemon, and public
// https URLs for images and links that leave the machine. Total predicates.

#include <string>
#include <string_view>

namespace runtime {

// The daemon's address of the file at a HOX path, at full size.
std::string hox_raw_url(std::string_view path);

// "/api/hox/raw?" followed by a query without "..", backslashes or control characters, whose
// form-decoded keys and values are clean UTF-8 and whose `path` value (when given) is a safe HOX
// path. The `path` key must be spelled plainly and given once: keys are compared decoded, as the
// daemon reads them.
bool is_safe_hox_raw_url(std::string_view url);

// An "https://" URL without whitespace, control characters or user information whose host is
// a public name or a public IP address: no "localhost", ".localhost", ".local" or ".internal"
// names, and addresses only as `is_public_ipv4` and `is_public_ipv6` allow. Hosts that resolvers
// read as numbers ("127.1", "0x7f.0.0.1") are judged as the address they stand for, and a
// bracketed host must be a plain IPv6 address.
bool is_safe_public_https_url(std::string_view url);

}  // namespace runtime
