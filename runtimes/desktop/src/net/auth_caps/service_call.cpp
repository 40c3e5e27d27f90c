/*
 * Runs the service calls that a page declares and works out what follows them: a chained call, a
 * navigation target, a cooldown. `run_service_call` has `prepare_service_call` check the path and
 * resolve the arguments, sends the request, lets login tokens be captured from a 2xx reply, and
 * then has the reply interpreted. An "afterSuccess" declaration repeats this with the first answer
 * merged into the arguments. The navigation and cooldown helpers work on an answer or on
 * properties alone and send nothing. `fetch_hydrated_login_render` is a separate route that trades
 * a boot token for a login frame.
 */
#include "net/auth_caps/service_call.hpp"

#include <array>
#include <cmath>

#include "net/auth/cookies.hpp"
#include "net/auth/daemon_request.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/peer_egress.hpp"
#include "net/auth/text.hpp"
#include "net/daemon_page/daemon_page.hpp"
#include "runtime/diagnostics.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/uri_component.hpp"

namespace auth_caps {
namespace {

// Compared as whole strings with the path before its query, so a longer path under one of these
// entries is not covered by it.
constexpr std::array<std::string_view, 21> kAllowedPaths = {
    "/.well-known/service/api/did/login-config",
    "/.well-known/service/api/did/session",
    "/.well-known/service/api/did/login/token",
    "/.well-known/service/api/did/login/status",
    "/.well-known/service/api/did/connect/start",
    "/.well-known/service/api/did/connect/status",
    "/.well-known/service/api/did/connect/complete",
    "/.well-known/service/api/passkey/auth",
    "/.well-known/service/api/passkey/challenge",
    "/.well-known/service/api/passkey/register",
    "/.well-known/service/api/passkey/register/options",
    "/.well-known/service/api/email/sendCode",
    "/.well-known/service/api/email/send",
    "/.well-known/service/api/email/login",
    "/.well-known/service/api/oauth/login",
    "/.well-known/service/api/oauth/bind",
    "/.well-known/service/api/did/bind/token",
    "/.well-known/service/api/did/bind/status",
    "/.well-known/service/api/did/connect/bind-complete",
    "/.well-known/service/api/access-key/authorize",
    "/.well-known/service/api/invitations/resolve-code",
};

std::string_view path_part(std::string_view path) { return daemon_page::path_before_query(path); }

// Decodes one level: "%2e" gives "." and "%252e" gives "%2e". A cut-off or non-hex escape makes
// the whole text undecodable, and a plus sign stays a plus sign.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_digit_value(text[i + 1]), lo = hex_digit_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Compares the path as written, not its decoded form, so an escaped spelling of a listed path
// doesn't match.
bool is_allowed_path(std::string_view prefix) {
    if (prefix == kKnockPath || is_invite_service_path(prefix)) return true;
    for (auto p : kAllowedPaths) {
        if (p == prefix) return true;
    }
    return false;
}

// Strings go out bare; calling `to_string` on them would put JSON quotes around the text.
std::string compact_or_text(const core::JsonValue& v) {
    if (auto s = v.if_string()) return *s;
    return v.to_string();
}

// Whole-string references: the key after one of the four prefixes.
std::optional<core::JsonValue> resolve_reference(std::string_view text, const core::JsonObject& base_args,
                                                 const ServiceCallContext& context) {
    // An empty result means the text is no reference and the caller keeps it as it is. The
    // shortest prefix has seven characters, which also makes the `substr(7)` calls below valid.
    if (text.size() < 7) return std::nullopt;
    if (text.starts_with("$input.")) {
        std::string_view key = text.substr(7);
        // A base argument wins over a page input of the same name and keeps its JSON type, while
        // an input value is turned into text. A missing or null input becomes "".
        if (auto v = base_args.find(key)) return *v;
        auto v = context.input_values.find(key);
        if (!v || v->is_null()) return core::JsonValue("");
        return core::JsonValue(compact_or_text(*v));
    }
    if (text.starts_with("$urlParams.")) {
        auto v = context.url_params.find(text.substr(11));
        auto s = v ? v->if_string() : nullptr;
        return core::JsonValue(s ? *s : std::string());
    }
    if (text.starts_with("$popup.")) {
        std::string_view key = text.substr(7);
        const core::JsonObject* scope = &base_args;
        // Falls back to the base arguments themselves when "_popup" is missing or not an object.
        if (auto popup = base_args.find("_popup"); popup && popup->is_object()) scope = &popup->as_object();
        return str_or_empty(scope->find(key));
    }
    if (text.starts_with("$result.")) return str_or_empty(base_args.find(text.substr(8)));
    return std::nullopt;
}

// A target from the page, URL parameters or an answer is opened only when it stays in the app.
std::optional<std::string> checked_target(std::string target) {
    // A target starting with "//" is refused as in-app because browsers read what follows the
    // slashes as a host name.
    bool single_slash = target.starts_with('/') && !target.starts_with("//");
    bool in_app = single_slash && target.find('\\') == std::string::npos && !runtime::has_whitespace_or_control(target) &&
                  !auth::has_dot_dot_segment(path_part(target));
    if (in_app || daemon_page::is_daemon_page_href(target)) return target;
    // Only the part before any query goes to the log: a query may carry a token.
    runtime::report_diagnostic("hrefOnSuccess target dropped, not an in-app href: " +
                               auth::quoted_literal(path_part(target).substr(0, 80)));
    return std::nullopt;
}

std::string trimmed(std::string_view text) { return std::string(runtime::trim_unicode_whitespace(text)); }

}  // namespace

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The id becomes one path segment, so slashes and percent signs are out, and so are the two names
// that mean a directory. The loop uses unsigned char because `std::isalnum` is undefined for
// negative values.
bool is_invitation_id(std::string_view id) {
    if (id.empty() || id.size() > 128 || id == "." || id == "..") return false;
    for (unsigned char c : id) {
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
    }
    return true;
}

// Peels the path from the front: for "team/invitations/ab1/accept" after the base, it drops
// "team/" and "invitations/", takes "ab1" as the id and "accept" as the verb. With a further
// segment the verb would be "accept/x", which matches neither word.
bool is_invite_service_path(std::string_view path) {
    constexpr std::string_view base = "/.well-known/service/api/";
    if (!path.starts_with(base)) return false;
    path.remove_prefix(base.size());
    if (path.starts_with("team/")) path.remove_prefix(5);
    if (!path.starts_with("invitations/")) return false;
    path.remove_prefix(12);
    auto slash = path.find('/');
    if (slash == std::string_view::npos || !is_invitation_id(path.substr(0, slash))) return false;
    std::string_view verb = path.substr(slash + 1);
    return verb == "info" || verb == "accept";
}

core::JsonValue str_or_empty(const core::JsonValue* value) { return value ? *value : core::JsonValue(""); }

// Rebuilds arrays and objects with their strings resolved; object keys stay as they are. A string
// is a reference only as a whole, and what it yields is not resolved again.
core::JsonValue resolve_service_arg_value(const core::JsonValue& value, const core::JsonObject& base_args,
                                          const ServiceCallContext& context) {
    if (auto array = value.if_array()) {
        core::JsonArray out;
        for (const auto& element : *array) out.push_back(resolve_service_arg_value(element, base_args, context));
        return out;
    }
    if (auto object = value.if_object()) {
        core::JsonObject out;
        for (const auto& [key, member] : *object)
            out.push_back_unchecked(key, resolve_service_arg_value(member, base_args, context));
        return out;
    }
    if (auto s = value.if_string()) {
        if (auto resolved = resolve_reference(*s, base_args, context)) return std::move(*resolved);
    }
    return value;
}

// Checks come first, on the path as declared, and every refusal gives the same message. The path
// changes only afterwards: a checked invitation id may replace "default", and a GET gains its
// query.
std::expected<PreparedServiceCall, std::string> prepare_service_call(const core::JsonValue& declaration,
                                                                     const core::JsonObject& base_args,
                                                                     const ServiceCallContext& context) {
    auto refuse = [] { return std::unexpected(std::string(kDisallowedPath)); };
    core::JsonObject decl;
    if (auto s = declaration.if_string()) {
        decl.insert_or_assign("path", *s);
    } else if (auto o = declaration.if_object()) {
        decl = *o;
    } else {
        return refuse();
    }
    auto path_value = decl.find("path");
    std::string path = path_value && path_value->is_string() ? path_value->as_string() : std::string();
    if (runtime::trim_unicode_whitespace(path).empty()) return refuse();
    if (runtime::has_whitespace_or_control(path) || path.find('\\') != std::string::npos) return refuse();
    if (!path.starts_with('/') || path.starts_with("//")) return refuse();
    if (auth::has_dot_dot_segment(path)) return refuse();
    std::string_view prefix = path_part(path);
    // The ".." test is repeated on the decoded text, since "/a/%2e%2e/b" shows no such segment
    // until it is decoded. The query is left out of this decoding.
    auto decoded = percent_decode(prefix);
    if (!decoded || !runtime::is_valid_utf8(*decoded) || auth::has_dot_dot_segment(*decoded)) return refuse();
    if (!is_allowed_path(prefix)) return refuse();

    PreparedServiceCall call;
    auto method = decl.find("method");
    // "GET" and "get" both count. With another word, or none, the method stays at the default of
    // `PreparedServiceCall`.
    if (method && method->is_string() && runtime::ascii_lower(method->as_string()) == "get") call.method = CallMethod::Get;

    core::JsonObject args;
    if (auto a = decl.find("args"); a && a->is_object()) {
        // Resolving an object gives an object again, so `as_object` holds here.
        args = resolve_service_arg_value(*a, base_args, context).as_object();
    } else {
        // A declaration without an "args" object sends the base arguments whole; an empty "args"
        // object sends none of them.
        args = base_args;
    }
    // "_popup" serves "$popup." references, which were resolved above, and is not sent itself.
    if (args.contains("_popup")) {
        // The last argument takes the place of "_popup"; the others keep their order.
        core::JsonObject reordered;
        std::size_t popup_at = 0;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args.member_at(i).first == "_popup") popup_at = i;
        }
        std::size_t last = args.size() - 1;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i == popup_at) {
                // Arguments a, _popup, b, c come out as a, c, b. When "_popup" is the last one,
                // nothing takes its place.
                if (last != popup_at) reordered.push_back_unchecked(args.member_at(last).first, args.member_at(last).second);
            } else if (i != last) {
                reordered.push_back_unchecked(args.member_at(i).first, args.member_at(i).second);
            }
        }
        args = std::move(reordered);
    }

    if (path.find("/invitations/default/") != std::string::npos) {
        auto id = args.find("id");
        // Without a valid id the path keeps "default", which passed the path check as an id of its
        // own. With id "ab1", "/invitations/default/info" becomes "/invitations/ab1/info".
        if (id && id->is_string() && is_invitation_id(id->as_string())) {
            std::string rewritten;
            std::string_view rest = path;
            constexpr std::string_view needle = "/invitations/default/";
            while (true) {
                auto at = rest.find(needle);
                if (at == std::string_view::npos) break;
                rewritten += rest.substr(0, at);
                rewritten += "/invitations/" + id->as_string() + "/";
                rest.remove_prefix(at + needle.size());
            }
            rewritten += rest;
            path = std::move(rewritten);
        }
    }
    // Decided before the arguments join the query, so their text plays no part in it.
    call.token_path = is_token_path(path);

    if (call.method == CallMethod::Post) {
        call.body = core::JsonValue(args).to_string();
    } else {
        std::string query;
        for (const auto& [key, value] : args) {
            // A GET leaves out null and empty text, but 0 and false are sent. A POST body carries
            // the arguments unfiltered.
            if (value.is_null() || (value.is_string() && value.as_string().empty())) continue;
            if (!query.empty()) query += '&';
            query += photos::encode_uri_component(key) + "=" + photos::encode_uri_component(compact_or_text(value));
        }
        if (!query.empty()) path += (path.find('?') != std::string::npos ? "&" : "?") + query;
    }
    call.path = std::move(path);
    return call;
}

