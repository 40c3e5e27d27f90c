#pragma once

#include "core/ui_text.hpp"

namespace ostrivel_studios {

// Adds the module's section of the text catalogues ([ostrivel_studios]) to the renderers' text
// lookup.
void register_studio_texts();

// The module's section alone, for the studio's lines written around data ("{0} frames"), which
// are read the same whether or not the module has registered.
const core::UiTexts& studio_texts();

}  // namespace ostrivel_studios
