#pragma once

// How the photo library names its date sections: the month a key names, the photo count and the
// places the section's photos were taken.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "render/renderer/node_variants.hpp"

namespace ostrivel_studios {

// The section's month as its title ("2024-03" as "March 2024", or "2024年3月" in Chinese; any
// other key in the UI language's words when it has them, else as it is) and "12 photos · Lisbon ·
// Porto" beside it.
renderer::SectionHeading library_section_heading(std::string_view key, std::size_t count,
                                                 std::span<const std::string_view> places,
                                                 std::string_view locale);

}  // namespace ostrivel_studios
