#pragma once

#include <string>
#include <string_view>

namespace photos {

// Percent-encodes text for one URL component: ASCII letters, digits, "-", ".", "_" and "~"
// stay; every other byte becomes "%" and two upper-case hex digits.
std::string encode_uri_component(std::string_view text);

}  // namespace photos
