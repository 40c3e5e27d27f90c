#pragma once

// An app's own route words: what the path segments of an in-app href name in that app (a page,
// its URL parameters, an explorer path), registered by app name at start-up, so the store's
// route resolver names no app. An app without words has its hrefs resolved as page ids.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runtime {

struct RouteWordMatch {
    // None: the words say nothing and the page ids decide; Reject: no route at all.
    enum class Kind { None, Reject, Page } kind = Kind::None;
    std::string page;
    std::vector<std::pair<std::string, std::string>> params;
    std::optional<std::string> explorer;
};

// Reads the segments of a path (at least one, its locale prefix dropped).
using RouteWords = RouteWordMatch (*)(std::span<const std::string_view> segments);

// Registers the words of the app named `app_name`; a later registration replaces them. Called
// at start-up, before any page resolves an href.
void register_app_route_words(std::string_view app_name, RouteWords words);

// The words of the app, or null.
RouteWords app_route_words(std::string_view app_name);

}  // namespace runtime
