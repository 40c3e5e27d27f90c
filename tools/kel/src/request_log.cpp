#include "request_log.hpp"

#include <array>
#include <fstream>

#include "auth_gate.hpp"

namespace kel {

namespace {

constexpr size_t kMaxLoggedBody = 64 * 1024;
constexpr size_t kMaxEntries = 10000;

bool is_secret_key(const std::string& key) {
    static constexpr std::array<std::string_view, 17> kSecret{
        "sessionToken", "refreshToken", "accessToken", "token", "jwt", "idToken", "agentKey", "code_verifier",
        "accessKey", "code", "bootToken", "refresh_token", "access_token", "client_id", "sessionId", "ticket", "consent"};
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
            item = item.substr(0, eq + 1) + "<redacted:" + std::to_string(item.size() - eq - 1) + ">";
        out += item;
        if (end < target.size()) out += '&';
        start = end + 1;
    }
    return out;
}

Json redact_secrets(Json value) {
    if (value.is_object()) {
        for (auto& [key, v] : value.items()) v = is_secret_key(key) ? Json(redacted(v)) : redact_secrets(std::move(v));
    } else if (value.is_array()) {
        for (auto& v : value) v = redact_secrets(std::move(v));
    }
    return value;
}

void RequestLog::record(const httplib::Request& req, const httplib::Response& res) {
    Json credentials = Json::array();
    if (req.has_header("Authorization")) credentials.push_back("bearer");
    auto cookies = cookie_names(req);
    if (std::ranges::find(cookies, "login_token") != cookies.end()) credentials.push_back("cookie");
    Json body;
    if (req.is_multipart_form_data()) {
        body = "<multipart " + std::to_string(req.body.size()) + " bytes>";
    } else if (auto parsed = parse_json(req.body); parsed && !req.body.empty()) {
        body = redact_secrets(std::move(*parsed));
    } else if (!req.body.empty()) {
        body = req.body.size() <= kMaxLoggedBody && is_valid_utf8(req.body) ? Json(req.body)
                                                                            : Json("<" + std::to_string(req.body.size()) + " bytes>");
    }
    if (dump_json(body).size() > kMaxLoggedBody) body = "<" + std::to_string(req.body.size()) + " bytes>";
    Json entry = {{"method", req.method},
                  {"target", redact_target(req.target)},
                  {"host", req.get_header_value("Host")},
                  {"origin", req.get_header_value("Origin")},
                  {"accept", req.get_header_value("Accept")},
                  {"credentials", credentials},
                  {"cookies", cookies},
                  {"body", body},
                  {"status", res.status}};
    std::lock_guard lock(mutex_);
    if (file_) std::ofstream(*file_, std::ios::app) << dump_json(entry) << "\n";
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
    entries_.push_back(std::move(entry));
}

Json RequestLog::entries() const {
    std::lock_guard lock(mutex_);
    return Json(entries_);
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace kel
