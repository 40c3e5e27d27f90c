/*
 * Answers the questions that page chrome asks about the store: how many property groups there are,
 * whether a link names the daemon page on screen, and which picture stands for a brand. A logo
 * takes two steps: `brand_logo_text` picks the text for the light or dark look, then
 * `find_chrome_logo` turns that text into a picture with its size. Nothing here draws; callers
 * scale the picture to their own height.
 */
#include "render/chrome/app_chrome.hpp"

#include "render/renderer/hox_parts.hpp"
#include "ui/svg/svg_raster.hpp"
#include "runtime/media_sources.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/store_view_tables.hpp"

namespace renderer {

namespace {

// A path cut at its query or fragment, without trailing slashes.
std::string_view page_path(std::string_view href) {
    // Without "?" or "#" the cut falls at the end and keeps the whole text. "/a/b/?x=1" becomes
    // "/a/b", and "/" becomes empty.
    auto path = href.substr(0, href.find_first_of("?#"));
    while (path.ends_with('/')) path.remove_suffix(1);
    return path;
}

}  // namespace

std::size_t app_shell_prop_group_count(std::span<const VopJsonNode> nodes,
                                       runtime::PageView store) {
    std::size_t n = 0;
    for (const auto& node : nodes)
        n += runtime::PropReader(node, store).raw_text("variant") == "app-shell-prop-group" ? 1 : 0;
    return n;
}

bool is_current_daemon_page(runtime::PageView store, std::optional<std::string_view> href) {
    if (!href || !store.page_session().daemon_session() || store.page_session().is_login_view())
        return false;
    // Both sides go through the same trimming, so "/a/b/" matches a page request of "/a/b?x=1".
    return page_path(*href) == page_path(store.page_session().daemon_session()->page_request);
}

std::optional<std::string_view> brand_logo_text(const core::JsonValue& brand, bool dark) {
    auto text = [&](std::string_view key) -> std::optional<std::string_view> {
        const auto* v = brand.find(key);
        return v && v->is_string() ? std::optional<std::string_view>(v->as_string()) : std::nullopt;
    };
    if (dark) {
        if (auto logo_dark = text("logoDark"); logo_dark && !logo_dark->empty()) return logo_dark;
    }
    // Unlike `logoDark`, an empty `logo` is returned as it is, so a result does not promise
    // visible text.
    return text("logo");
}

std::optional<ChromeLogo> find_chrome_logo(runtime::PageView store, std::string_view text,
                                           const core::JsonObject& scope) {
    // Rasterising comes first because an inline SVG carries its own picture and size and needs no
    // lookup.
    if (auto raster = ui::render_svg_data_uri(text)) {
        return ChromeLogo{raster->image, raster->width, raster->height};
    }
    // The same text the store's media walk fetched the logo under.
    const std::string key = runtime::brand_logo_source(store, text, scope);
    ui::ImageRef image = hox_image(store, key);
    if (!image) return std::nullopt;
    ChromeLogo logo{image};
    // When no size is recorded for the key, the logo keeps its default of 1 by 1, and callers that
    // scale by the ratio draw it as a square.
    store.view_tables().image_sizes().with([&](const auto& sizes) {
        if (auto it = sizes.find(key); it != sizes.end()) {
            logo.width = float(it->second.first);
            logo.height = float(it->second.second);
        }
    });
    return logo;
}

}  // namespace renderer
