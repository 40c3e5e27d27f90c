#pragma once

#include <string>
#include <string_view>

#include "ui/surface/testing.hpp"

namespace page_window_tests {

// The first text drawn in the element or below it, depth first.
inline std::string first_drawn_text(const ui::Element& e) {
    if (e.has_text()) return e.text();
    for (const auto& c : e.children)
        if (auto text = first_drawn_text(c); !text.empty()) return text;
    return {};
}

// The names an explorer list shows, in order and comma-separated, as the window last drew them.
inline std::string drawn_row_names(const ui::Element& root, std::string_view list) {
    std::string names;
    for (int i = 0;; ++i) {
        auto row = ui::find(root, "hox-row-" + std::string(list) + "-" + std::to_string(i));
        if (!row) break;
        if (!names.empty()) names += ",";
        names += first_drawn_text(*row->element);
    }
    return names;
}

}  // namespace page_window_tests
