/*
 * Turns an href of the daemon's own pages into a render frame with a GET of the HTML shell and a
 * POST of the boot token found inside it. `fetch_daemon_page` drives the path: it checks the href,
 * puts the locale on it, checks every redirect target itself, extracts the boot payload and hands
 * token and page name to `join_with_boot_token`, whose answer `parse_join_messages` reduces to one
 * frame and an optional session. No state is kept between calls, and a failure comes back as text
 * for the caller to show or match.
 */
#include "net/daemon_page/daemon_page.hpp"

#include "net/auth/daemon_request.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/text.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/uri_component.hpp"

namespace daemon_page {
namespace {

constexpr std::string_view kServicePrefix = "/.well-known/service/";
// Searched for as plain text, not parsed as HTML, so the shell must carry this tag byte for byte,
// attribute order and quotes included.
constexpr std::string_view kBootTag = R"(<script id="__vop_boot__" type="application/json">)";

// Null for a missing, non-string or empty value alike. The pointer reaches into the JSON value and
// is valid only while that value lives.
const std::string* non_empty_string(const core::JsonValue* v) {
    auto s = v ? v->if_string() : nullptr;
    return s && !s->empty() ? s : nullptr;
}

}  // namespace

std::string_view path_before_query(std::string_view href) { return href.substr(0, href.find_first_of("?#")); }

std::string body_excerpt(std::string_view bytes) {
    std::string text = runtime::utf8_lossy(bytes);
    std::size_t pos = 0;
    // Counts decoded characters, not bytes, so the cut never splits a sequence: 160 two-byte
    // characters give an excerpt of 320 bytes.
    for (int n = 0; n < 160 && pos < text.size(); ++n) {
        if (!runtime::decode_utf8_at(text, pos)) break;
    }
    return text.substr(0, pos);
}

// Takes the first two segments by hand: in "/en/my/files" the locale is "en" and the second
// segment "my", which passes; "/en" has no second slash and fails. What follows "my" is not looked
// at.
bool is_locale_my_path(std::string_view path) {
    std::size_t i = 0;
    while (i < path.size() && path[i] == '/') ++i;
    auto slash = path.find('/', i);
    if (slash == std::string_view::npos) return false;
    std::string_view locale = path.substr(i, slash - i);
    auto next = path.find('/', slash + 1);
    std::string_view second = path.substr(slash + 1, next == std::string_view::npos ? std::string_view::npos
                                                                                     : next - slash - 1);
    if (second != "my") return false;
    if (locale.size() < 2 || locale.size() > 10) return false;
    // The unsigned type matters: `isalnum` is undefined for the negative values a plain `char` can
    // hold.
    for (unsigned char c : locale) {
        if (!std::isalnum(c) && c != '-') return false;
    }
    return true;
}

bool is_daemon_page_href(std::string_view href) {
    href = runtime::trim_unicode_whitespace(href);
    if (href.empty() || href[0] != '/') return false;
    // Both forms can be resolved as a reference to another host, so they go before the path is
    // looked at.
    if (href.size() > 1 && (href.starts_with("//") || href.find('\\') != std::string_view::npos)) return false;
    if (runtime::has_whitespace_or_control(href)) return false;
    // From here only the path counts; a ".." inside the query does not refuse the href.
    std::string_view path = path_before_query(href);
    if (auth::has_dot_dot_segment(path)) return false;
    if (path.size() >= kServicePrefix.size() && path.starts_with(kServicePrefix)) {
        std::string_view rest = path.substr(kServicePrefix.size());
        // Below the service prefix only pages pass: "/.well-known/service/login" does, the bare
        // prefix and anything under "api/" or "oauth/" do not.
        return !rest.empty() && !rest.starts_with("api/") && !rest.starts_with("oauth/");
    }
    // The slash in "/my/" keeps out paths that merely share the letters, such as "/mything".
    return path == "/my" || path.starts_with("/my/") || is_locale_my_path(path);
}

// A locale already in the query wins over the argument. The new member goes in front of the
// fragment: "/my?tab=1#top" with "de" becomes "/my?tab=1&locale=de#top".
std::string with_locale(std::string_view href, std::string_view locale) {
    auto hash = href.find('#');
    std::string_view before = href.substr(0, hash);
    if (locale.empty()) return std::string(href);
    if (auto q = before.find('?'); q != std::string_view::npos) {
        std::string_view query = before.substr(q + 1);
        std::size_t start = 0;
        while (true) {
            auto amp = query.find('&', start);
            // Compared at the start of each member, so "mylocale=x" is not taken for a locale.
            if (query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start)
                    .starts_with("locale="))
                return std::string(href);
            if (amp == std::string_view::npos) break;
            start = amp + 1;
        }
    }
    std::string out(before);
    out += before.find('?') != std::string_view::npos ? '&' : '?';
    out += "locale=" + photos::encode_uri_component(locale);
    if (hash != std::string_view::npos) out += href.substr(hash);
    return out;
}

