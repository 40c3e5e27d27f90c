/*
 * Fetches an image from a public https server and checks every hop before using it. The loop at
 * the end checks the URL, has the host resolved, requires every address to be public, and passes
 * one of them to the getter. The getter makes a single curl request pinned to that address and
 * leaves redirects to the loop, which starts its checks again. Curl's callbacks fill one answer
 * through a shared Sink. Resolver and getter are passed in as functions, so the loop itself does
 * not depend on DNS or curl. Failures come back as nothing, without a reason.
 */
#include "net/hox/text_concat.hpp"
#include "net/hox/public_image_fetch.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "net/auth/curl_library.hpp"
#include "runtime/hox_urls.hpp"
#include "runtime/ip_address.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/url_parts.hpp"

namespace runtime {

namespace {

// The address is turned into text because the public-address check works on text. Families other
// than IPv4 and IPv6 count as not public.
bool is_public_sockaddr(const sockaddr* addr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
    } else if (addr->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text, sizeof text);
    } else {
        return false;
    }
    return is_public_ip_address(text);
}

// The last line of defence: whatever curl is about to connect to must be public too.
curl_socket_t open_public_socket(void*, curlsocktype, curl_sockaddr* address) {
    // Refusing the socket makes curl give up the connection, which the getter reports as a failed
    // answer.
    if (!is_public_sockaddr(&address->addr)) return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype, address->protocol);
}

// Borrows the answer being filled, so it must not outlive the transfer.
struct Sink {
    PublicGetAnswer* out;
    bool over = false;
};

// The limit is tested before appending, so the body never grows past it. Returning 0 for a chunk
// with data makes curl abort the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    if (sink->out->body.size() + n > kPublicImageBodyLimit) {
        sink->over = true;
        return 0;
    }
    sink->out->body.append(data, n);
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::string_view line(data, size * count);
    // Curl passes every header line here, including those of interim responses. A new status line
    // starts a new response, so a Location from the one before is dropped.
    if (line.starts_with("HTTP/")) sink->out->location.reset();
    auto colon = line.find(':');
    if (colon != std::string_view::npos && ascii_lower(line.substr(0, colon)) == "location") {
        // The line ending must go, because clean_location refuses control characters other than
        // tab; spaces around the value are trimmed there.
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
        sink->out->location = std::string(value);
    }
    return size * count;
}

struct UrlTarget {
    std::string host;  // without brackets
    std::uint16_t port = 443;
};

// Splits an https URL into the host and port used for resolving and pinning, with 443 when no port
// is written. The scheme must be in lower case. Trailing dots are removed and the host is
// lower-cased, so "Example.com." becomes "example.com"; a host of dots alone is refused.
std::optional<UrlTarget> url_target(std::string_view url) {
    auto rest = after_http_scheme(url);
    if (!rest || !url.starts_with("https://")) return std::nullopt;
    std::string_view authority = url_authority(*rest);
    UrlTarget target;
    const auto parts = runtime::split_host_port(authority);
    if (!parts) return std::nullopt;
    std::string_view host = parts->host;
    if (!parts->port.empty()) {
        auto parsed = parse_url_port(parts->port);
        if (!parsed) return std::nullopt;
        target.port = *parsed;
    }
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return std::nullopt;
    target.host = ascii_lower(host);
    return target;
}

// The header value must be printable ASCII (tabs allowed), then trimmed.
std::optional<std::string> clean_location(const std::optional<std::string>& location) {
    if (!location) return std::nullopt;
    for (unsigned char c : *location) {
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    }
    return std::string(trim_unicode_whitespace(*location));
}

}  // namespace

// A failed lookup gives an empty list, which the fetch loop treats as a refusal.
HostResolver system_host_resolver() {
    return [](std::string_view host) {
        std::vector<std::string> out;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Without a socket type, getaddrinfo may list the same address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // The copy supplies the terminating null that a string_view does not promise.
        if (::getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found) != 0) return out;
        for (auto* ai = found; ai; ai = ai->ai_next) {
            char text[INET6_ADDRSTRLEN] = {};
            if (ai->ai_family == AF_INET) {
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, text, sizeof text);
            } else if (ai->ai_family == AF_INET6) {
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, text, sizeof text);
            } else {
                continue;
            }
            out.emplace_back(text);
        }
        ::freeaddrinfo(found);
        return out;
    };
}

