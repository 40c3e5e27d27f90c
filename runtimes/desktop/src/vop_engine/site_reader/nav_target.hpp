#pragma once

// Which page an in-app href written for the web names: a page of the loaded bundle, found by a
// `page` query parameter, by its route with or without a leading locale segment, or the home
// page for "/" and a bare locale.

#include <optional>
#include <string>
#include <string_view>

class VopRuntimeStore;

namespace site_reader {

std::optional<std::string> resolve_site_or_app_nav_target(const VopRuntimeStore& store,
                                                          std::optional<std::string_view> href);

// The route without its first segment when that segment is a known locale ("en", "zh", "ja",
// "vi", "ko", "zh-TW", "zh-CN", exactly); only one segment is stripped.
std::string_view strip_leading_locale(std::string_view route);

}  // namespace site_reader
