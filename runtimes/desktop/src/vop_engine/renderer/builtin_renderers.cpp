#include "vop_engine/renderer/builtin_renderers.hpp"

#include "vop_engine/renderer/action.hpp"
#include "vop_engine/renderer/node_dispatch.hpp"
#include "vop_engine/runtime/store_outside.hpp"
#include "vop_engine/site_reader/nav_target.hpp"

namespace renderer {

void register_builtin_renderers() {
    register_node_renderer("action", render_action);
    auto& links = runtime::outside_links();
    links.site_nav_target = [](const VopRuntimeStore& store, std::string_view target) {
        return site_reader::resolve_site_or_app_nav_target(store, target);
    };
}

}  // namespace renderer
