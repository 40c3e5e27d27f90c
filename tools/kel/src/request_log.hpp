#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "encoding.hpp"

namespace kel {

// What tests read back about requests: method, target, Host, Origin, Accept, credential kinds,
// cookie names, the body as text (secrets redacted, at most 64 KiB) and the status. Kept only when
// asked for
// (`--request-log FILE`, or the control API), in memory up to 16 MiB with the oldest dropped, and
// appended to the file as JSON lines.
class RequestLog {
public:
    explicit RequestLog(std::optional<std::filesystem::path> file)
        : file_(std::move(file)), keeping_(file_.has_value()) {}
    void record(const httplib::Request& req, const httplib::Response& res);
    Json entries() const;
    void clear();
    // Starts or stops keeping entries in memory (the file, when given, is always written).
    void keep(bool on);
    bool keeping() const;

private:
    struct Entry {
        std::string method, target, host, origin, accept;
        std::vector<std::string> credentials, cookies;
        std::optional<std::string> body;
        int status = 0;
        size_t bytes = 0;  // what the entry holds, counted against the log's budget
    };
    static Json to_json(const Entry& entry);

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> file_;
    bool keeping_ = false;
    std::deque<Entry> entries_;
    size_t bytes_ = 0;
};

// Replaces the values of secret-bearing keys, at any depth, with "<redacted:len>".
Json redact_secrets(Json value);
// The same for the query items of a request target ("/x?code=abc" → "/x?code=<redacted:3>").
std::string redact_target(const std::string& target);

}  // namespace kel
