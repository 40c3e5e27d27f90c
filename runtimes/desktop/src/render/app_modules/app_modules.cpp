/*
 * Joins every renderer family and app module listed here to the program with one call, so a new
 * one is added by including its header and calling its register function in this list.
 */
#include "render/app_modules/app_modules.hpp"

#include "render/gallery_primitives/gallery.hpp"
#include "render/ostrivel_studios/photo_story.hpp"
#include "render/renderer/builtin_renderers.hpp"
#include "render/chat/chat.hpp"
#include "render/chrome/chrome.hpp"
#include "render/widgets/view_widgets.hpp"
#include "render/explorer/explorer.hpp"
#include "render/window_manager/window_manager.hpp"
#include "storage_app/storage_app_routes.hpp"
#include "render/spatial_astral/spatial_renderers.hpp"
#include "render/voice_ui/voice_renderers.hpp"

namespace app_modules {

void register_all_renderers() {
    // The generic renderers come first, the families from the same namespace next, and the modules
    // with their own namespaces last.
    renderer::register_builtin_renderers();
    renderer::register_explorer_renderers();
    renderer::register_window_manager_renderers();
    renderer::register_chat_renderers();
    renderer::register_chrome_renderers();
    renderer::register_view_widgets();
    voice_ui::register_voice_renderers();
    spatial_astral::register_spatial_renderers();
    gallery_primitives::register_gallery_primitives();
    ostrivel_studios::register_photo_studios();
    storage_app::register_storage_app_routes();
}

}  // namespace app_modules
