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
// asked for (`--request-log FILE`, or the control API), in memory up to 16 MiB with the oldest
// dropped, and appended to the file as JSON lines, which also stays within 16 MiB: when full, its
// older half is dropped.
class RequestLog {
public:
    explicit RequestLog(std::optional<std::filesystem::path> file);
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
    void append_to_file(const std::string& line);  // called locked

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> file_;
    bool keeping_ = false;
    std::deque<Entry> entries_;
    size_t bytes_ = 0;
    size_t file_bytes_ = 0;
};

// Secrets are named by their keys: a name that contains "key", "token", "secret", "password",
// "code", "cookie" or "proof" in any case (and a few ids that act as secrets) has its value
// written as "<redacted:len>".
// In a parsed body, at any depth.
Json redact_secrets(Json value);
// In text of any form: `name=value` and `name: value` pairs, names quoted or not, values quoted or
// running to the next separator (`&,;}]` or blank), so a form, a query or JSON cut short is
// redacted alike.
std::string redact_text(std::string_view text);
// In the query of a request target ("/x?code=abc" → "/x?code=<redacted:3>").
std::string redact_target(const std::string& target);

}  // namespace kel
