#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <httplib.h>

namespace kel {

// How long clients may take, and how much the daemon gives them.
struct GateLimits {
    std::chrono::milliseconds head_deadline{
        10'000};  // request line and headers complete, from the start
    std::chrono::milliseconds idle_timeout{5'000};  // a connection with no request under way
    std::chrono::milliseconds io_timeout{
        10'000};  // each wait while reading a body or writing an answer
    std::chrono::milliseconds body_deadline{60'000};  // a whole request body
    size_t max_head_bytes = 64 * 1024;
    size_t max_connections = 4096;  // lowered to fit the process's file limit
    size_t max_workers = 128;
    size_t max_requests_per_connection = 100;
};

// The daemon's HTTP server: cpp-httplib's request handling behind an event loop of our own.
// Connections wait in one epoll loop, costing a socket and no thread, until the head of a request
// (request line and headers) has arrived in full; only then does a worker thread answer it, and a
// kept-alive connection goes back to the loop to wait for its next request. A client that is idle
// for `idle_timeout`, or whose head is unfinished after `head_deadline`, is dropped, so slow and
// idle clients never hold the workers that answer everyone else.
class GatedServer : public httplib::Server {
public:
    explicit GatedServer(GateLimits limits = {});
    ~GatedServer() override;
    GatedServer(const GatedServer&) = delete;
    GatedServer& operator=(const GatedServer&) = delete;

    // Binds and listens on host:port (0: a free port). Returns the port, or -1 with errno set.
    int bind_listener(const std::string& host, uint16_t port);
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
