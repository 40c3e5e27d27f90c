#pragma once

namespace ostrivel_studios {

// Adds the module's section of the text catalogues ([ostrivel_studios]) to the renderers' text
// lookup.
void register_studio_texts();

}  // namespace ostrivel_studios
