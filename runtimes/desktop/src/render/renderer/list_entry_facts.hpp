#pragma once

// What the explorer's filters and photo sections read of each entry of a listing, read once
// while the store's listings stay as they are rather than on every frame: a filter chosen over
// a library of thousands of photos then tests a few flags per photo instead of looking keys up
// in each photo's record.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/page_view.hpp"

struct HoxEntry;

namespace renderer {

struct HoxListContext;

// What an app's filter of a list reads of an entry that holds the app's record, filled by the
// app (NodeVariant::entry_brief) and kept with the other facts.
struct EntryBrief {
    bool video = false;       // the media kind, lower-cased, holds "video"
    bool screenshot = false;  // the media kind, lower-cased, holds "screenshot"
    bool located = false;     // `lat` and `lng` would be present
    // The file name, place label, city, country, venue, camera, lens and date, joined by
    // spaces and lower-cased: a search matches an entry whose text holds it.
    std::string search_text;
};
// An entry's brief as a caller keeps it; null for an entry without one.
using EntryBriefOf = std::function<const EntryBrief*(const HoxEntry&)>;

// Which facts a list reads beyond the hidden flag; the others stay at their defaults, so a plain
// folder of thousands reads no photo records.
struct FactsNeeds {
    std::optional<std::string_view> group_field;  // the group value and the place
    bool directory = false;
    bool media = false;
    bool brief = false;  // read only when an app registered a reader

    bool operator==(const FactsNeeds&) const = default;
};

struct EntryFacts {
    bool hidden = false;  // its title begins with "."
    bool directory = false;
    bool media = false;               // a picture or a video
    std::optional<EntryBrief> brief;  // none without the app's record
    // The value of the list's group field: its record's non-empty text, else the field
    // resolved; empty without a group field.
    std::string_view group;
    std::string_view place;  // the trimmed place label, else city; empty when neither says
};

// One entry's facts read from its records (all but the brief, which the app reads); a group value
// found outside them is kept in `resolved`, which the facts then refer to.
EntryFacts read_entry_facts(const HoxEntry& entry, const FactsNeeds& needs,
                            std::deque<std::string>& resolved);

// The facts of every entry of one listing, in its order.
class ListEntryFacts {
public:
    ListEntryFacts(const std::vector<HoxEntry>& listing, std::uint64_t generation,
                   const FactsNeeds& needs);

    // The facts of an entry of the listing; null for an entry from anywhere else.
    const EntryFacts* find(const HoxEntry& entry) const;
    // Whether these are the facts `needs` asks for of `listing` as it stands at `generation`.
    bool describe(const std::vector<HoxEntry>& listing, std::uint64_t generation,
                  const FactsNeeds& needs) const;
    std::uint64_t generation() const { return generation_; }

private:
    const HoxEntry* first_;
    std::size_t size_;
    std::uint64_t generation_;
    std::optional<std::string> group_field_;
    bool directory_, media_, brief_;
    std::vector<EntryFacts> facts_;
    // The group values that came from outside the entries' records.
    std::deque<std::string> resolved_;
};

// The facts of the listing the store caches under `key`, kept in the store until any of its
// listings changes. Null when nothing is cached under `key`.
std::shared_ptr<const ListEntryFacts> list_entry_facts(runtime::PageView store,
                                                       const std::string& key,
                                                       const FactsNeeds& needs);

// What the list of `c` reads of its entries.
FactsNeeds facts_needs(const HoxListContext& c);

}  // namespace renderer
