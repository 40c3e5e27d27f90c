#include "main/page_window/window_title.hpp"

#include "vop_engine/runtime/store.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace page_window {
namespace {

// The resolved text without the white space around it. The argument is a temporary: the copy is
// taken before it goes.
std::string trimmed(const std::string& text) {
    return std::string(runtime::trim_unicode_whitespace(text));
}

}  // namespace

std::string window_title(const VopRuntimeStore& store, std::string_view fallback) {
    const core::JsonObject state = store.page_root_state();
    std::string app = trimmed(store.resolve_str(store.bundle().manifest.title, state));
    if (app.empty()) app = std::string(fallback);
    std::string page;
    if (auto it = store.bundle().manifest.pages.find(store.current_page());
        it != store.bundle().manifest.pages.end() && it->second.title) {
        page = trimmed(store.resolve_str(*it->second.title, state));
    }
    if (page.empty() || page == app) return app;
    return page + " \u2014 " + app;
}

}  // namespace page_window