// Brings both forms of "afterSuccess" to a declaration with an "args" object. The empty one
// matters: without it the chained call would send its base arguments whole, and those include the
// first answer.
std::optional<core::JsonObject> after_success_spec(const core::JsonValue& value) {
    if (auto s = value.if_string()) return core::JsonObject{{"path", *s}, {"args", core::JsonObject()}};
    if (auto o = value.if_object()) {
        core::JsonObject out = *o;
        if (auto a = out.find("args"); !a || !a->is_object()) out.insert_or_assign("args", core::JsonObject());
        return out;
    }
    return std::nullopt;
}

// On a shared key the second object wins. A side that is not an object counts as empty.
core::JsonObject merge_objects(const core::JsonValue& first, const core::JsonValue& second) {
    core::JsonObject out = first.is_object() ? first.as_object() : core::JsonObject();
    if (auto o = second.if_object()) {
        for (const auto& [key, value] : *o) out.insert_or_assign(key, value);
    }
    return out;
}

// The chained call goes through this function too, so it is checked in the same way and may chain
// further. If it fails, its error is the result, even though the first call has already taken
// effect.
std::expected<core::JsonValue, ServiceCallError> run_service_call(std::uint16_t port, const core::JsonValue& declaration,
                                                                  const core::JsonObject& base_args,
                                                                  const ServiceCallContext& context) {
    auto call = prepare_service_call(declaration, base_args, context);
    if (!call) return std::unexpected(ServiceCallError::from_message(call.error()));
    auth::Method method = call->method == CallMethod::Get ? auth::Method::Get : auth::Method::Post;
    auto res = path_part(call->path) == kKnockPath
                   ? auth::send_loopback_knock_request(port, method, call->body)
                   : auth::daemon_request_inner(port, method, call->path, call->body, {{"Accept", "application/json"}});
    if (!res) return std::unexpected(ServiceCallError::from_message(res.error()));
    std::string body = runtime::utf8_lossy(res->body);
    if (res->status >= 200 && res->status <= 299) {
        auto parsed = core::JsonValue::parse(body);
        // Has to work on the raw body, because the interpreted answer below has lost its token
        // fields. A body that doesn't parse is passed as a default value, and the cookies are
        // still handed over.
        auth::capture_login_tokens(auth::login_origin(port), parsed ? *parsed : core::JsonValue(), res->set_cookies);
    }
    auto answer = interpret_service_response(res->status, res->retry_after, body, call->token_path);
    if (!answer) return answer;
    auto chained_value = declaration.is_object() ? declaration.find("afterSuccess") : nullptr;
    if (!chained_value) return answer;
    auto chained = after_success_spec(*chained_value);
    if (!chained) return answer;
    // The first answer overrides base arguments of the same name, which is how "$result."
    // references in the chained call find its fields.
    auto second = run_service_call(port, core::JsonValue(*chained), merge_objects(core::JsonValue(base_args), *answer), context);
    if (!second) return second;
    return core::JsonValue(merge_objects(*answer, *second));
}

