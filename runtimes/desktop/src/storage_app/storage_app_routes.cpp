/*
 * Turns the words of a route into a page of the storage app, with an explorer path or parameters
 * where the page needs them. Single words are matched first, then longer routes by their first
 * word. Text taken from further segments into a path or parameter goes through one shared segment
 * check, and a failure there rejects the whole route. The matcher takes part in routing only after
 * the registration function at the end has run.
 */
#include "storage_app/storage_app_routes.hpp"

#include <optional>
#include <string>

#include "runtime/hox_paths.hpp"
#include "runtime/store.hpp"
#include "runtime/unicode_text.hpp"

namespace storage_app {
namespace {

using runtime::RouteWordMatch;

// Start of the path for the "legacy" page; segments are appended with a slash, so it has none at
// its end.
constexpr std::string_view kLegacyRoot = "/space/tinkets/vaultrin-legacy/user";

// A decoded segment that can stand for one path part: not empty, not a dot name, no "..",
// no separator and no control character.
std::optional<std::string> valid_segment(std::string_view raw) {
    // Decoding comes before the tests so that escaped characters are judged too: "%2F" becomes a
    // slash and is refused. The ".." test looks anywhere in the text, so "a..b" is refused as
    // well.
    std::string decoded = runtime::percent_decode_component(raw);
    if (decoded.empty() || decoded == "." || decoded.find("..") != std::string::npos ||
        decoded.find_first_of("/\\") != std::string::npos || runtime::has_control_char(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

RouteWordMatch reject() {
    return {RouteWordMatch::Kind::Reject, {}, {}, {}};
}
RouteWordMatch page(std::string id, std::optional<std::string> explorer = std::nullopt) {
    return {RouteWordMatch::Kind::Page, std::move(id), {}, std::move(explorer)};
}

// Decoded further segments joined under a root; a bad segment rejects the whole route.
std::optional<std::string> joined_under(std::string_view root,
                                        std::span<const std::string_view> segs, std::size_t from) {
    // With no segments left, the root comes back unchanged. An empty root with the segments "a"
    // and "b" gives "/a/b".
    std::string path(root);
    for (std::size_t i = from; i < segs.size(); ++i) {
        auto seg = valid_segment(segs[i]);
        if (!seg) return std::nullopt;
        path += '/';
        path += *seg;
    }
    return path;
}

}  // namespace

// Reads the first word unchecked, so `segs` must hold at least one.
RouteWordMatch storage_app_route_words(std::span<const std::string_view> segs) {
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
    // "my/vaultrin-legacy" alone opens the legacy root, and "my/vaultrin-legacy/docs" opens "docs"
    // below it.
    if (first == "my") {
        if (segs[1] != "vaultrin-legacy") return reject();
        auto path = joined_under(kLegacyRoot, segs, 2);
        if (!path) return reject();
        return page("legacy", std::move(*path));
    }
    if (segs.size() == 2) {
        // An id left empty means the first word takes no space, and the route goes on to the tests
        // below; "explorer/a" passes through this way.
        std::string_view id;
        if (first == "spaces" || first == "_ostrivel-app") id = "ostrivel";
        if (first == "_space") id = "space";
        if (first == "_ostrivel") id = "workbench";
        if (!id.empty()) {
            auto space = valid_segment(segs[1]);
            // The id check runs on the decoded text, the same text that is stored as the
            // parameter.
            if (!space || !runtime::is_valid_space_id(*space)) return reject();
            RouteWordMatch m = page(std::string(id));
            m.params.emplace_back("spaceId", std::move(*space));
            return m;
        }
    }
    if (first == "explorer") {
        // Single words were handled above, so at least one segment follows and the path is never
        // empty.
        auto path = joined_under("", segs, 1);
        if (!path) return reject();
        return page("files", std::move(*path));
    }
    // Needs exactly three words; "published" with one further word or more than two falls through
    // to the default match.
    if (first == "published" && segs.size() == 3) {
        auto did = valid_segment(segs[1]);
        auto slug = valid_segment(segs[2]);
        if (!did || !slug) return reject();
        RouteWordMatch m = page("published");
        m.params.emplace_back("instanceDid", std::move(*did));
        m.params.emplace_back("slug", std::move(*slug));
        return m;
    }
    return {};
}

void register_storage_app_routes() {
    runtime::register_app_route_words("vaultrin", storage_app_route_words);
}

}  // namespace storage_app
