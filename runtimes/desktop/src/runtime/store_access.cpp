/*
 * Answers questions about the current page from the manifest, the page session and the cached file
 * lists: whether login withholds it, whether it depends on session data, whether the wrapper goes
 * round it. It also gathers the values for the user menu, the scope for calls and the LAN origins
 * found in the instance list. The methods are const and keep no result, so an answer holds only
 * for the state at the moment of the call and must be asked again after that state changes.
 */
#include <algorithm>
#include <charconv>

#include "runtime/store.hpp"
#include "runtime/store_outside.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"
#include "runtime/url_allow.hpp"

namespace {

// The raw value of the first "key=value" piece of a query with exactly that key.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    while (true) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        // The key must equal the whole text before the first "=", so a piece without "=" is passed
        // over and "locale=" gives an empty string, not nullopt. In "a=1&locale=x=y" the key
        // "locale" gives "x=y". Nothing is percent-decoded.
        if (auto eq = piece.find('='); eq != std::string_view::npos && piece.substr(0, eq) == key) {
            return std::string(piece.substr(eq + 1));
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

// A port as a non-negative integer or a trimmed decimal text, within 1..65535.
std::optional<std::uint16_t> instance_port(const core::JsonValue& value) {
    std::uint64_t port = 0;
    if (const auto* n = value.if_u64()) {
        port = *n;
    } else if (const auto* s = value.if_string()) {
        std::string_view text = runtime::trim_unicode_whitespace(*s);
        // from_chars takes no plus sign for itself, so one is removed here: " +8080 " reads as
        // 8080, while "++80" is refused.
        if (text.starts_with('+')) text.remove_prefix(1);
        if (text.empty()) return std::nullopt;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
        // A number too large for 64 bits sets ec, and trailing text as in "80a" stops the parse
        // before the end; either refuses the whole value.
        if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // The range is tested on the 64-bit value, before the cast: 65616 cut to 16 bits would pass
    // for port 80.
    if (port < 1 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

}  // namespace

bool VopRuntimeStore::page_blocked_by_access() const {
    // Until the session is known the page is not withheld; the login rule takes effect once it is.
    if (page_session_.is_daemon_page() || !page_session_.session_known()) return false;
    // Only a boolean true counts as signed in. A missing field or the text "true" goes on to the
    // page's own login rule.
    if (const auto* auth = page_session_.session().find("authenticated");
        auth && auth->if_bool() && auth->as_bool()) {
        return false;
    }
    const auto& pages = bundle_.manifest.pages;
    if (pages.empty()) return false;
    auto it = pages.find(page_session_.current_page());
    return it != pages.end() && it->second.requires_login();
}

bool VopRuntimeStore::active_page_reads_session() const {
    // A page that requires login depends on the session whatever its nodes hold, because
    // page_blocked_by_access reads "authenticated" for it.
    if (auto it = bundle_.manifest.pages.find(page_session_.current_page());
        it != bundle_.manifest.pages.end() && it->second.requires_login())
        return true;
    if (active_page_node_types().reads_session()) return true;
    // Props and states written at run time can carry templates of their own; they are few, so
    // they are read at each ask rather than kept.
    auto written = [](const runtime::StrMap<core::JsonObject>& by_node) {
        return std::ranges::any_of(by_node, [](const auto& node) {
            return runtime::mentions_session(node.second);
        });
    };
    return written(node_states_.prop_overrides()) || written(node_states_.states());
}

bool VopRuntimeStore::active_page_uses_wrapper() const {
    if (!bundle_.wrapper) return false;
    const auto& pages = bundle_.manifest.pages;
    if (pages.empty()) return true;
    auto it = pages.find(page_session_.current_page());
    if (it == pages.end()) return true;
    // Only an explicit false turns the wrapper off; an unlisted page or one without the setting
    // keeps it.
    return it->second.wrapper.value_or(true);
}

UserMenuPageCtx VopRuntimeStore::user_menu_page_ctx(std::string_view login_host) const {
    std::string path = "/";
    std::string query = "tinket=" + bundle_.app_name;
    // With a daemon session, path and query both come from its page request:
    // "/notes?tinket=a&locale=ja" gives path "/notes", tinket "a" and locale "ja". A request
    // without "?" empties the query, so locale and tinket become nullopt and the default query set
    // above is not used.
    if (page_session_.daemon_session()) {
        std::string_view request = page_session_.daemon_session()->page_request;
        auto q = request.find('?');
        path = std::string(request.substr(0, q));
        query = q == std::string_view::npos ? std::string() : std::string(request.substr(q + 1));
    }
    return UserMenuPageCtx{
        .path = std::move(path),
        .login_host = std::string(login_host),
        .menu_mode = page_session_.user_menu_mode(),
        .locale = query_value(query, "locale"),
        .tinket = query_value(query, "tinket"),
        .fallback_tinket = page_session_.user_menu_tinket(),
    };
}

VopJsonNode VopRuntimeStore::build_peer_page_sign_in_tree(bool in_wrapper) const {
    const std::string& title = bundle_.manifest.title;
    // A title of only whitespace is passed as null. Otherwise the pointer refers to the manifest's
    // own string, untrimmed.
    const std::string* app_title = runtime::trim_unicode_whitespace(title).empty() ? nullptr : &title;
    return runtime::build_sign_in_card(page_session_.locale(), app_title, bundle_.manifest.locales,
                                       in_wrapper);
}

RpcScope VopRuntimeStore::rpc_scope() const {
    // A peer takes precedence over the daemon session: its scope names the peer's tinket and
    // carries no session id.
    if (page_session_.peer())
        return RpcScope{.tinket = page_session_.peer()->tinket,
                        .session_id = std::nullopt,
                        .peer = page_session_.peer()};
    std::optional<std::string> session_id;
    if (page_session_.daemon_session()) session_id = page_session_.daemon_session()->session_id;
    return RpcScope{.tinket = bundle_.app_name, .session_id = std::move(session_id), .peer = {}};
}

std::set<std::string> VopRuntimeStore::verified_lan_origins() const {
    std::set<std::string> origins;
    // Reads only what the cache already holds, so the set is empty until "/dev/instances" has been
    // listed.
    auto it = file_cache_.list_cache().find("/dev/instances");
    if (it == file_cache_.list_cache().end()) return origins;
    for (const auto& entry : it->second) {
        if (!entry.meta) continue;
        const auto& meta = *entry.meta;
        const auto* scope = meta.find("scope");
        if (!scope || scope->if_string() == nullptr || scope->as_string() != "lan") continue;
        // A did-tls instance can be marked by the flag or by its role; either mark alone leaves it
        // out.
        if (const auto* tls = meta.find("didTls"); tls && tls->if_bool() && tls->as_bool())
            continue;
        if (const auto* role = meta.find("role");
            role && role->if_string() && role->as_string() == "did-tls") {
            continue;
        }
        const auto* host = meta.find("lanHost");
        const auto* port_value = meta.find("port");
        if (!host || !host->is_string() || !port_value) continue;
        auto port = instance_port(*port_value);
        if (!port) continue;
        // The formatter may refuse a host, which then adds nothing. Entries that give the same
        // origin merge in the set.
        if (auto origin = vop::format_safe_hud_lan_origin(host->as_string(), *port)) {
            origins.insert(std::move(*origin));
        }
    }
    return origins;
}