// An empty result means there is no navigation. The href is tried as a URL parameter, a result
// reference, a template and plain text, and a target found in one of these ways is returned only
// through `checked_target`.
std::optional<std::string> resolve_href_on_success(std::string_view href_in, const std::optional<std::string>& fallback,
                                                   const core::JsonValue& answer, const core::JsonObject& url_params) {
    if (auto skip = answer.find("skippedNavigate"); skip && skip->is_bool() && skip->as_bool()) return std::nullopt;
    if (href_in.empty()) return std::nullopt;
    std::string href(href_in);
    if (href.starts_with("$urlParams.")) {
        auto v = url_params.find(std::string_view(href).substr(11));
        if (auto s = v ? v->if_string() : nullptr; s && !s->empty()) {
            href = *s;
        } else if (fallback && !fallback->empty()) {
            // The fallback goes through the steps below as well, so it may itself be a "$result."
            // reference or a template.
            href = *fallback;
        } else {
            href = "/";
        }
    }
    const core::JsonValue* data = answer.find("data");
    const core::JsonValue& root = data && data->is_object() ? *data : answer;
    if (href.starts_with("$result.")) {
        auto v = root.find(std::string_view(href).substr(8));
        if (auto s = v ? v->if_string() : nullptr; s && !s->empty()) return checked_target(*s);
        return std::nullopt;
    }
    constexpr std::string_view open = "${result.";
    if (href.find(open) != std::string::npos) {
        std::string_view whole = runtime::trim_unicode_whitespace(href);
        // True when the href is a single placeholder. The search for an inner brace rules out
        // "${result.a}/${result.b}", which also starts and ends like one.
        if (whole.starts_with(open) && whole.ends_with('}') &&
            whole.substr(open.size(), whole.size() - open.size() - 1).find('}') == std::string_view::npos) {
            auto v = root.find(whole.substr(open.size(), whole.size() - open.size() - 1));
            if (!v || v->is_null()) return std::nullopt;
            if (auto s = v->if_string()) {
                if (s->empty()) return std::nullopt;
                // A lone placeholder supplies the whole target, so its slashes must stay; inside a
                // longer template the value is encoded instead.
                return checked_target(*s);
            }
            return checked_target(v->to_string());
        }
        std::string out;
        std::string_view rest = href;
        while (true) {
            auto at = rest.find(open);
            if (at == std::string_view::npos) break;
            auto close = rest.find('}', at + open.size());
            if (close == std::string_view::npos) return std::nullopt;
            auto v = root.find(rest.substr(at + open.size(), close - at - open.size()));
            // One missing value drops the navigation altogether, so no half-filled target is
            // opened. An unclosed placeholder does the same.
            if (!v || v->is_null()) return std::nullopt;
            out += rest.substr(0, at);
            // With id "a b", "/u?id=${result.id}" becomes "/u?id=a%20b"; a value can't add a
            // segment or a parameter of its own.
            out += photos::encode_uri_component(compact_or_text(*v));
            rest.remove_prefix(close + 1);
        }
        out += rest;
        href = std::move(out);
    }
    // Trimmed first, since white space around an in-app path would make the check drop it.
    return checked_target(trimmed(href));
}

