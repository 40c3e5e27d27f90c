/*
 * Resolves an href by trying one reading after another: the `page` query value, the whole path,
 * then the path without its locale segment. Hrefs with a scheme, a leading "//" or only a fragment
 * are refused before any lookup. The helpers pass views into the href's text, and a string is made
 * only for lookups and the result.
 */
#include "vop_engine/site_reader/nav_target.hpp"

#include <array>

#include "vop_engine/runtime/store.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace site_reader {
namespace {

constexpr std::array<std::string_view, 7> kLocales{"en", "zh", "ja", "vi", "ko", "zh-TW", "zh-CN"};

bool has_scheme(std::string_view href) {
    // A colon counts only before the first slash, question mark or hash: "mailto:x" has a scheme,
    // "docs/a:b" has none.
    return href.substr(0, href.find_first_of("#/?")).find(':') != std::string_view::npos;
}

// The first `page=` query value that names a page of the bundle; values are compared as written.
std::optional<std::string> page_from_query(const VopRuntimeStore& store, std::string_view href) {
    auto q = href.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = href.substr(q + 1);
    query = query.substr(0, query.find('#'));
    while (true) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        if (auto eq = piece.find('=');
            eq != std::string_view::npos && piece.substr(0, eq) == "page") {
            std::string value(piece.substr(eq + 1));
            // An empty or unknown value doesn't end the search: "?page=nope&page=docs" gives
            // "docs" when only that page exists.
            if (!value.empty() && store.bundle.pages.contains(value)) return value;
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

std::string_view trim_slashes(std::string_view text, bool leading) {
    while (leading && !text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

}  // namespace

std::string_view strip_leading_locale(std::string_view route) {
    const auto slash = route.find('/');
    const std::string_view first = route.substr(0, slash);
    // The whole segment must match: "en/docs" gives "docs", "english/docs" is unchanged, and a
    // bare "en" gives an empty route.
    for (auto locale : kLocales)
        if (first == locale)
            return slash == std::string_view::npos ? std::string_view{} : route.substr(slash + 1);
    return route;
}

std::optional<std::string> resolve_site_or_app_nav_target(const VopRuntimeStore& store,
                                                          std::optional<std::string_view> raw) {
    if (!raw) return std::nullopt;
    const std::string_view href = runtime::trim_unicode_whitespace(*raw);
    if (href.empty() || href.front() == '#' || href.starts_with("//")) return std::nullopt;
    if (has_scheme(href)) return std::nullopt;
    // Must come before the refusals below, so that "?page=docs" and "/?page=docs" can still name a
    // page.
    if (auto page = page_from_query(store, href)) return page;
    const auto& pages = store.bundle.pages;
    const std::string& home = store.bundle.manifest.default_page;
    // The default page is returned without checking that the bundle's pages contain it.
    if (href == "/") return home;
    if (href.front() == '?' || href.starts_with("/#") || href.starts_with("/?"))
        return std::nullopt;

    const std::string_view route = trim_slashes(href.substr(0, href.find_first_of("?#")), true);
    if (route.empty()) return std::nullopt;
    // The full route goes first, so a page named "en/docs" wins over one named "docs".
    if (pages.contains(std::string(route))) return std::string(route);
    const std::string_view local = trim_slashes(strip_leading_locale(route), false);
    if (local.empty()) return home;
    if (pages.contains(std::string(local))) return std::string(local);
    // Section routes whose content is read from a site directory are the site reader's pages;
    // until they are built, an href no page answers is refused in every bundle.
    return std::nullopt;
}

}  // namespace site_reader
