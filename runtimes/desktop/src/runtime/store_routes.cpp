// In-app hrefs to routes: the query becomes the page's URL parameters; the app's own route words,
// when it registered any, come before the site resolver.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app_routes.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/store.hpp"
#include "runtime/store_outside.hpp"
#include "runtime/unicode_text.hpp"

namespace runtime {

namespace {

// Returns 0 to 15, or -1 for a character that is no hex digit; the caller tests for that before it
// combines two digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Turns "a%20b+c" into "a b c". A percent sign without two hex digits after it, as in "100%" or
// "%zz", is kept as plain text rather than rejected.
std::string percent_decode_component(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() &&
                   hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // The first digit counts sixteen: "%41" gives 4 * 16 + 1 = 65, the letter A. The index
            // then skips both digits.
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    // Text is decoded only once all bytes are collected, because one character can span several
    // escapes, as "%C3%A9" does.
    return utf8_lossy(bytes);
}

}  // namespace runtime

namespace {

constexpr std::array<std::string_view, 7> kLocalePrefixes = {"en", "zh",    "ja",   "vi",
                                                             "ko", "zh-TW", "zh-CN"};

}  // namespace

// Splits the href into path and query, offers the path to the app's route words and otherwise asks
// the site resolver. An empty result means that the href is not a page of this app.
std::optional<AppHrefRoute> VopRuntimeStore::resolve_app_href_route(std::string_view href) const {
    const std::string_view trimmed = runtime::trim_unicode_whitespace(href);
    if (trimmed.empty() || trimmed.front() == '#' ||
        (trimmed.size() >= 2 && trimmed.starts_with("//"))) {
        return std::nullopt;
    }
    // The fragment is cut off before the query is looked for, so in "/a#x?b=1" the question mark
    // does not start a query.
    std::string_view rest = trimmed.substr(0, trimmed.find('#'));
    std::string_view path = rest;
    std::string_view query;
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        path = rest.substr(0, q);
        query = rest.substr(q + 1);
    }

    core::JsonObject params;
    // Pieces with an empty key are skipped and a later duplicate replaces the earlier one:
    // "a=1&&b&a=2" gives a = "2" and b = "". Stepping past the last piece puts start beyond the
    // size, which ends the loop.
    for (std::size_t start = 0; start <= query.size() && !query.empty();) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view piece = query.substr(start, end - start);
        std::string_view key = piece;
        std::string_view value;
        if (auto eq = piece.find('='); eq != std::string_view::npos) {
            key = piece.substr(0, eq);
            value = piece.substr(eq + 1);
        }
        std::string decoded_key = runtime::percent_decode_component(key);
        if (!decoded_key.empty()) {
            params.insert_or_assign(std::move(decoded_key),
                                    core::JsonValue(runtime::percent_decode_component(value)));
        }
        start = end + 1;
    }

    const runtime::RouteWords words = runtime::app_route_words(bundle_.app_name);
    // A store that holds a daemon session without being a daemon page skips the route words and
    // goes straight to the site resolver.
    if (words && (!page_session_.daemon_session().has_value() || page_session_.is_daemon_page())) {
        std::vector<std::string_view> segs;
        for (std::size_t start = 0; start <= path.size();) {
            std::size_t end = path.find('/', start);
            if (end == std::string_view::npos) end = path.size();
            if (end > start) segs.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        // At most one locale prefix is removed and the match is exact, so "/en/ja/x" still has
        // "ja" and "x" to route. A bare "/en" leaves nothing and opens the default page.
        if (!segs.empty()) {
            for (auto prefix : kLocalePrefixes) {
                if (segs.front() == prefix) {
                    segs.erase(segs.begin());
                    break;
                }
            }
        }
        if (segs.empty()) {
            return AppHrefRoute{bundle_.manifest.default_page, std::move(params), std::nullopt};
        }
        // A rejection is final. A page that the bundle lacks, or one with an unsafe explorer path,
        // falls through to the site resolver instead.
        runtime::RouteWordMatch m = words(segs);
        if (m.kind == runtime::RouteWordMatch::Kind::Reject) return std::nullopt;
        const bool safe_explorer = !m.explorer || runtime::is_safe_hox_path(*m.explorer);
        if (m.kind == runtime::RouteWordMatch::Kind::Page && safe_explorer &&
            bundle_.pages.contains(m.page)) {
            AppHrefRoute route{std::move(m.page), params, std::move(m.explorer)};
            // Parameters taken from the path are written over query parameters of the same name.
            for (auto& [key, value] : m.params) {
                route.params.insert_or_assign(std::move(key), core::JsonValue(std::move(value)));
            }
            return route;
        }
    }

    auto target = runtime::resolve_site_or_app_nav_target(*this, trimmed);
    if (!target) return std::nullopt;
    return AppHrefRoute{std::move(*target), std::move(params), std::nullopt};
}

bool VopRuntimeStore::resolves_in_bundle_href(std::string_view href) const {
    return resolve_app_href_route(href).has_value();
}
