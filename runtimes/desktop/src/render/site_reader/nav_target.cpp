/*
 * Resolves an href in stages and stops at the first answer. Blank, fragment-only,
 * protocol-relative and schemed hrefs are turned away first, then a `page` query value is tried,
 * then the bundle's page ids, with the route as written before the route without its locale. Only
 * a site bundle goes on to its content directories. The order decides the result: a `page` value
 * that names a page wins over the path it is attached to.
 */
#include "render/site_reader/nav_target.hpp"

#include <array>

#include "runtime/app_bundle.hpp"
#include "runtime/page_view.hpp"
#include "runtime/unicode_text.hpp"
#include "render/site_reader/content_probes.hpp"

namespace site_reader {
namespace {

constexpr std::array<std::string_view, 6> kSections{"publications", "articles", "products",
                                                    "glossary",     "learn",    "docs"};

bool has_scheme(std::string_view href) {
    // A colon counts only before the first '/', '?' or '#', so "mailto:x" has a scheme and
    // "docs/a:b" has none.
    return href.substr(0, href.find_first_of("#/?")).find(':') != std::string_view::npos;
}

// The first `page=` query value that names a page of the bundle; values are compared as written.
std::optional<std::string> page_from_query(runtime::PageView store, std::string_view href) {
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
            // A value that names no page does not end the search: in "page=nope&page=docs" the
            // second value is still tried.
            if (!value.empty() && store.bundle().pages.contains(value)) return value;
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

// A site route answered by its content on disk: itself, a section page holding it, or the
// nearest enclosing route. Page-id lookups come first; the file system is probed last.
std::optional<std::string> site_route_target(const VopAppBundle& bundle, std::string_view route) {
    const auto& pages = bundle.pages;
    // Routes such as "articles/page/2" go to the one "articles" page, ahead of the content check
    // below.
    if ((route.starts_with("articles-") || route.starts_with("articles/page/")) &&
        pages.contains("articles"))
        return "articles";
    if (has_content_dir(bundle, route)) return std::string(route);
    const auto answers = [&](const std::string& candidate) {
        return pages.contains(candidate) || has_content_dir(bundle, candidate);
    };
    if (route.find('/') == std::string_view::npos) {
        // The order of kSections settles a name held by two sections: "intro" under both "learn"
        // and "docs" gives "learn/intro".
        for (auto section : kSections) {
            std::string candidate = std::string(section) + "/" + std::string(route);
            if (answers(candidate)) return candidate;
        }
        return std::nullopt;
    }
    // Walks outwards: "docs/a/b" tries "docs/a", then "docs". The test slash > 0 comes before
    // slash - 1 is computed, so the subtraction cannot wrap, and no empty candidate is tried.
    for (auto slash = route.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = route.rfind('/', slash - 1)) {
        std::string candidate(route.substr(0, slash));
        if (answers(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> resolve_site_or_app_nav_target(runtime::PageView store,
                                                          std::optional<std::string_view> raw) {
    if (!raw) return std::nullopt;
    const std::string_view href = runtime::trim_unicode_whitespace(*raw);
    if (href.empty() || href.front() == '#' || href.starts_with("//")) return std::nullopt;
    if (has_scheme(href)) return std::nullopt;
    if (auto page = page_from_query(store, href)) return page;
    const auto& pages = store.bundle().pages;
    const std::string& home = store.bundle().manifest.default_page;
    if (href == "/") return home;
    // A query that gets this far named no page, so "/?x=1" gives nothing, not the home page.
    if (href.front() == '?' || href.starts_with("/#") || href.starts_with("/?"))
        return std::nullopt;

    const std::string_view route = trim_slashes(href.substr(0, href.find_first_of("?#")), true);
    if (route.empty()) return std::nullopt;
    if (pages.contains(std::string(route))) return std::string(route);
    // The full route was looked up first, so a page id that itself begins with a locale segment is
    // still found.
    const std::string_view local = trim_slashes(strip_leading_locale(route), false);
    if (local.empty()) return home;
    if (pages.contains(std::string(local))) return std::string(local);
    if (!store.bundle().is_site) return std::nullopt;
    return site_route_target(store.bundle(), local);
}

}  // namespace site_reader
