/*
 * Runs an httplib server on a thread of its own and sends GET, POST and OPTIONS requests through
 * one dispatch function. That function logs the request, looks up a handler by method and path,
 * and answers 404 when there is none. mutex_ guards both the handlers and the log, so a test may
 * add handlers and read requests while the server runs.
 */
#pragma once

// A small HTTP server on a loopback address for client tests: handlers by method and path, and a
// log of every request as it arrived on the wire.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// httplib::Headers ignores case in names and keeps repeated headers: header() gives one value,
// count() tells how many came.
struct RecordedRequest {
    std::string method;
    std::string path;  // the request target, query included
    std::string body;
    httplib::Headers headers;

    bool has(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    std::size_t count(const std::string& name) const { return headers.count(name); }
};

class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit LoopbackServer(const std::string& address = "127.0.0.1") {
        auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
            Handler handler;
            {
                // The lock ends before the handler runs, so a handler may itself call on() or
                // requests() without a deadlock.
                std::lock_guard lock(mutex_);
                RecordedRequest rec{req.method, req.target, req.body, req.headers};
                log_.push_back(std::move(rec));
                // The lookup leaves the query out: "/a?x=1" is logged whole but found under "GET
                // /a".
                auto it = handlers_.find(req.method + " " + req.path);
                if (it != handlers_.end()) handler = it->second;
            }
            if (handler) {
                handler(req, res);
            } else {
                res.status = 404;
                res.set_content("{\"ok\":false}", "application/json");
            }
        };
        server_.Get(".*", dispatch);
        server_.Post(".*", dispatch);
        server_.Options(".*", dispatch);
        port_ = static_cast<std::uint16_t>(server_.bind_to_any_port(address));
        if (port_ > 0) thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() has no effect on a server that is not running yet, so a destructor that came too
        // early would join a thread that never ends.
        if (port_ > 0) {
            while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~LoopbackServer() {
        // The order matters: the thread returns only once the server stops, and it must be gone
        // before the members that dispatch uses are destroyed.
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void on(const std::string& method, const std::string& path, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[method + " " + path] = std::move(handler);
    }
    std::uint16_t port() const { return port_; }
    bool bound() const { return port_ > 0; }
    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::size_t request_count() const {
        std::lock_guard lock(mutex_);
        return log_.size();
    }

private:
    httplib::Server server_;
    std::thread thread_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::vector<RecordedRequest> log_;
};

}  // namespace test_support
