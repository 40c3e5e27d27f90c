/*
 * Moves the given field straight back to the caller; the other arguments have no effect.
 */
#include "vop_engine/voice_ui/voice_field_shell.hpp"

namespace voice_ui {

ui::Element render_voice_field_shell(const VopJsonNode&, const VopRuntimeStore&, const VopTheme&,
                                     ui::Element field, bool, const renderer::UiCx&) {
    return field;
}

}  // namespace voice_ui
