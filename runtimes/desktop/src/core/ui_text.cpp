#include "core/ui_text.hpp"

#include <algorithm>

namespace core {
namespace {

struct ChineseSection {
    std::string_view name;
    std::vector<UiTextPair> table;
};

// The rows point into the embedded catalogue, which lives as long as the program.
const std::vector<ChineseSection>& chinese_sections() {
    static const std::vector<ChineseSection> sections = [] {
        std::vector<ChineseSection> out;
        for (const auto& section : read_ui_text_catalogue(kUiTextsZh).sections) {
            ChineseSection read{section.name, {}};
            read.table.reserve(section.rows.size());
            for (const auto& row : section.rows) read.table.push_back({row.key, row.text});
            std::ranges::stable_sort(read.table, {}, &UiTextPair::english);
            out.push_back(std::move(read));
        }
        return out;
    }();
    return sections;
}

}  // namespace

UiTextCatalogue read_ui_text_catalogue(std::string_view text) {
    UiTextCatalogue catalogue;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.starts_with('#')) continue;
        if (line.size() > 2 && line.front() == '[' && line.back() == ']' &&
            line.find('\t') == std::string_view::npos) {
            catalogue.sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        // A key or a text may begin or end with a space ("({0} photos)" follows a name), so
        // nothing is trimmed.
        const auto tab = line.find('\t');
        if (catalogue.sections.empty() || tab == std::string_view::npos || tab == 0 ||
            line.find('\t', tab + 1) != std::string_view::npos) {
            catalogue.wrong.push_back(line);
            continue;
        }
        catalogue.sections.back().rows.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return catalogue;
}

std::span<const UiTextPair> ui_text_section(std::string_view name) {
    for (const auto& section : chinese_sections())
        if (section.name == name) return section.table;
    return {};
}

const UiTextPair* find_ui_text(std::span<const UiTextPair> table, std::string_view english) {
    const auto it = std::ranges::lower_bound(table, english, {}, &UiTextPair::english);
    return it != table.end() && it->english == english ? &*it : nullptr;
}

std::string_view ui_text_in(std::span<const UiTextPair> table, std::string_view english,
                            Language language) {
    if (language != Language::zh) return english;
    const UiTextPair* pair = find_ui_text(table, english);
    return pair != nullptr ? pair->chinese : english;
}

}  // namespace core
