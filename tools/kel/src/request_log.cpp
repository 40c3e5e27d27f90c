#include "request_log.hpp"

#include <array>
#include <fstream>

#include "auth_gate.hpp"

namespace kel {

namespace {

constexpr size_t kMaxLoggedBody = 64 * 1024;
constexpr size_t kMaxLogBytes = 16u << 20;

// Names whose values are secrets wherever they appear, in any case; and a few more names of
// ids that act as secrets.
bool is_secret_name(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kSecretParts{
        "key", "token", "secret", "password", "code", "cookie", "proof"};
    static constexpr std::array<std::string_view, 5> kSecretIds{"jwt", "client_id", "sessionId",
                                                                "ticket", "consent"};
    std::string lower(name);
    for (char& c : lower) c = char(std::tolower(uint8_t(c)));
    for (auto part : kSecretParts)
        if (lower.find(part) != std::string::npos) return true;
    return std::ranges::find(kSecretIds, name) != kSecretIds.end();
}

std::string redacted_length(size_t length) {
    return "<redacted:" + std::to_string(length) + ">";
}

std::string redacted(const Json& v) {
    return redacted_length(v.is_string() ? v.get_ref<const std::string&>().size()
                                         : dump_json(v).size());
}

bool is_name_char(char c) {
    return std::isalnum(uint8_t(c)) || c == '_' || c == '-' || c == '.' || c == '%';
}

// Where a quoted text that opens at `open` ends: its closing quote, or the end of the text.
size_t closing_quote(std::string_view text, size_t open) {
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == text[open]) return i;
    }
    return text.size();
}

// A name as written in a query or form, percent-decoded.
std::string decoded_name(std::string_view name) {
    return name.find('%') == std::string_view::npos
               ? std::string(name)
               : httplib::detail::decode_url(std::string(name), false);
}

// After a secret's name at `at`: when `:` or `=` follows, the value after it is written as its
// length. Returns where the text goes on.
size_t redact_value_at(std::string_view text, size_t at, std::string& out) {
    size_t k = at;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
    if (k >= text.size() || (text[k] != ':' && text[k] != '=')) return at;
    ++k;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
    out.append(text.substr(at, k - at));
    if (k < text.size() && (text[k] == '"' || text[k] == '\'')) {
        const size_t end = closing_quote(text, k);
        out += text[k];
        out += redacted_length(end - k - 1);
        if (end == text.size()) return end;
        out += text[end];
        return end + 1;
    }
    size_t end = k;
    while (end < text.size() && std::string_view("&,;}] \t\r\n").find(text[end]) == std::string_view::npos)
        ++end;
    out += redacted_length(end - k);
    return end;
}

}  // namespace

std::string redact_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const size_t close = closing_quote(text, i);
            const std::string_view name = text.substr(i + 1, close - i - 1);
            const size_t end = std::min(close + 1, text.size());
            out.append(text.substr(i, end - i));
            i = end;
            if (is_secret_name(name)) i = redact_value_at(text, i, out);
            continue;
        }
        if (is_name_char(c)) {
            size_t end = i;
            while (end < text.size() && is_name_char(text[end])) ++end;
            out.append(text.substr(i, end - i));
            const std::string name = decoded_name(text.substr(i, end - i));
            i = end;
            if (is_secret_name(name)) i = redact_value_at(text, i, out);
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string redact_target(const std::string& target) {
    const auto q = target.find('?');
    if (q == std::string::npos) return target;
    return target.substr(0, q + 1) + redact_text(std::string_view(target).substr(q + 1));
}

Json redact_secrets(Json value) {
    if (value.is_object()) {
        for (auto& [key, v] : value.items())
            v = is_secret_name(key) ? Json(redacted(v)) : redact_secrets(std::move(v));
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
    const bool form =
        req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded");
    if (!form) {
        if (auto parsed = parse_json(req.body)) {
            std::string text = dump_json(redact_secrets(shorten_exec_audio(std::move(*parsed))));
            return text.size() <= kMaxLoggedBody ? text : "<" + size + ">";
        }
    }
    // A form, or text that is not JSON (perhaps JSON cut short): its name=value and name: value
    // pairs are found in the text.
    if (req.body.size() > kMaxLoggedBody || !is_valid_utf8(req.body)) return "<" + size + ">";
    return redact_text(req.body);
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
    if (file_) append_to_file(dump_json(to_json(entry)) + "\n");
    if (!keeping_) return;
    bytes_ += entry.bytes;
    entries_.push_back(std::move(entry));
    while (bytes_ > kMaxLogBytes && !entries_.empty()) {
        bytes_ -= entries_.front().bytes;
        entries_.pop_front();
    }
}

RequestLog::RequestLog(std::optional<std::filesystem::path> file)
    : file_(std::move(file)), keeping_(file_.has_value()) {
    std::error_code ec;
    if (file_) file_bytes_ = std::filesystem::file_size(*file_, ec);
    if (ec) file_bytes_ = 0;
}

void RequestLog::append_to_file(const std::string& line) {
    if (file_bytes_ + line.size() > kMaxLogBytes) {
        // Full: the older half goes, cut at a line's end, so the file stays JSON lines.
        std::ifstream in(*file_, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        in.close();
        const size_t cut = text.find('\n', text.size() / 2);
        text.erase(0, cut == std::string::npos ? text.size() : cut + 1);
        std::ofstream(*file_, std::ios::binary | std::ios::trunc) << text;
        file_bytes_ = text.size();
    }
    std::ofstream(*file_, std::ios::binary | std::ios::app) << line;
    file_bytes_ += line.size();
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
