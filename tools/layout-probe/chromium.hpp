#pragma once

// Headless Chromium as the layout oracle: a page is loaded once, its script measures and writes
// what it found into the page, and the page's DOM is read back.

#include <QString>
#include <expected>
#include <string>

#include "ui/geometry.hpp"

namespace probe {

// Loads `html` in a window of `window` size (one browser start) and returns the DOM as the page's
// scripts left it.
std::expected<std::string, std::string> chromium_dump_dom(const QString& chromium,
                                                          const std::string& html,
                                                          ui::Size window);

// The text of <pre id="{id}"> in a dumped DOM, unescaped; an error when the page printed none.
std::expected<std::string, std::string> printed_block(const std::string& dom, std::string_view id);

}  // namespace probe
