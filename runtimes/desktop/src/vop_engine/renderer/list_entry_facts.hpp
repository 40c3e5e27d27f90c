#pragma once

// What the explorer's filters and photo sections read of each entry of a listing, read once
// while the store's listings stay as they are rather than on every frame: a filter chosen over
// a library of thousands of photos then tests a few flags per photo instead of looking keys up
// in each photo's record.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vop_engine/ostrivel_studios/photo_corpus.hpp"

class VopRuntimeStore;
struct HoxEntry;

namespace renderer {

struct HoxListContext;

// Which facts a list reads beyond the hidden flag; the others stay at their defaults, so a plain
// folder of thousands reads no photo records.
struct FactsNeeds {
    std::optional<std::string_view> group_field;  // the group value and the place
    bool directory = false;
    bool media = false;
    bool photo = false;

    bool operator==(const FactsNeeds&) const = default;
};

struct EntryFacts {
    bool hidden = false;  // its title begins with "."
    bool directory = false;
    bool media = false;                        // a picture or a video
    std::optional<KelPhotoItem::Brief> photo;  // none without a `content` record
    // The value of the list's group field: its record's non-empty text, else the field
    // resolved; empty without a group field.
    std::string_view group;
    std::string_view place;  // the trimmed place label, else city; empty when neither says
};

// One entry's facts read from its records; a group value found outside them is kept in
// `resolved`, which the facts then refer to.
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
    bool directory_, media_, photo_;
    std::vector<EntryFacts> facts_;
    // The group values that came from outside the entries' records.
    std::deque<std::string> resolved_;
};

// The facts of the listing the store caches under `key`, kept in the store until any of its
// listings changes. Null when nothing is cached under `key`.
std::shared_ptr<const ListEntryFacts> list_entry_facts(const VopRuntimeStore& store,
                                                       const std::string& key,
                                                       const FactsNeeds& needs);

// What the list of `c` reads of its entries.
FactsNeeds facts_needs(const HoxListContext& c);

}  // namespace renderer