std::string without_locale(std::string_view href) {
    // Without a '#', the end of the text stands in for `npos`, which keeps the length sum below
    // right and lets the last `substr` yield nothing instead of throwing.
    const std::size_t hash = std::min(href.find('#'), href.size());
    const std::size_t q = href.substr(0, hash).find('?');
    if (q == std::string_view::npos) return std::string(href);
    std::string out(href.substr(0, q));
    std::string_view query = href.substr(q + 1, hash - q - 1);
    bool first = true;
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view member = query.substr(0, amp);
        // Kept members are joined anew: "/my?locale=en&tab=1#x" becomes "/my?tab=1#x", and
        // "/my?locale=en" becomes "/my" because the '?' is written only with the first kept
        // member.
        if (!member.starts_with("locale=") && member != "locale") {
            out += first ? '?' : '&';
            out += member;
            first = false;
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    out += href.substr(hash);
    return out;
}

std::optional<core::JsonValue> extract_boot_payload(std::string_view html) {
    auto start = html.find(kBootTag);
    if (start == std::string_view::npos) return std::nullopt;
    start += kBootTag.size();
    // The first closing tag ends the payload, even one inside a JSON string; the cut text then
    // fails to parse and counts as no payload.
    auto end = html.find("</script>", start);
    if (end == std::string_view::npos) return std::nullopt;
    auto parsed = core::JsonValue::parse(html.substr(start, end - start));
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// Takes the first message of each kind and ignores the rest. The three pointers refer into
// `answer`; the result holds copies, so it may outlive the answer.
std::expected<JoinResult, std::string> parse_join_messages(const core::JsonValue& answer) {
    auto messages = answer.find("messages");
    if (!messages || !messages->is_array()) return std::unexpected("join answered no messages");
    const core::JsonValue* session = nullptr;
    const core::JsonValue* frame = nullptr;
    const core::JsonValue* session_error = nullptr;
    for (const auto& m : messages->as_array()) {
        if (!m.is_object()) continue;
        auto type = m.find("type");
        auto t = type ? type->if_string() : nullptr;
        if (!t) continue;
        if (*t == "session" && !session) session = &m;
        if (*t == "session_error" && !session_error) session_error = &m;
        if (*t == "vop" && !frame) {
            auto action = m.find("action");
            auto a = action ? action->if_string() : nullptr;
            // Other "vop" actions are passed over, and the search goes on to a later render or
            // stage.
            if (a && (*a == "render" || *a == "stage")) frame = &m;
        }
    }
    // The frame alone decides success. A session error is only used to explain a missing frame and
    // is ignored when there is one.
    if (!frame) {
        std::string detail;
        if (session_error) {
            auto v = session_error->find("error");
            // "message" is consulted only when "error" is absent, not when it has another type.
            if (!v) v = session_error->find("message");
            if (auto s = v ? v->if_string() : nullptr) detail = *s;
        }
        return std::unexpected("join produced no VOP render frame " + detail);
    }
    JoinResult result;
    result.frame = *frame;
    if (session) {
        if (auto s = non_empty_string(session->find("sessionId"))) result.session_id = *s;
        if (auto s = non_empty_string(session->find("sessionToken"))) result.session_token = *s;
    }
    return result;
}

std::expected<JoinResult, std::string> join_with_boot_token(std::uint16_t port, std::string_view boot_token,
                                                            std::string_view page, std::string_view locale) {
    std::string body;
    body += '{';
    core::write_json_member(body, "bootToken", boot_token);
    core::write_json_member(body, "page", page);
    core::write_json_member(body, "locale", locale);
    body += '}';
    auto res = auth::daemon_request_inner(port, auth::Method::Post, "/api/vop/join", body);
    if (!res) return std::unexpected(res.error());
    // An unreadable body becomes an empty value here, so the status check still runs first and
    // reports the HTTP code.
    core::JsonValue answer = res->json().value_or(core::JsonValue());
    if (res->status < 200 || res->status > 299) {
        auto e = answer.find("error");
        auto s = e ? e->if_string() : nullptr;
        return std::unexpected(auth::fill("{} join answered HTTP {} {}", page, res->status, s ? *s : std::string()));
    }
    return parse_join_messages(answer);
}

std::expected<DaemonPageFrame, std::string> fetch_daemon_page(std::uint16_t port, std::string_view href,
                                                              std::string_view locale) {
    if (!is_daemon_page_href(href)) return std::unexpected(auth::fill("not a daemon page: {}", href));
    const std::string origin = auth::login_origin(port);
    std::string path = with_locale(href, locale);
    int redirects = 0;
    while (true) {
        auto res = auth::daemon_request_inner(port, auth::Method::Get, path, std::nullopt, {{"Accept", "text/html"}});
        if (!res) return std::unexpected(res.error());
        if (res->status >= 300 && res->status <= 399) {
            // Reads `path` when called, so it must be used before the redirect target is moved
            // into `path`.
            auto off = [&] { return auth::fill("{} redirected off the daemon's pages (HTTP {})", path, res->status); };
            if (!res->location) return std::unexpected(off());
            std::string target(runtime::trim_unicode_whitespace(*res->location));
            if (target.starts_with(origin)) {
                target = target.substr(origin.size());
                if (target.empty()) target = "/";
            }
            // Also covers the plain prefix match above: an origin followed by more port digits
            // leaves a remainder that starts with a digit, not '/', and is refused.
            if (target.empty() || target[0] != '/' || target.starts_with("//")) return std::unexpected(off());
            std::string_view target_path = path_before_query(target);
            // Must come before the page check, which would accept the login page and have it
            // fetched like any other.
            if (target_path == "/.well-known/service/login" || target_path == "/.well-known/service/login/")
                return std::unexpected(std::string(kSignInRequired) + ": " + path);
            if (!is_daemon_page_href(target)) return std::unexpected(off());
            path = std::move(target);
            // The fifth redirect fails, so at most four are followed and five GETs are sent.
            if (++redirects == 5) return std::unexpected(auth::fill("{}: too many redirects", href));
            continue;
        }
        if (res->status < 200 || res->status > 299)
            return std::unexpected(auth::fill("{} answered HTTP {} {}", path, res->status, body_excerpt(res->body)));
        auto payload = extract_boot_payload(runtime::utf8_lossy(res->body));
        if (!payload) return std::unexpected(auth::fill("{} is not a daemon VOP page (no __vop_boot__ payload)", path));
        auto page = non_empty_string(payload->find("page"));
        if (!page) return std::unexpected(auth::fill("{}: boot payload names no page", path));
        auto token = non_empty_string(payload->find("bootToken"));
        if (!token) return std::unexpected(auth::fill("{}: boot payload has no bootToken", path));
        auto joined = join_with_boot_token(port, *token, *page, locale);
        if (!joined) return std::unexpected(joined.error());
        DaemonPageFrame out;
        auto params = payload->find("urlParams");
        if (!params) params = payload->find("params");
        if (params && params->is_object()) out.url_params = params->as_object();
        // The path after all redirects, with its query but without the fragment.
        out.path = path.substr(0, path.find('#'));
        out.session_id = std::move(joined->session_id);
        out.session_token = std::move(joined->session_token);
        out.frame = std::move(joined->frame);
        return out;
    }
}

}  // namespace daemon_page
