#pragma once

namespace ostrivel_studios {

// Adds the module's own texts to the renderers' text lookup.
void register_studio_texts();

}  // namespace ostrivel_studios
