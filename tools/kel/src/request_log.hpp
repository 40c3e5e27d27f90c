#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include <httplib.h>

#include "encoding.hpp"

namespace kel {

// What tests read back about requests: method, target, Host, Origin, Accept, credential kinds, cookie
// names, the body (secrets redacted, at most 64 KiB) and the status. Kept in memory and, when asked,
// appended to a file as JSON lines.
class RequestLog {
public:
    explicit RequestLog(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}
    void record(const httplib::Request& req, const httplib::Response& res);
    Json entries() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> file_;
    std::vector<Json> entries_;
};

// Replaces the values of secret-bearing keys, at any depth, with "<redacted:len>".
Json redact_secrets(Json value);
// The same for the query items of a request target ("/x?code=abc" → "/x?code=<redacted:3>").
std::string redact_target(const std::string& target);

}  // namespace kel
