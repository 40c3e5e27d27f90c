#include "vop_engine/gallery_primitives/world_stage.hpp"

#include "vop_engine/renderer/node_dispatch.hpp"

namespace gallery_primitives {

ui::Element render_world_stage(const VopJsonNode&, const VopRuntimeStore&, VopTheme,
                               const core::JsonObject&, const core::JsonObject&,
                               const renderer::UiCx&) {
    return renderer::empty_element();
}

}  // namespace gallery_primitives
