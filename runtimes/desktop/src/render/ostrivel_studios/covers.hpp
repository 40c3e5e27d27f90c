#pragma once

// The cover photos of one collection entry of a photo library list (a country, city, place,
// camera or storage volume): up to three thumbnails of the space's cached photos that belong to
// it, good photos first.

#include <string>
#include <vector>

#include "core/vop_node.hpp"
#include "runtime/page_view.hpp"

struct HoxEntry;

namespace ostrivel_studios {

// The list's `coverCorpus` object as the page shows it, or null.
const core::JsonObject* cover_corpus_of(const VopJsonNode& list, runtime::PageView store);

// The cover URLs (trimmed thumbnails, at most three) of the entry, by the list's `matchField`.
std::vector<std::string> collection_entry_cover_urls(const VopJsonNode& list, const HoxEntry& entry,
                                                     runtime::PageView store);

}  // namespace ostrivel_studios