PublicGetter curl_public_getter() {
    return [](const PublicGetRequest& request) {
        PublicGetAnswer answer;
        const auth::CurlLibrary* lib = auth::curl_library();
        CURL* h = lib != nullptr ? lib->easy_init() : nullptr;
        if (!h) {
            answer.failed = true;
            return answer;
        }
        bool v6 = request.address.find(':') != std::string::npos;
        // Has the form host:port:address, with an IPv6 address in brackets because it contains
        // colons itself. Curl then connects to the address already checked instead of resolving
        // the name again, which could give another result.
        std::string pin = concat(request.host, ':', request.port, ':', v6 ? concat('[', request.address, ']') : request.address);
        curl_slist* resolve = lib->slist_append(nullptr, pin.c_str());
        Sink sink{&answer};
        lib->easy_setopt(h, CURLOPT_URL, request.url.c_str());
        lib->easy_setopt(h, CURLOPT_RESOLVE, resolve);
        lib->easy_setopt(h, CURLOPT_PROXY, "");
        // Matches every host, so a proxy set in the environment is not used. Through a proxy, the
        // socket check would see the proxy's address and not the image server's.
        lib->easy_setopt(h, CURLOPT_NOPROXY, "*");
        lib->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        // Redirects go back to the caller, so that the next URL and its addresses are checked
        // before anything is sent.
        lib->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps curl from using signals for timeouts, which matters in a program with several
        // threads.
        lib->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // The limit of 20 seconds is per request, so a chain of four can take 80 seconds, plus
        // name lookups.
        lib->easy_setopt(h, CURLOPT_TIMEOUT_MS, 20'000L);
        lib->easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_public_socket);
        lib->easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
        lib->easy_setopt(h, CURLOPT_HEADERDATA, &sink);
        lib->easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
        lib->easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        CURLcode code = lib->easy_perform(h);
        long status = 0;
        lib->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        lib->easy_cleanup(h);
        // Curl does not copy this list, so it is freed only after the handle is done with it.
        lib->slist_free_all(resolve);
        answer.failed = code != CURLE_OK || sink.over;
        answer.status = static_cast<std::uint16_t>(status);
        return answer;
    };
}

std::optional<std::string> fetch_public_image_bytes(std::string_view url, const HostResolver& resolver,
                                                    const PublicGetter& getter) {
    // Four requests allow three redirects; a fourth redirect ends the loop with nothing.
    constexpr int kMaxRequests = 4;
    std::string current(trim_unicode_whitespace(url));
    for (int request = 0; request < kMaxRequests; ++request) {
        if (!is_safe_public_https_url(current)) return std::nullopt;
        auto target = url_target(current);
        if (!target) return std::nullopt;
        // A host written as an address is its own resolution; a name must resolve only to
        // public addresses, so a name with one private answer among public ones is refused.
        std::vector<std::string> addresses;
        if (parse_ipv4_dotted(target->host) || parse_ipv6(target->host)) addresses = {target->host};
        else addresses = resolver(target->host);
        // The empty case needs its own test because all_of is true for an empty list.
        if (addresses.empty() || !std::ranges::all_of(addresses, [](const std::string& a) {
                return is_public_ip_address(a);
            })) {
            return std::nullopt;
        }
        // Only the first address is tried; if it cannot be reached, the fetch fails even when
        // others were found.
        auto answer = getter({current, target->host, target->port, addresses.front()});
        if (answer.failed) return std::nullopt;
        if (answer.status >= 300 && answer.status <= 399) {
            auto next = clean_location(answer.location);
            if (!next) return std::nullopt;
            current = std::move(*next);
            continue;
        }
        return std::move(answer.body);
    }
    return std::nullopt;
}

std::optional<std::string> fetch_public_image_bytes(std::string_view url) {
    return fetch_public_image_bytes(url, system_host_resolver(), curl_public_getter());
}

}  // namespace runtime