// The service's own wait comes first, then the node's "cooldownSeconds", then the one in its
// "serviceCall". An outer number of 0 still counts as set and hides the inner one. Fractions are
// cut, so 90.7 gives 90 and 0.5 gives no cooldown; a day is the most.
std::uint32_t cooldown_seconds_for(const core::JsonObject& props, std::uint32_t retry_after_seconds) {
    if (retry_after_seconds != 0) return std::min<std::uint32_t>(retry_after_seconds, 86400);
    const core::JsonValue* v = props.find("cooldownSeconds");
    if (!v || !v->is_number()) {
        v = nullptr;
        if (auto call = props.find("serviceCall"); call && call->is_object()) {
            if (auto c = call->find("cooldownSeconds"); c && c->is_number()) v = c;
        }
    }
    if (!v) return 0;
    double d = v->as_f64();
    if (!std::isfinite(d) || d <= 0) return 0;
    return static_cast<std::uint32_t>(std::min(std::floor(d), 86400.0));
}

// For 5 seconds, the template "Wait {seconds}" gives "Wait 5", with every placeholder filled. A
// template without one is passed over: the label "Send" then gives "Send (5s)", and with no label
// the text is "5s".
std::string cooldown_label(const std::optional<std::string>& label_template, const std::optional<std::string>& label,
                           std::uint32_t seconds) {
    std::string count = std::to_string(seconds);
    if (label_template && label_template->find("{seconds}") != std::string::npos) {
        std::string out;
        std::string_view rest = *label_template;
        while (true) {
            auto at = rest.find("{seconds}");
            if (at == std::string_view::npos) break;
            out += rest.substr(0, at);
            out += count;
            // Nine is the length of "{seconds}".
            rest.remove_prefix(at + 9);
        }
        return out + std::string(rest);
    }
    if (label) return auth::fill("{} ({}s)", *label, count);
    return count + "s";
}

// Takes two steps: the login page's JSON answer supplies a "bootToken", and joining with that
// token supplies the frame. A failure in either step returns its reason as text.
std::expected<core::JsonValue, std::string> fetch_hydrated_login_render(std::uint16_t port, std::string_view locale) {
    std::string path = "/.well-known/service/login?locale=" + photos::encode_uri_component(locale);
    auto res = auth::daemon_request_inner(port, auth::Method::Get, path, std::nullopt, {{"x-vop-boot-refresh", "1"}});
    if (!res) return std::unexpected(res.error());
    if (res->status < 200 || res->status > 299) {
        return std::unexpected(
            auth::fill("login boot answered HTTP {} {}", res->status, daemon_page::body_excerpt(res->body)));
    }
    auto answer = res->json();
    // A body that isn't JSON and an answer without a text token both end in the same message.
    auto token = answer ? answer->find("bootToken") : nullptr;
    if (!token || !token->is_string()) return std::unexpected("login boot returned no bootToken");
    auto joined = daemon_page::join_with_boot_token(port, token->as_string(), "login", locale);
    if (!joined) return std::unexpected(joined.error());
    return std::move(joined->frame);
}

}  // namespace auth_caps
