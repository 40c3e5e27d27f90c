/*
 * Keeps the registered tints in one process-wide vector that registration writes and both lookups
 * read. Registration has to come first: adding a name can move the storage, which invalidates
 * spans and pointers returned before it.
 */
#include "render/renderer/app_tints.hpp"

#include <algorithm>
#include <vector>

namespace renderer {
namespace {

std::vector<AppTint>& registered_tints() {
    static std::vector<AppTint> tints;
    return tints;
}

}  // namespace

void register_app_tint(AppTint tint) {
    auto& tints = registered_tints();
    if (auto it = std::ranges::find(tints, tint.name, &AppTint::name); it != tints.end())
        *it = std::move(tint);
    else
        tints.push_back(std::move(tint));
}

std::span<const AppTint> app_tints() {
    return registered_tints();
}

const AppTint* find_app_tint(std::string_view name) {
    const auto& tints = registered_tints();
    auto it = std::ranges::find(tints, name, &AppTint::name);
    return it != tints.end() ? &*it : nullptr;
}

}  // namespace renderer
