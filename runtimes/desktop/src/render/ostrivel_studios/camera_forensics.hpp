#pragma once

// The camera-forensics studio of a `map` node: the space's photos grouped by camera body, the
// four bodies with most photos as cards that drill into the library filtered to that camera.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ui/element.hpp"
#include "core/vop_node.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

struct KelPhotoItem;

namespace ostrivel_studios {

struct CameraGroup {
    std::string model;
    std::string lens;                     // the first photo's lens summary, possibly empty
    std::vector<std::string> thumbnails;  // the first three non-empty thumbnail URLs
    std::uint64_t count = 0;
};

// The bodies of the photos that name a camera model (exact text), largest count first; equal
// counts in byte order of the model.
std::vector<CameraGroup> group_camera_bodies(std::span<const KelPhotoItem> photos);

// An empty element when no photo names a camera.
ui::Element render_camera_forensics_studio(const VopJsonNode& node, runtime::PageView store,
                                           VopTheme theme, const renderer::UiCx& cx);

}  // namespace ostrivel_studios
