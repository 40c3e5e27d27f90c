// In-app hrefs to routes: the query becomes the page's URL parameters; the storage app's own
// route words come before the site resolver.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "vop_engine/runtime/hox_paths.hpp"
#include "vop_engine/runtime/store.hpp"
#include "vop_engine/runtime/store_outside.hpp"
#include "vop_engine/runtime/unicode_text.hpp"

namespace runtime {

namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, which the decoder uses as
// its validity test.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Decodes one query or path piece, so "a%2Fb+c" becomes "a/b c". Callers must split on separators
// before decoding, or an escaped separator would split the text too.
std::string percent_decode_component(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            // Both digits must be present and valid; otherwise the percent sign is kept as text,
            // as in "50%" or "%4".
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() &&
                   hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    // UTF-8 is checked only after all the bytes are joined, because one character may span several
    // escapes: "%C3%A9" is a single "é", while a lone "%FF" becomes U+FFFD.
    return utf8_lossy(bytes);
}

}  // namespace runtime

namespace {

constexpr std::array<std::string_view, 7> kLocalePrefixes = {"en", "zh", "ja",   "vi",
                                                            "ko", "zh-TW", "zh-CN"};
constexpr std::string_view kLegacyRoot = "/space/tinkets/vaultrin-legacy/user";

// A decoded segment that can stand for one path part: not empty, not a dot name, no "..",
// no separator and no control character.
std::optional<std::string> valid_segment(std::string_view raw) {
    // The checks run on the decoded text, so "%2F" and "%2e%2e" are refused just like "/" and
    // "..". A name that merely contains two dots in a row, such as "a..b", is refused as well.
    std::string decoded = runtime::percent_decode_component(raw);
    if (decoded.empty() || decoded == "." || decoded.find("..") != std::string::npos ||
        decoded.find_first_of("/\\") != std::string::npos || runtime::has_control_char(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

// What the storage app's route words make of the path segments.
struct WordMatch {
    // None hands the href on to the site resolver, Reject ends the search with no route, and Page
    // names a page that the caller still has to find in the bundle.
    enum class Kind { None, Reject, Page } kind = Kind::None;
    std::string page;
    std::vector<std::pair<std::string, std::string>> params;
    std::optional<std::string> explorer;
};

WordMatch reject() { return {WordMatch::Kind::Reject, {}, {}, {}}; }
WordMatch page(std::string id, std::optional<std::string> explorer = std::nullopt) {
    return {WordMatch::Kind::Page, std::move(id), {}, std::move(explorer)};
}

// Decoded further segments joined under a root; a bad segment rejects the whole route.
std::optional<std::string> joined_under(std::string_view root,
                                        const std::vector<std::string_view>& segs,
                                        std::size_t from) {
    // With no segments left from `from` on, the result is the root itself; with an empty root,
    // "docs" and "a" give "/docs/a".
    std::string path(root);
    for (std::size_t i = from; i < segs.size(); ++i) {
        auto seg = valid_segment(segs[i]);
        if (!seg) return std::nullopt;
        path += '/';
        path += *seg;
    }
    return path;
}

// Needs at least one segment. The route words are compared undecoded; only the segments that
// become values go through valid_segment.
WordMatch match_route_words(const std::vector<std::string_view>& segs) {
    const std::string_view first = segs[0];
    if (segs.size() == 1) {
        if (first == "my") return page("my");
        if (first == "files" || first == "explorer") return page("files", "/");
        if (first == "legacy") return page("legacy", std::string(kLegacyRoot));
        if (first == "_space") return page("space");
        if (first == "ostrivel" || first == "_ostrivel-app") return page("ostrivel");
        if (first == "workbench" || first == "_ostrivel") return page("workbench");
        if (first == "published") return page("published");
        return {};
    }
    if (first == "my") {
        // Any other word after "my" is refused outright and does not reach the site resolver.
        if (segs[1] != "vaultrin-legacy") return reject();
        auto path = joined_under(kLegacyRoot, segs, 2);
        if (!path) return reject();
        return page("legacy", std::move(*path));
    }
    if (segs.size() == 2) {
        // An id still empty after these tests means the first word takes no space id, and matching
        // goes on below.
        std::string_view id;
        if (first == "spaces" || first == "_ostrivel-app") id = "ostrivel";
        if (first == "_space") id = "space";
        if (first == "_ostrivel") id = "workbench";
        if (!id.empty()) {
            auto space = valid_segment(segs[1]);
            if (!space || !runtime::is_valid_space_id(*space)) return reject();
            WordMatch m = page(std::string(id));
            m.params.emplace_back("spaceId", std::move(*space));
            return m;
        }
    }
    // At least two segments are left here, as "explorer" alone was answered above with the root
    // "/".
    if (first == "explorer") {
        auto path = joined_under("", segs, 1);
        if (!path) return reject();
        return page("files", std::move(*path));
    }
    if (first == "published" && segs.size() == 3) {
        auto did = valid_segment(segs[1]);
        auto slug = valid_segment(segs[2]);
        if (!did || !slug) return reject();
        WordMatch m = page("published");
        m.params.emplace_back("instanceDid", std::move(*did));
        m.params.emplace_back("slug", std::move(*slug));
        return m;
    }
    return {};
}

}  // namespace

std::optional<AppHrefRoute> VopRuntimeStore::resolve_app_href_route(std::string_view href) const {
    const std::string_view trimmed = runtime::trim_unicode_whitespace(href);
    // A bare fragment stays on the current page and "//host" names another site, so neither is an
    // in-app route.
    if (trimmed.empty() || trimmed.front() == '#' ||
        (trimmed.size() >= 2 && trimmed.starts_with("//"))) {
        return std::nullopt;
    }
    // The fragment is cut before the query is looked for, so a "?" after "#" starts no query.
    std::string_view rest = trimmed.substr(0, trimmed.find('#'));
    std::string_view path = rest;
    std::string_view query;
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        path = rest.substr(0, q);
        query = rest.substr(q + 1);
    }

    core::JsonObject params;
    // Each piece splits at its first "=", so "a=b=c" gives a the value "b=c". A key without "="
    // gets an empty value, and the last of repeated keys wins: "a=1&a=2" leaves "2".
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
        // A piece with no key, such as "=x" or the gap in "a=1&&b=2", adds nothing.
        if (!decoded_key.empty()) {
            params.insert_or_assign(std::move(decoded_key),
                                    core::JsonValue(runtime::percent_decode_component(value)));
        }
        // When the piece ran to the end, this steps past query.size() and ends the loop.
        start = end + 1;
    }

    const bool words_apply =
        bundle.app_name == "vaultrin" && (!daemon_session.has_value() || is_daemon_page);
    if (words_apply) {
        std::vector<std::string_view> segs;
        for (std::size_t start = 0; start <= path.size();) {
            std::size_t end = path.find('/', start);
            if (end == std::string_view::npos) end = path.size();
            // Empty parts are skipped, so "/explorer//docs/" gives just "explorer" and "docs".
            if (end > start) segs.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        if (!segs.empty()) {
            // At most one locale prefix is removed, and it must match in exact case:
            // "/zh/en/files" still starts with "en" afterwards.
            for (auto prefix : kLocalePrefixes) {
                if (segs.front() == prefix) {
                    segs.erase(segs.begin());
                    break;
                }
            }
        }
        // Reached by "/", by a lone locale such as "/en" and by a href that is only a query.
        if (segs.empty()) {
            return AppHrefRoute{bundle.manifest.default_page, std::move(params), std::nullopt};
        }
        WordMatch m = match_route_words(segs);
        if (m.kind == WordMatch::Kind::Reject) return std::nullopt;
        // A page without an explorer path has nothing to check.
        const bool safe_explorer = !m.explorer || runtime::is_safe_hox_path(*m.explorer);
        // If the page is not in the bundle or its explorer path is not accepted, the href falls
        // through to the site resolver, unlike a Reject.
        if (m.kind == WordMatch::Kind::Page && safe_explorer && bundle.pages.contains(m.page)) {
            AppHrefRoute route{std::move(m.page), params, std::move(m.explorer)};
            // Values taken from the path replace query parameters of the same name, so
            // "?spaceId=x" cannot override the space named in the path.
            for (auto& [key, value] : m.params) {
                route.params.insert_or_assign(std::move(key), core::JsonValue(std::move(value)));
            }
            return route;
        }
    }

    // The resolver gets the trimmed href with its query and fragment still attached; the parsed
    // parameters are added to its answer.
    auto target = runtime::resolve_site_or_app_nav_target(*this, trimmed);
    if (!target) return std::nullopt;
    return AppHrefRoute{std::move(*target), std::move(params), std::nullopt};
}

bool VopRuntimeStore::resolves_in_bundle_href(std::string_view href) const {
    return resolve_app_href_route(href).has_value();
}
