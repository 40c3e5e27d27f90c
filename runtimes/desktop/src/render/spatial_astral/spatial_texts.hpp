#pragma once

namespace spatial_astral {

// Adds the module's section of the text catalogues ([spatial_astral]) to the renderers' text
// lookup.
void register_spatial_texts();

}  // namespace spatial_astral
