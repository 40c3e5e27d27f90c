#pragma once

namespace spatial_astral {

// Adds the module's own texts to the renderers' text lookup.
void register_spatial_texts();

}  // namespace spatial_astral
