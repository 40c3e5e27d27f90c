#pragma once

// Which page an in-app href written for the web names: a page of the loaded bundle, found by a
// `page` query parameter, by its route with or without a leading locale segment, or the home
// page for "/" and a bare locale; in a site bundle also a route whose markdown content exists
// (a reader page is built for it on navigation), found directly, under a section or as the
// nearest enclosing route.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/site_media.hpp"
#include "runtime/page_view.hpp"

namespace site_reader {

std::optional<std::string> resolve_site_or_app_nav_target(runtime::PageView store,
                                                          std::optional<std::string_view> href);

}  // namespace site_reader
