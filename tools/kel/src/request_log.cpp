#include "request_log.hpp"

#include <array>
#include <fstream>

#include "auth_gate.hpp"

namespace kel {

namespace {

constexpr size_t kMaxLoggedBody = 64 * 1024;
constexpr size_t kMaxLogBytes = 16u << 20;

bool is_secret_key(const std::string& key) {
    static constexpr std::array<std::string_view, 17> kSecret{
        "sessionToken", "refreshToken",  "accessToken", "token",  "jwt",       "idToken",
        "agentKey",     "code_verifier", "accessKey",   "code",   "bootToken", "refresh_token",
        "access_token", "client_id",     "sessionId",   "ticket", "consent"};
    return std::ranges::find(kSecret, key) != kSecret.end();
}

std::string redacted(const Json& v) {
    size_t len = v.is_string() ? v.get_ref<const std::string&>().size() : dump_json(v).size();
    return "<redacted:" + std::to_string(len) + ">";
}

}  // namespace

std::string redact_target(const std::string& target) {
    auto q = target.find('?');
    if (q == std::string::npos) return target;
    std::string out = target.substr(0, q + 1);
    size_t start = q + 1;
    while (start <= target.size()) {
        size_t end = target.find('&', start);
        if (end == std::string::npos) end = target.size();
        std::string item = target.substr(start, end - start);
        auto eq = item.find('=');
        if (eq != std::string::npos && is_secret_key(item.substr(0, eq)))
            item =
                item.substr(0, eq + 1) + "<redacted:" + std::to_string(item.size() - eq - 1) + ">";
        out += item;
        if (end < target.size()) out += '&';
        start = end + 1;
    }
    return out;
}

Json redact_secrets(Json value) {
    if (value.is_object()) {
        for (auto& [key, v] : value.items())
            v = is_secret_key(key) ? Json(redacted(v)) : redact_secrets(std::move(v));
    } else if (value.is_array()) {
        for (auto& v : value) v = redact_secrets(std::move(v));
    }
    return value;
}

namespace {

// An exec body's recorded audio is shortened to its length and digest, so a test reads every
// other argument of a real segment.
Json shorten_exec_audio(Json body) {
    if (!body.is_object() || body.value("type", Json()) != "exec") return body;
    auto args = body.find("args");
    if (args == body.end() || !args->is_object()) return body;
    auto audio = args->find("audio");
    if (audio == args->end() || !audio->is_string()) return body;
    const auto& text = audio->get_ref<const std::string&>();
    *audio = "<" + std::to_string(text.size()) +
             " base64 chars, sha256:" + sha256_hex(text).substr(0, 16) + ">";
    return body;
}

// The body as the log keeps it: text, never a parsed value. JSON and form bodies are redacted
// first; anything larger than the cap, binary or multipart is described by its size.
std::optional<std::string> logged_body(const httplib::Request& req) {
    if (req.body.empty()) return std::nullopt;
    const std::string size = std::to_string(req.body.size()) + " bytes";
    if (req.is_multipart_form_data()) return "<multipart " + size + ">";
    if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
        return req.body.size() <= kMaxLoggedBody ? redact_target("?" + req.body).substr(1)
                                                 : "<" + size + ">";
    if (auto parsed = parse_json(req.body)) {
        std::string text = dump_json(redact_secrets(shorten_exec_audio(std::move(*parsed))));
        return text.size() <= kMaxLoggedBody ? text : "<" + size + ">";
    }
    if (req.body.size() > kMaxLoggedBody) return "<" + size + ">";
    return is_valid_utf8(req.body) ? req.body : "<" + size + ">";
}

}  // namespace

Json RequestLog::to_json(const Entry& e) {
    return Json{{"method", e.method},   {"target", e.target},
                {"host", e.host},       {"origin", e.origin},
                {"accept", e.accept},   {"credentials", e.credentials},
                {"cookies", e.cookies}, {"body", e.body ? Json(*e.body) : Json()},
                {"status", e.status}};
}

void RequestLog::record(const httplib::Request& req, const httplib::Response& res) {
    {
        std::lock_guard lock(mutex_);
        if (!keeping_ && !file_) return;
    }
    Entry entry;
    entry.method = req.method;
    entry.target = redact_target(req.target);
    entry.host = req.get_header_value("Host");
    entry.origin = req.get_header_value("Origin");
    entry.accept = req.get_header_value("Accept");
    if (req.has_header("Authorization")) entry.credentials.push_back("bearer");
    entry.cookies = cookie_names(req);
    if (std::ranges::find(entry.cookies, "login_token") != entry.cookies.end())
        entry.credentials.push_back("cookie");
    entry.body = logged_body(req);
    entry.status = res.status;
    entry.bytes = sizeof(Entry) + entry.method.size() + entry.target.size() + entry.host.size() +
                  entry.origin.size() + entry.accept.size() + (entry.body ? entry.body->size() : 0);
    for (const auto& c : entry.cookies) entry.bytes += c.size() + sizeof(std::string);

    std::lock_guard lock(mutex_);
    if (file_) std::ofstream(*file_, std::ios::app) << dump_json(to_json(entry)) << "\n";
    if (!keeping_) return;
    bytes_ += entry.bytes;
    entries_.push_back(std::move(entry));
    while (bytes_ > kMaxLogBytes && !entries_.empty()) {
        bytes_ -= entries_.front().bytes;
        entries_.pop_front();
    }
}

Json RequestLog::entries() const {
    std::lock_guard lock(mutex_);
    Json out = Json::array();
    for (const auto& e : entries_) out.push_back(to_json(e));
    return out;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    bytes_ = 0;
}

void RequestLog::keep(bool on) {
    std::lock_guard lock(mutex_);
    keeping_ = on;
    if (!on) {
        entries_.clear();
        bytes_ = 0;
    }
}

bool RequestLog::keeping() const {
    std::lock_guard lock(mutex_);
    return keeping_;
}

}  // namespace kel
