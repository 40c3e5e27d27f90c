#include "app/main/page_window/settled_release.hpp"

#include "core/system_library.hpp"
#include "render/markdown/mermaid.hpp"
#include "ui/element.hpp"
#include "ui/executor.hpp"
#include "ui/paint/paint.hpp"
#include "ui/svg/svg_raster.hpp"
#include "ui/text/font_files.hpp"
#include "ui/text/text.hpp"
#include "ui/web_engine.hpp"
#include "runtime/resident_memory.hpp"

namespace page_window {

void SettledRelease::building() {
    core::forget_library_calls();
}

void SettledRelease::built() {
    ui::note_window_libraries();
    last_build_at_ = ui::Executor::current().now();
    if (pending_) return;
    pending_ = true;
    release_after(kSettledAfter);
}

void SettledRelease::release_after(std::chrono::milliseconds delay) {
    ui::Executor::current().after(&window_, delay, [this] {
        const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(
            ui::Executor::current().now() - last_build_at_);
        if (quiet < kSettledAfter) return release_after(kSettledAfter - quiet);
        pending_ = false;
        ui::drop_kept_fills();
        ui::drop_unasked_paths();
        ui::drop_undrawn_shadows();
        ui::drop_unasked_layouts();
        ui::drop_kept_children();
        ui::shared_text_measurer().keep_page_only(ui::QtTextMeasurer::kKeptPastPageBytes);
        const std::optional<std::size_t> idle_engine = ui::idle_web_engine_libraries();
        ui::Executor::current().background([idle_engine] {
            ui::svg_data_cache().pack_unheld();
            markdown::mermaid_cache().pack_unheld();
            core::give_back_uncalled_library_code();
            ui::let_go_of_font_file_pages();
            runtime::return_free_memory();
            // The engine cannot be shut down and started again in one process, so with no view
            // left its libraries stay mapped; their code and constant pages (about 130 MB with
            // the GL driver's) go instead, and come back from the page cache with the next view.
            if (idle_engine) core::let_go_of_libraries_loaded_after(*idle_engine);
        });
    });
}

}  // namespace page_window
