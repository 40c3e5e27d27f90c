#include "app/main/page_window/window_title.hpp"

#include "app/main/page_window/app_texts.hpp"
#include "core/language.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace page_window {
namespace {

// The resolved text without the white space around it. The argument is a temporary: the copy is
// taken before it goes.
std::string trimmed(const std::string& text) {
    return std::string(runtime::trim_unicode_whitespace(text));
}

// An id-like word: ASCII letters, digits and "-_.:", no space; "my", "admin", "my-kel-computer".
bool is_identifier(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.' || c == ':';
        if (!ok) return false;
    }
    return true;
}

bool is_address(std::string_view text) {
    return text.find("://") != std::string_view::npos || text.starts_with("/");
}

}  // namespace

std::string sign_in_title(std::string_view locale) {
    return std::string(app_text("Sign In", core::language_of(locale)));
}

std::string window_title(const VopRuntimeStore& store, std::string_view fallback) {
    if (store.page_session().is_login_view()) return sign_in_title(store.page_session().locale());
    // What names nothing: empty, an address, or the id of the page or the app it stands for.
    auto names_nothing = [&](std::string_view text) {
        return text.empty() || is_address(text) || text == store.page_session().current_page() ||
               text == store.bundle().app_name;
    };
    const core::JsonObject state = store.page_root_state();
    std::string app = trimmed(store.resolve_str(store.bundle().manifest.title, state));
    if (names_nothing(app)) app.clear();
    std::string page;
    if (auto it = store.bundle().manifest.pages.find(store.page_session().current_page());
        it != store.bundle().manifest.pages.end() && it->second.title) {
        page = trimmed(store.resolve_str(*it->second.title, state));
        if (names_nothing(page)) page.clear();
    }
    if (app.empty()) {
        if (!page.empty()) return page;
        app = is_identifier(fallback) || is_address(fallback) || fallback.empty() ? "KEL Desktop" : std::string(fallback);
    }
    if (page.empty() || page == app) return app;
    return page + " \u2014 " + app;
}

std::string native_window_title(std::string_view key, std::string_view app_spec) {
    return std::string(key == kMainWindowKey ? "KEL Desktop" : app_spec);
}

std::string page_title(const VopRuntimeStore& store, std::string_view page) {
    if (auto it = store.bundle().manifest.pages.find(std::string(page));
        it != store.bundle().manifest.pages.end() && it->second.title) {
        std::string title = trimmed(store.resolve_str(*it->second.title, store.page_root_state()));
        if (!title.empty()) return title;
    }
    return std::string(page);
}

}  // namespace page_window
