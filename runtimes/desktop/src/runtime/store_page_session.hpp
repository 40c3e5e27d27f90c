#pragma once

// The page a window shows and the session it is shown in: the page id and locale, who is signed
// in, the URL parameters the page was reached by, the back history, and what kind of page it is
// (a daemon's, a peer's, the sign-in view). Plain data changed on the UI thread only; the store
// owns it and coordinates the navigation that also resets node state, lists and caches.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/language.hpp"
#include "runtime/daemon_page_session.hpp"
#include "runtime/page_history.hpp"
#include "runtime/peer_target.hpp"

namespace runtime {

// The space a set of URL parameters points at: a valid trimmed `spaceId`, else "default".
std::string current_space(const core::JsonObject& url_params);

// What new URL parameters changed: results fetched with the old arguments are stale when the
// parameters differ, and everything of the old space when the space moved.
struct UrlParamsChange {
    bool params_changed = false;
    bool space_changed = false;
    std::string space;  // the space of the new parameters

    bool operator==(const UrlParamsChange&) const = default;
};

class PageSession {
public:
    // Nobody is signed in yet, and the session carries the locale.
    PageSession(std::string start_page, std::string locale);

    // ---- read ----
    const std::string& current_page() const { return current_page_; }
    const std::string& locale() const { return locale_; }
    // The language of the program's own texts, decided from the locale when it is set.
    core::Language language() const { return language_; }
    // Who is signed in, as the daemon said it, with the page's locale under "locale".
    const core::JsonObject& session() const { return session_; }
    // The parameters of the URL the page was reached by, every value a string.
    const core::JsonObject& url_params() const { return url_params_; }
    // The pages gone back to, oldest first, with what each showed when it was left.
    const std::vector<PageHistoryEntry>& history() const { return history_; }
    const std::optional<DaemonPageSession>& daemon_session() const { return daemon_session_; }
    // The peer instance whose app this page shows natively, when it is one.
    const std::optional<PeerTarget>& peer() const { return peer_; }
    // The header's user menu as the daemon page's frame sets it ("my", the admin instance).
    const std::optional<std::string>& user_menu_mode() const { return user_menu_mode_; }
    const std::optional<std::string>& user_menu_tinket() const { return user_menu_tinket_; }
    // Whether the session is known: an answer came, or the page is a peer's, signed in apart.
    bool session_known() const { return session_known_; }
    // Set by a window that has asked the daemon who is signed in: until the answer, the header
    // names nobody rather than offering a Login that may be wrong.
    bool session_awaited() const { return session_awaited_; }
    // Whether the daemon signs in with capabilities (its sign-in view offers them).
    bool auth_capabilities() const { return auth_capabilities_; }
    bool is_daemon_page() const { return is_daemon_page_; }
    // Set only in the store the sign-in view installs; href routing leaves the view from it.
    bool is_login_view() const { return is_login_view_; }

    // ---- change ----
    // A page the daemon served: its session, the URL parameters it was reached with (which
    // then carry the locale, so set the locale first) and its frame's header settings.
    void open_as_daemon_page(DaemonPageSession session, core::JsonObject url_params,
                             bool auth_capabilities, std::optional<std::string> user_menu_mode,
                             std::optional<std::string> user_menu_tinket);
    // The sign-in view's own page: its URL parameters send the user back to "/" and carry the
    // locale (so set the locale first).
    void open_as_login_view(bool auth_capabilities);
    // A peer's app shown natively: its pages sign in apart, so its session counts as known.
    void open_as_peer_app(PeerTarget peer);
    // The URL parameters the page was opened with, before anything was fetched for it.
    void open_with_url_params(core::JsonObject params);
    void set_locale(std::string_view locale);
    // The daemon's answer about who is signed in; the session keeps the page's locale.
    void apply_session_ctx(core::JsonObject context);
    // The window asked the daemon who is signed in; the answer applies it (apply_session_ctx)
    // or, when none came, gives up waiting so the header offers the sign-in again.
    void await_session();
    void give_up_session_wait();

    void show_page(std::string page);
    // The page is reached by new URL parameters; what their change makes stale is the caller's
    // to drop.
    UrlParamsChange replace_url_params(core::JsonObject params);
    // One parameter a step wrote (the space a page's state moved to).
    void set_url_param(std::string key, core::JsonValue value);
    // The page as it was left joins the back history, unless it is the entry on top already;
    // the oldest goes beyond kMaxHistoryEntries.
    void push_history_entry(PageHistoryEntry entry);
    // The newest entry, taken off the history; none when it is empty.
    std::optional<PageHistoryEntry> pop_history_entry();

private:
    std::string current_page_;
    std::string locale_;
    core::Language language_;
    core::JsonObject session_;
    core::JsonObject url_params_;
    std::vector<PageHistoryEntry> history_;
    std::optional<DaemonPageSession> daemon_session_;
    std::optional<PeerTarget> peer_;
    std::optional<std::string> user_menu_mode_;
    std::optional<std::string> user_menu_tinket_;
    bool session_known_ = false;
    bool session_awaited_ = false;
    bool auth_capabilities_ = false;
    bool is_daemon_page_ = false;
    bool is_login_view_ = false;
};

}  // namespace runtime
