#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <httplib.h>

namespace kel {

// How long clients may take, and how much the daemon gives them.
struct GateLimits {
    std::chrono::milliseconds head_deadline{
        10'000};  // request line and headers complete, from the start
    std::chrono::milliseconds idle_timeout{5'000};  // a connection with no request under way
    std::chrono::milliseconds io_timeout{10'000};   // each wait while writing an answer
    std::chrono::milliseconds answer_deadline{60'000};  // a whole answer, from its first byte
    // A body must keep up this rate from the end of its head, after a short grace.
    size_t body_min_bytes_per_second = 1024;
    std::chrono::milliseconds body_grace{2'000};
    size_t max_head_bytes = 64 * 1024;
    // Bodies kept in memory at once, by who sends them: callers with a valid credential, and
    // everyone else, so strangers' slow bodies never take what signed-in callers need.
    size_t max_signed_in_body_bytes = 48u << 20;
    size_t max_guest_body_bytes = 8u << 20;
    size_t trim_after_body_bytes = 32 * 1024;  // a larger body's parse memory goes back at once
    size_t max_connections = 4096;           // every open socket; lowered to fit the file limit
    size_t reserved_connections = 64;        // only for requests that carry a valid credential
    size_t max_workers = 128;
    size_t max_requests_per_connection = 100;
};

// What the server does with a request whose head has arrived, decided before any of its body is
// read.
struct HeadVerdict {
    size_t body_limit = 4u << 20;  // a longer announced body is refused with 413
    bool spool = false;            // the body goes to an unlinked temporary file, not to memory
    bool skip_body = false;  // answered as if it had no body (e.g. it lacks a needed credential),
                             // then the connection closes
    bool credentialed = false;  // carries a valid credential, so it may use the reserved slots
    // Its body counts against signed-in callers' allowance (a valid credential, or the open
    // development daemon's loopback caller); everyone else's otherwise.
    bool signed_in = false;
};
// Judges a request from its head alone: method, path, query, headers and remote address are set.
using HeadScreen = std::function<HeadVerdict(const httplib::Request& head)>;

// The daemon's HTTP server: cpp-httplib's request handling behind an event loop of our own.
// Connections wait in one epoll loop, costing a socket and no thread, until a request (head and
// body) has arrived in full; only then does a worker thread answer it, and a kept-alive connection
// goes back to the loop to wait for its next request. The head is judged (`HeadScreen`) before any
// body byte is read. A client that is idle for `idle_timeout`, whose head is unfinished after
// `head_deadline`, or whose body falls below the minimum rate is dropped, so slow and idle clients
// never hold the workers that answer everyone else.
class GatedServer : public httplib::Server {
public:
    explicit GatedServer(GateLimits limits = {});
    ~GatedServer() override;
    GatedServer(const GatedServer&) = delete;
    GatedServer& operator=(const GatedServer&) = delete;

    void set_head_screen(HeadScreen screen);
    // Where spooled bodies are written (unlinked at once); the system's temporary folder if unset.
    void set_spool_dir(std::string dir);

    // Binds and listens on host:port (0: a free port); a server may hold several listeners.
    // Returns the port, or -1 with errno set. Requests and heads carry the address and port they
    // arrived on as their `local_addr` and `local_port`.
    int bind_listener(const std::string& host, uint16_t port);
    // Closes the listeners bound to `port` before `serve` runs: a set of listeners that could not
    // all be bound is given up whole.
    void close_listeners(uint16_t port);
    // Runs the event loop until `shut_down`; connections queue in the backlog until it runs.
    void serve();
    // Stops accepting and closes waiting connections; requests being answered finish first.
    void shut_down();

private:
    struct Impl;
    // httplib's reading, routing and writing of one request on a stream.
    bool answer_request(httplib::Stream& stream, bool close_after, bool& connection_closed);

    std::unique_ptr<Impl> impl_;
};

}  // namespace kel
