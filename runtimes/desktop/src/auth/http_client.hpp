#pragma once

// One blocking HTTP exchange with the daemon client's fixed settings: a fresh connection per call,
// one overall timeout (20 seconds unless changed for the process), no redirects followed, no
// cookie engine, no proxy (the daemon is on this machine, and a proxy would see its tokens), and a
// bounded body. Plain http to a loopback address goes over the program's own client
// (auth/loopback_http.hpp); anything else over libcurl, loaded with its first such exchange.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace auth {

// The overall deadline of one exchange, unless the request names its own.
inline constexpr long kHttpTimeoutMs = 20'000;

// The deadline of every exchange that names none, for the whole process (`kHttpTimeoutMs` until
// set). Tests of a daemon that stalls shorten it, so waiting out a timeout costs milliseconds.
long daemon_client_timeout_ms();
void set_daemon_client_timeout_ms(long timeout_ms);

struct HttpRequest {
    std::string url;
    bool post = false;
    // Header lines in the order they go out, as (name, value).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool ipv4_only = false;
    std::size_t body_limit = 0;
    std::optional<long> timeout_ms;  // none: `daemon_client_timeout_ms()`
};

struct HttpExchange {
    enum class Failure { None, Send, Read };
    Failure failure = Failure::None;
    bool connect_failed = false;
    std::string error;  // the client's own error text
    std::uint16_t status = 0;
    // Every header of the final answer, as received (names as sent by the server).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

HttpExchange http_exchange(const HttpRequest& request);

}  // namespace auth
