#pragma once

namespace spatial_astral {

// Registers the globe and map renderers with the node dispatch, the map's island hook with the
// runtime store and the views' texts.
void register_spatial_renderers();

}  // namespace spatial_astral
