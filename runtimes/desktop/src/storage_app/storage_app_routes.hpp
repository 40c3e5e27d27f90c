#pragma once

// The storage app's route words: "/files" and "/explorer/…" (its explorer at a path),
// "/legacy" and "/my/vaultrin-legacy/…", "/spaces/<id>", "/_space", "/_ostrivel", "/published/…".

#include <span>
#include <string_view>

#include "runtime/app_routes.hpp"

namespace storage_app {

// What the words make of a path's segments (at least one, its locale prefix dropped).
runtime::RouteWordMatch storage_app_route_words(std::span<const std::string_view> segments);

// Registers the words under the storage app's name.
void register_storage_app_routes();

}  // namespace storage_app
