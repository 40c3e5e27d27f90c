/*
 * Keeps one row per app name and searches the rows in order; names must match exactly.
 */
#include "runtime/app_routes.hpp"

#include <algorithm>

namespace runtime {
namespace {

// The table is created on first use, so registering from another file's static initialiser works
// whatever order those run in.
std::vector<std::pair<std::string, RouteWords>>& route_word_rows() {
    static std::vector<std::pair<std::string, RouteWords>> rows;
    return rows;
}

}  // namespace

void register_app_route_words(std::string_view app_name, RouteWords words) {
    auto& rows = route_word_rows();
    auto it = std::ranges::find(rows, app_name, &std::pair<std::string, RouteWords>::first);
    if (it != rows.end())
        it->second = words;
    else
        rows.emplace_back(std::string(app_name), words);
}

RouteWords app_route_words(std::string_view app_name) {
    for (const auto& [name, words] : route_word_rows())
        if (name == app_name) return words;
    return nullptr;
}

}  // namespace runtime
