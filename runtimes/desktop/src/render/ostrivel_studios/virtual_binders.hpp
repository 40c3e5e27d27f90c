#pragma once

// The binders of the virtual binders studio (drawn by `render_virtual_binders_studio`, declared
// with the other life-story studios): custom binders the user adds, then the corpus's top cities,
// else one binder of the whole corpus.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct KelPhotoItem;

namespace ostrivel_studios {

struct VirtualBinder {
    std::string title;
    std::string count_line;
    std::string tagline;
    std::vector<std::string> cover_urls;  // at most three, as the photos hold them
    std::string city;                     // empty for custom and whole-corpus binders
};

// Most custom binders one node holds; a larger stored count reads as this.
inline constexpr std::uint64_t kMaxCustomBinders = 16;

// Every binder, in the order they are drawn: `custom_count` (at most 16) custom binders, the
// three cities with the most photos, and the whole-corpus binder only when nothing came before.
// Count lines and taglines are in `locale`'s language; titles stay English, as the story a binder
// opens is keyed on its title.
std::vector<VirtualBinder> build_virtual_binders(std::span<const KelPhotoItem> corpus,
                                                 std::uint64_t custom_count,
                                                 std::string_view locale = {});

}  // namespace ostrivel_studios
