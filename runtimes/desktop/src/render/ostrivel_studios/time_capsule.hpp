#pragma once

// The memories a photo corpus holds: the busiest day of the year, the busiest month, the most
// revisited place and the date most cameras were out, each as one drillable card.

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct KelPhotoItem;

namespace ostrivel_studios {

struct TimeCapsuleCard {
    std::string tag;
    std::string title;                    // also the drill title
    std::string detail;                   // also the drill subtitle
    std::vector<std::string> thumb_urls;  // at most two, in display order
    std::string drill_kind;               // "date", "monthOfYear" or "place"
    std::string drill_value;
};

// The cards in their fixed order (anniversary, seasonal, then and now, multi-gear); a card whose
// grouping is empty is left out. Tags and lines are in `locale`'s language; places and dates
// stay as the photos give them.
std::vector<TimeCapsuleCard> build_time_capsule_cards(std::span<const KelPhotoItem> photos,
                                                      std::string_view locale = {});

}  // namespace ostrivel_studios
