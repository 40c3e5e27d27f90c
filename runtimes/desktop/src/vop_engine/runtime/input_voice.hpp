#pragma once

// Whether a text field takes voice input, decided from its props alone. Shared by the input
// renderer and the store's voice queries, so it sits low; it keeps the voice module's namespace.

#include "vop_engine/core/json.hpp"

namespace voice {

// True when `voice` asks for it (true, an object, "server" or "browser"), the field is enabled
// and editable, its `format` is not "json", and its kind (the first present of `type`,
// `inputType`, `kind`) is a text kind; a field that names no kind counts as text.
bool input_voice_enabled(const core::JsonObject& props);

}  // namespace voice
