// Media images and acquire-from entries of the page shown: each kind in one background task per
// call, its keys in flight in the store it was started for until its results land there.

#include <filesystem>

#include "net/auth/request_cancel.hpp"
#include "net/hox/hox_calls.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/diagnostics.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "ui/decode/media_decode.hpp"
#include "runtime/store.hpp"

namespace page_window {

// Both kinds run against the shown store, and its id goes along because results come back in a
// later turn, when another store may be the one shown.
void PageFetches::fetch_uncached_assets() {
    if (!reach_.stores.shown()) return;
    fetch_acquire_from_in(*reach_.stores.shown(), *reach_.stores.shown_id());
    fetch_uncached_media_in(*reach_.stores.shown(), *reach_.stores.shown_id());
}

void PageFetches::fetch_uncached_acquire_from() {
    if (reach_.stores.shown())
        fetch_acquire_from_in(*reach_.stores.shown(), *reach_.stores.shown_id());
}

// Collects, claims and then fetches: the specs come from the store, the claims stay in its file
// cache, and the task sees neither of them again until its results are handed back by id.
void PageFetches::fetch_acquire_from_in(VopRuntimeStore& store, std::uint64_t store_id) {
    // A peer's app runs its own actions; its node shows what it shows without an entry.
    if (store.page_session().peer()) return;
    std::vector<AcquireFromSpec> batch;
    for (AcquireFromSpec& spec : store.collect_uncached_acquire_from_specs()) {
        // A key that request_fetch turns down is left out, so the batch holds only keys this call
        // has claimed.
        if (store.file_cache().request_fetch(spec.key, store.env().now()))
            batch.push_back(std::move(spec));
    }
    if (batch.empty()) return;
    // The task works from values taken here (port, scope, locale) and does not capture this
    // object, so the window may go while it runs.
    run_in_background(
        &reach_.page,
        [batch = std::move(batch), port = reach_.page.daemon_port(), scope = store.rpc_scope(),
         locale = store.page_session().locale()] {
            std::vector<std::pair<std::string, std::shared_ptr<const AcquireFromEntry>>> found;
            for (const AcquireFromSpec& spec : batch) {
                auto entry = runtime::fetch_acquire_from_entry(port, scope, spec.action, spec.param,
                                                               spec.value, locale);
                // A fetch that gave no entry still adds its key, with a null pointer, so that
                // receive_acquire_entry hears about each key claimed above and none stays in
                // flight.
                found.emplace_back(
                    spec.key,
                    entry ? std::make_shared<const AcquireFromEntry>(std::move(*entry)) : nullptr);
            }
            return found;
        },
        [this, store_id](
            std::vector<std::pair<std::string, std::shared_ptr<const AcquireFromEntry>>> found) {
            // The store may have been swapped out and freed meanwhile; then the entries are
            // dropped and only the redraw is left.
            if (VopRuntimeStore* target = reach_.stores.by_id(store_id)) {
                for (auto& [key, entry] : found)
                    target->file_cache().receive_acquire_entry(std::move(key), std::move(entry));
            }
            reach_.redraw();
        });
}

void PageFetches::fetch_uncached_media_in(VopRuntimeStore& store, std::uint64_t store_id) {
    std::vector<std::string> batch;
    for (std::string& url : store.collect_uncached_media_urls()) {
        if (store.file_cache().request_fetch(url, store.env().now()))
            batch.push_back(std::move(url));
    }
    if (batch.empty()) return;
    // The loaders take a path inside the app directory (its app file) and read beside it.
    std::optional<std::filesystem::path> source;
    // An app_dir of /apps/notes gives /apps/notes/app.json; an empty one leaves the source unset
    // rather than passing a bare "app.json".
    if (!store.bundle().app_dir.empty()) source = store.bundle().app_dir / "app.json";
    // The picture and size tables are shared handles taken from the store now, so the task can
    // fill them without reaching for the store itself.
    run_in_background(
        &reach_.page,
        [batch = std::move(batch), port = reach_.page.daemon_port(),
         images = store.view_tables().images().share(),
         sizes = store.view_tables().image_sizes().share(), source = std::move(source),
         site = store.bundle().is_site, peer = store.page_session().peer(),
         cancel = reads_cancel_] {
            // Held for the whole loop, so that each read of the batch runs under the window's one
            // cancel handle.
            auth::ReadScope reading(cancel);
            std::vector<std::pair<std::string, std::optional<runtime::LoadFailure>>> fetched;
            for (const std::string& url : batch) {
                // A peer's pictures are asked of the peer alone; the daemon port, the app
                // directory and the site flag matter only to the local loader.
                auto loaded = peer ? runtime::fetch_peer_media_image_with_dims(*peer, url)
                                   : runtime::fetch_media_image_with_dims(port, url, source, site);
                if (!loaded) {
                    report_load_failure("picture " + url, loaded.error());
                    // The error is reported first because it is moved away here. The loop then
                    // goes on, so one picture that fails does not hold back the rest.
                    fetched.emplace_back(url, std::move(loaded.error()));
                    continue;
                }
                fetched.emplace_back(url, std::nullopt);
                // The picture is in the table before the finishing step below calls end_fetch, so
                // a url that is no longer in flight can already be drawn.
                images.with([&](auto& table) { table.insert_or_assign(url, loaded->image); });
                if (loaded->size) {
                    sizes.with([&](auto& table) { table.insert_or_assign(url, *loaded->size); });
                }
            }
            return fetched;
        },
        [this, store_id](
            std::vector<std::pair<std::string, std::optional<runtime::LoadFailure>>> fetched) {
            if (VopRuntimeStore* target = reach_.stores.by_id(store_id)) {
                for (auto& [url, failure] : fetched) {
                    // Each url ends in one of two ways: a failure is recorded under it, or its
                    // fetch is simply ended, the picture itself having been stored by the task.
                    if (failure)
                        target->file_cache().record_media_failure(std::move(url),
                                                                  std::move(*failure));
                    else
                        target->file_cache().end_fetch(url);
                }
            }
            reach_.redraw();
        });
}

void PageFetches::retry_media(std::string url) {
    if (!reach_.stores.shown()) return;
    // The failure is forgotten before the collecting pass, which can then offer the url again.
    // That pass looks at the whole store, so other pictures still wanted may start along with it.
    reach_.stores.shown()->file_cache().forget_media_failure(url);
    fetch_uncached_media_in(*reach_.stores.shown(), *reach_.stores.shown_id());
    reach_.redraw();
}

}  // namespace page_window
