/*
 * Reads a login service reply, given as status code, retry header and body text, and yields either
 * a JSON answer or a `ServiceCallError`. `interpret_service_response` first brings the body into
 * JSON form, then removes token fields, then judges success, and last adds wallet links or gathers
 * the error's message, status, wait and code. Token removal comes before the result is built
 * because both outcomes hand the body on. The wallet origin is state shared by the whole process
 * and is read and written under a mutex.
 */
#include "net/auth_caps/service_answer.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/decimal_text.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/uri_component.hpp"

namespace {

std::mutex wallet_mutex;
std::string wallet_origin = "https://wallet.kel.app";

// "token" is dropped or kept as the caller asks; the other names are dropped regardless of
// `keep_token`.
bool is_token_field(std::string_view key, bool keep_token) {
    if (key == "token") return !keep_token;
    return key == "jwt" || key == "idToken" || key == "accessToken" || key == "sessionToken" ||
           key == "refreshToken";
}

// A JSON number that is a non-negative integer.
std::optional<std::uint64_t> non_negative_integer(const core::JsonValue* v) {
    if (!v) return std::nullopt;
    if (auto u = v->if_u64()) return *u;
    if (auto f = v->if_float()) {
        // Accepts whole numbers written as floats, so 404.0 gives 404 and 404.5 gives nothing. The
        // upper bound stays under 2^64, about 1.845e19, beyond which the cast would be undefined.
        if (std::isfinite(*f) && *f >= 0 && std::floor(*f) == *f && *f < 1.8e19)
            return static_cast<std::uint64_t>(*f);
    }
    return std::nullopt;
}

std::optional<double> positive_seconds(const core::JsonValue* v) {
    if (!v || !v->is_number()) return std::nullopt;
    double d = v->as_f64();
    if (!std::isfinite(d) || d <= 0) return std::nullopt;
    return d;
}

std::optional<double> header_seconds(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    std::string_view text = runtime::trim_unicode_whitespace(*header);
    if (text.empty()) return std::nullopt;
    const auto d = core::read_decimal(text);
    if (!d || !std::isfinite(*d) || *d <= 0) return std::nullopt;
    return d;
}

// Services may send "error" on success too: null, false, 0 and "" don't count as a failure, while
// an empty object or array does.
bool error_counts(const core::JsonValue& e) {
    switch (e.kind()) {
        case core::JsonKind::Null:
            return false;
        case core::JsonKind::Bool:
            return e.as_bool();
        case core::JsonKind::String:
            return !e.as_string().empty();
        case core::JsonKind::Array:
        case core::JsonKind::Object:
            return true;
        default:
            return e.as_f64() != 0;
    }
}

bool is_json_false(const core::JsonValue* v) {
    return v && v->is_bool() && !v->as_bool();
}

// The comparison ignores case, but the rest of the text is returned as it was. Text with neither
// scheme comes back whole.
std::string strip_http_scheme(std::string_view url) {
    for (std::string_view scheme : {"https://", "http://"}) {
        if (url.size() >= scheme.size() &&
            runtime::ascii_lower(url.substr(0, scheme.size())) == scheme)
            return std::string(url.substr(scheme.size()));
    }
    return std::string(url);
}

}  // namespace

ServiceCallError ServiceCallError::from_message(std::string message) {
    ServiceCallError e;
    e.message = std::move(message);
    return e;
}

// The message goes out under two keys, so steps can read either. Code, status and wait are left
// out when unset, which lets steps test for their presence.
core::JsonObject ServiceCallError::error_payload() const {
    core::JsonObject out;
    out.insert_or_assign("error", message);
    out.insert_or_assign("message", message);
    if (!code.empty()) out.insert_or_assign("code", code);
    if (status) out.insert_or_assign("status", *status);
    if (retry_after_seconds != 0) out.insert_or_assign("retryAfterSeconds", retry_after_seconds);
    return out;
}

// Exactly one of the two flags is true. A bare HTTP 403 counts as forbidden too, because the code
// falls back to the status number as text.
core::JsonObject ServiceCallError::poll_failure_payload() const {
    bool forbidden = code == "403" || code == "FORBIDDEN" || code == "forbidden";
    core::JsonObject out;
    out.insert_or_assign("code", code);
    out.insert_or_assign("forbidden", forbidden);
    out.insert_or_assign("generic", !forbidden);
    return out;
}

