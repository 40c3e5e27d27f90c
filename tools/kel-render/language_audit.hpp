#pragma once

// A page drawn in another language than English checked for English left in it: no drawn text
// and no name of a control is one of the app's own English texts that its table for that
// language translates (or lacks), nor one of the renderers' own English texts. Names, places,
// numbers and file names come from data and are not the app's texts, so they pass: every text of
// the listings the page is drawn over counts as data.

#include <set>
#include <string>
#include <string_view>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "runtime/app_bundle.hpp"

namespace kel_render {

// Reports each English text found on standard error ("kel-render: language: ...") and returns
// how many.
int audit_language(const ui::Element& root, const VopAppBundle& bundle, std::string_view locale,
                   const std::set<std::string, std::less<>>& data);

// The texts of a JSON value: its strings, and those of its arrays and members, added to `out`.
void collect_data_texts(const core::JsonValue& value, std::set<std::string, std::less<>>& out);

}  // namespace kel_render
