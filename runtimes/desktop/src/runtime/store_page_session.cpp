/*
 * Holds the page state of one window and keeps its repeated values in step. The locale lives as
 * text, as the language derived from it and as "locale" inside the session, so the constructor and
 * set_locale write all three, and apply_session_ctx puts it back into a session that replaces the
 * old one. Opening a daemon page or the login view also copies it into the URL parameters, which
 * set_locale does not touch afterwards. The back history is a bounded stack whose newest entry is
 * at the end.
 */
#include "runtime/store_page_session.hpp"

#include <utility>

#include "runtime/hox_paths.hpp"
#include "runtime/unicode_text.hpp"

namespace runtime {

std::string current_space(const core::JsonObject& url_params) {
    if (const auto* id = url_params.find("spaceId"); id && id->is_string()) {
        std::string_view trimmed = trim_unicode_whitespace(id->as_string());
        if (is_valid_space_id(trimmed)) return std::string(trimmed);
    }
    return "default";
}

// The language is computed from the member, not from the parameter that was just moved away, so
// locale_ must stay declared before language_.
PageSession::PageSession(std::string start_page, std::string locale)
    : current_page_(std::move(start_page)),
      locale_(std::move(locale)),
      language_(core::language_of(locale_)) {
    session_.insert_or_assign("authenticated", false);
    session_.insert_or_assign("locale", locale_);
}

void PageSession::open_as_daemon_page(DaemonPageSession session, core::JsonObject url_params,
                                      bool auth_capabilities,
                                      std::optional<std::string> user_menu_mode,
                                      std::optional<std::string> user_menu_tinket) {
    is_daemon_page_ = true;
    daemon_session_ = std::move(session);
    auth_capabilities_ = auth_capabilities;
    user_menu_mode_ = std::move(user_menu_mode);
    user_menu_tinket_ = std::move(user_menu_tinket);
    url_params_ = std::move(url_params);
    url_params_.insert_or_assign("locale", locale_);
}

void PageSession::open_as_login_view(bool auth_capabilities) {
    is_login_view_ = true;
    auth_capabilities_ = auth_capabilities;
    url_params_.insert_or_assign("return_to", "/");
    url_params_.insert_or_assign("locale", locale_);
}

void PageSession::open_as_peer_app(PeerTarget peer) {
    peer_ = std::move(peer);
    session_known_ = true;
}

void PageSession::open_with_url_params(core::JsonObject params) {
    url_params_ = std::move(params);
}

void PageSession::set_locale(std::string_view locale) {
    locale_ = std::string(locale);
    language_ = core::language_of(locale_);
    session_.insert_or_assign("locale", locale_);
}

void PageSession::apply_session_ctx(core::JsonObject context) {
    // Written before the move, so a "locale" sent in the context cannot replace the page's own.
    context.insert_or_assign("locale", locale_);
    session_ = std::move(context);
    session_known_ = true;
}

void PageSession::await_session() {
    session_awaited_ = true;
}

void PageSession::give_up_session_wait() {
    session_awaited_ = false;
}

void PageSession::show_page(std::string page) {
    current_page_ = std::move(page);
}

UrlParamsChange PageSession::replace_url_params(core::JsonObject params) {
    // Must be read before the assignment below overwrites the old parameters. Going from no
    // spaceId to "default" changes the parameters but not the space.
    const std::string old_space = current_space(url_params_);
    UrlParamsChange change;
    change.params_changed = !(url_params_ == params);
    url_params_ = std::move(params);
    change.space = current_space(url_params_);
    change.space_changed = change.space != old_space;
    return change;
}

void PageSession::set_url_param(std::string key, core::JsonValue value) {
    url_params_.insert_or_assign(std::move(key), std::move(value));
}

void PageSession::push_history_entry(PageHistoryEntry entry) {
    // Checked before trimming, so a repeat of the top entry does not push out the oldest. Only
    // neighbours are compared: A, B, A stays three entries.
    if (!history_.empty() && history_.back() == entry) return;
    if (history_.size() >= kMaxHistoryEntries) history_.erase(history_.begin());
    history_.push_back(std::move(entry));
}

std::optional<PageHistoryEntry> PageSession::pop_history_entry() {
    if (history_.empty()) return std::nullopt;
    PageHistoryEntry entry = std::move(history_.back());
    history_.pop_back();
    return entry;
}

}  // namespace runtime