namespace auth_caps {

void set_wallet_web_origin(std::string origin) {
    std::lock_guard lock(wallet_mutex);
    wallet_origin = std::move(origin);
}

// Returns a copy made under the lock, so a later change of the origin can't touch what the caller
// holds.
std::string wallet_web_origin() {
    std::lock_guard lock(wallet_mutex);
    return wallet_origin;
}

// Looks for the text anywhere in the path, so the service's leading segments and a query don't
// matter.
bool is_token_path(std::string_view path) {
    return path.find("/api/did/login/token") != std::string_view::npos ||
           path.find("/api/did/bind/token") != std::string_view::npos;
}

// Works at every depth. Each object is rebuilt without its token fields in the old order, and the
// walk then enters just the members that were kept.
void strip_service_call_tokens(core::JsonValue& value, bool keep_token) {
    if (auto* object = value.if_object()) {
        core::JsonObject kept;
        for (std::size_t i = 0; i < object->size(); ++i) {
            const auto& [key, member] = object->member_at(i);
            if (!is_token_field(key, keep_token))
                kept.push_back_unchecked(key, std::move(object->value_at(i)));
        }
        *object = std::move(kept);
        for (std::size_t i = 0; i < object->size(); ++i)
            strip_service_call_tokens(object->value_at(i), keep_token);
    } else if (auto* array = value.if_array()) {
        for (auto& element : *array) strip_service_call_tokens(element, keep_token);
    }
}

// An empty string gives nothing, so that the search for an error code moves on to its next
// candidate.
std::optional<std::string> value_as_code(const core::JsonValue& value) {
    if (value.is_number()) return value.to_string();
    if (auto s = value.if_string(); s && !s->empty()) return *s;
    return std::nullopt;
}

namespace {

bool opens_as_json(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

}  // namespace

std::expected<core::JsonValue, ServiceCallError> interpret_service_response(
    std::uint16_t status, const std::optional<std::string>& retry_after, std::string_view body_text,
    bool token_path) {
    core::JsonValue body;
    // A body that opens as a JSON object or array and does not parse was cut short or corrupted on
    // the way: it fails, whatever the status, rather than pass as a text answer.
    bool broken_json = false;
    if (body_text.empty()) {
        // An empty body with a 2xx status is a success with an empty object.
        body = core::JsonObject();
    } else if (auto parsed = core::JsonValue::parse(body_text)) {
        if (parsed->is_object() || parsed->is_array()) {
            body = std::move(*parsed);
        } else {
            // A bare value is wrapped so that later code finds an object: the JSON text "done"
            // becomes a "message" member holding it.
            body = core::JsonObject{{"message", std::move(*parsed)}};
        }
    } else if (opens_as_json(body_text)) {
        broken_json = true;
        body = core::JsonObject{{"message", "Request failed (" + std::to_string(status) +
                                                "): the answer is not valid JSON"}};
    } else {
        body = core::JsonObject{{"message", std::string(body_text)}};
    }
    strip_service_call_tokens(body, token_path);

    const core::JsonObject* object = body.if_object();
    bool failed = broken_json || status < 200 || status > 299;
    if (object) {
        if (auto e = object->find("error"); e && error_counts(*e)) failed = true;
        // A 200 answer with "ok" or "success" set to false is still a failure.
        if (is_json_false(object->find("ok")) || is_json_false(object->find("success"))) failed = true;
    }

    if (!failed) {
        if (token_path && object) {
            if (auto url = object->find("url"); url && url->is_string()) {
                std::string text = url->as_string();
                core::JsonObject& out = body.as_object();
                // Links the service sent itself are kept. Otherwise the deep link is the url with
                // its http scheme replaced, and the web link carries the whole url encoded as a
                // query value.
                if (!out.contains("deepLinkUrl"))
                    out.insert_or_assign("deepLinkUrl", "pyx://" + strip_http_scheme(text));
                if (!out.contains("webWalletUrl"))
                    out.insert_or_assign("webWalletUrl", wallet_web_origin() +
                                                             "/?action=requestAuth&url=" +
                                                             photos::encode_uri_component(text));
            }
        }
        return body;
    }

    ServiceCallError error;
    const core::JsonObject* inner = nullptr;
    if (object) {
        if (auto e = object->find("error")) inner = e->if_object();
    }
    auto string_of = [](const core::JsonObject* o, std::string_view key) -> const std::string* {
        if (!o) return nullptr;
        auto v = o->find(key);
        return v ? v->if_string() : nullptr;
    };
    // The most specific message wins: the one inside an "error" object, then "error" as text, then
    // the outer "message", which is also where a plain text body ended up.
    if (auto m = string_of(inner, "message")) {
        error.message = *m;
    } else if (auto m = string_of(object, "error")) {
        error.message = *m;
    } else if (auto m = string_of(object, "message")) {
        error.message = *m;
    } else {
        error.message = "Request failed (" + std::to_string(status) + ")";
    }

    // A status in the body outranks the HTTP one: HTTP 200 with an "error" object holding status
    // 403 reports 403. A chosen 0 leaves `error.status` unset, and the code then falls back to the
    // HTTP status.
    std::uint64_t chosen = status;
    if (auto s = non_negative_integer(object ? object->find("status") : nullptr)) {
        chosen = *s;
    } else if (auto s = non_negative_integer(inner ? inner->find("status") : nullptr)) {
        chosen = *s;
    }
    if (chosen != 0) error.status = chosen;

    // The body's own wait comes before the header's. Rounding up and clamping turn 0.2 into 1 and
    // 100000 into 86400, so a wait that was given never becomes 0, which stands for none.
    std::optional<double> retry =
        positive_seconds(object ? object->find("retryAfterSeconds") : nullptr);
    if (!retry) retry = positive_seconds(inner ? inner->find("retryAfterSeconds") : nullptr);
    if (!retry) retry = header_seconds(retry_after);
    if (retry)
        error.retry_after_seconds =
            static_cast<std::uint32_t>(std::clamp(std::ceil(*retry), 1.0, 86400.0));

    std::optional<std::string> code;
    for (auto [o, key] :
         {std::pair{inner, "code"}, std::pair{object, "code"}, std::pair{object, "reason"}}) {
        if (!o) continue;
        if (auto v = o->find(key)) code = value_as_code(*v);
        if (code) break;
    }
    error.code = code ? *code : std::to_string(chosen != 0 ? chosen : status);
    // Moved last, because `object` and `inner` point into the body and are read up to here.
    error.body = std::move(body);
    return std::unexpected(std::move(error));
}

}  // namespace auth_caps
