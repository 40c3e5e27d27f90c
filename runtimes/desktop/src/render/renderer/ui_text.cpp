/*
 * Keeps one process-wide list of text tables and answers a lookup from the generic table first,
 * then from the registered ones in the order they were added, so the first match wins.
 */
#include "render/renderer/ui_text.hpp"

#include <algorithm>

#include "core/language.hpp"

namespace renderer {
namespace {

// Built on first use, so a registration that runs during static initialisation still finds the
// list ready.
std::vector<std::span<const UiTextPair>>& registered_tables() {
    static std::vector<std::span<const UiTextPair>> tables;
    return tables;
}

std::span<const UiTextPair> generic_texts() {
    static const std::span<const UiTextPair> table = ui_text_section("renderer");
    return table;
}

}  // namespace

void register_ui_texts(std::span<const UiTextPair> table) {
    auto& tables = registered_tables();
    // Tables are compared by address, not content: equal texts stored elsewhere count as another
    // table.
    if (std::ranges::none_of(tables, [&](auto t) { return t.data() == table.data(); }))
        tables.push_back(table);
}

std::string_view ui_text(std::string_view english, std::string_view locale) {
    if (core::language_of(locale) != core::Language::zh) return english;
    if (const auto* pair = core::find_ui_text(generic_texts(), english)) return pair->chinese;
    for (const auto table : registered_tables())
        if (const auto* pair = core::find_ui_text(table, english)) return pair->chinese;
    return english;
}

std::vector<std::span<const UiTextPair>> ui_text_tables() {
    std::vector<std::span<const UiTextPair>> tables{generic_texts()};
    std::ranges::copy(registered_tables(), std::back_inserter(tables));
    return tables;
}

}  // namespace renderer
