#pragma once

// One blocking HTTP exchange with the daemon client's fixed settings: a fresh connection per call,
// one overall timeout (20 seconds unless changed for the process), no redirects followed, no
// cookie engine, no proxy (the daemon is on this machine, and a proxy would see its tokens), and a
// bounded body. Plain http to a loopback address goes over the program's own client
// (net/auth/loopback_http.hpp); anything else over libcurl, loaded with its first such exchange.

#include <sys/types.h>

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

// What a loopback exchange asks of the kernel about the socket that answers, once connected and
// before it sends anything (net/auth/socket_owner.hpp). Other exchanges ignore it.
enum class ListenerCheck {
    None,
    // Sent only when that socket is this account's or a trusted account's.
    Verified,
    // Sent anyway; the answer names the account (the owner-key challenge, which is how a daemon
    // of another account proves itself).
    Report,
};

struct HttpRequest {
    std::string url;
    bool post = false;
    // Header lines in the order they go out, as (name, value).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool ipv4_only = false;
    std::size_t body_limit = 0;
    std::optional<long> timeout_ms;  // none: `daemon_client_timeout_ms()`
    ListenerCheck listener_check = ListenerCheck::None;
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
    // The account of the socket that answered, when the request asked for a report.
    std::optional<uid_t> peer_account;
};

HttpExchange http_exchange(const HttpRequest& request);

}  // namespace auth
