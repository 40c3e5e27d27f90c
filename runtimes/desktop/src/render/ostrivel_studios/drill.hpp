#pragma once

// Drill-down from a studio into the photo library: the step that switches the workspace shell the
// studio lies in to its library view filtered by one value, and the filter every view of that
// library applies.

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/vop_event.hpp"
#include "core/vop_node.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "runtime/prop_reader.hpp"

struct HoxEntry;

namespace ostrivel_studios {

// The steps write the state of the shell `shell`, the one the studio drawing them lies in
// (renderer::enclosing_shell_id); no steps for an empty shell, so a click then does nothing.

// One step that writes `state`'s members, in their order, into the shell's state; no steps when
// the step cannot be read.
std::vector<VopEventStep> make_shell_state_steps(std::string_view shell, core::JsonObject state);

// One step that opens the editorial story over the shell with its title, subtitle and city (an
// empty city: every photo); the story's safe-share and palette keys keep their values.
std::vector<VopEventStep> make_story_open_steps(std::string_view shell, std::string_view title,
                                                std::string_view subtitle, std::string_view city);

// One step: the shell shows "library", its search is cleared and the drill keys hold the
// arguments as given (coordinates with five decimals, or empty).
std::vector<VopEventStep> make_drill_steps(std::string_view shell, std::string_view origin,
                                           std::string_view label, std::string_view title,
                                           std::string_view subtitle, std::string_view kind,
                                           std::string_view value, std::optional<double> lat,
                                           std::optional<double> lng);

// The entries a shell's target list shows under the state's search, media, GPS and drill keys,
// reversed for "oldest"; any other list's entries unchanged. Entries that hold no photo record
// always stay. The media, GPS and search filters read each photo's brief from `brief_of` (null
// for an entry with no photo record) when a caller keeps the briefs, else from the entry.
using PhotoBriefOf = std::function<const KelPhotoItem::Brief*(const HoxEntry&)>;
std::vector<const HoxEntry*> filter_and_sort_ostrivel_entries(
    std::span<const HoxEntry* const> entries, const runtime::PropReader& list,
    const core::JsonObject& state, const PhotoBriefOf& brief_of = {});

}  // namespace ostrivel_studios
