#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

struct VopJsonNode;

// Pages that an app declares only by a configuration directory get a generated settings page;
// pages with an `explorer` object get their file-explorer nodes confined and restricted.
namespace runtime {

// The page id with every character that is not an ASCII letter or digit turned into one "-".
std::string settings_slug(std::string_view page_id);

// The page id split at "-" and "_", each word's first character upper-cased, joined by blanks;
// the page id itself when no word is left.
std::string default_settings_title(std::string_view page_id);

// The generated page as a written node: one "auto-surface" node showing `config_dir` through the
// settings shell.
core::JsonValue generated_settings_page_json(std::string_view page_id, std::string_view config_dir,
                                             const std::optional<std::string>& title);

VopJsonNode build_generated_settings_page(std::string_view page_id, std::string_view config_dir,
                                         const std::optional<std::string>& title);

}  // namespace runtime
