#include "main/page_window/window_title.hpp"

#include "vop_engine/runtime/store.hpp"

namespace page_window {
namespace {

std::string trimmed_title(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string window_title(const VopRuntimeStore& store, std::string_view fallback) {
    const core::JsonObject state = store.page_root_state();
    std::string app = trimmed_title(store.resolve_str(store.bundle.manifest.title, state));
    if (app.empty()) app = std::string(fallback);
    std::string page;
    if (auto it = store.bundle.manifest.pages.find(store.current_page);
        it != store.bundle.manifest.pages.end() && it->second.title) {
        page = trimmed_title(store.resolve_str(*it->second.title, state));
    }
    if (page.empty() || page == app) return app;
    return page + " \u2014 " + app;
}

}  // namespace page_window
