#pragma once

// Downloads of public https images. The URL guard judges only the text; the address that is
// actually connected is judged again here, so a public-looking name that resolves to this
// machine or a private network is never fetched. Proxies are off for these requests, since a
// proxy would connect somewhere this check never saw.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// The numeric addresses (IPv4 dotted or IPv6 text) a host name resolves to; empty when it
// does not resolve.
using HostResolver = std::function<std::vector<std::string>(std::string_view host)>;
HostResolver system_host_resolver();

// One GET of a public URL whose connection is pinned to an address already judged public.
struct PublicGetRequest {
    std::string url;
    std::string host;
    std::uint16_t port = 443;
    std::string address;
};
struct PublicGetAnswer {
    bool failed = false;
    std::uint16_t status = 0;
    std::optional<std::string> location;
    std::string body;
};
using PublicGetter = std::function<PublicGetAnswer(const PublicGetRequest&)>;
PublicGetter curl_public_getter();

inline constexpr std::size_t kPublicImageBodyLimit = 10ull * 1024 * 1024;

// The image bytes behind a public https URL, following at most three redirects (each to another
// URL that passes the guard); nothing on any failure.
std::optional<std::string> fetch_public_image_bytes(std::string_view url, const HostResolver& resolver,
                                                    const PublicGetter& getter);
std::optional<std::string> fetch_public_image_bytes(std::string_view url);

}  // namespace runtime
