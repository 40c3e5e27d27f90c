// Lists, exec-sourced lists, stats and thumbnails: planned by the store, fetched in one background
// task per call, applied to the store the fetch was started for.

#include "app/main/page_window/hox_fetch.hpp"

#include "net/auth/request_cancel.hpp"
#include "net/hox/hox_calls.hpp"
#include "app/main/page_window/background.hpp"
#include "app/main/page_window/diagnostics.hpp"
#include "app/main/page_window/page_fetches.hpp"
#include "ui/decode/media_decode.hpp"
#include "render/explorer/hox_list.hpp"
#include "runtime/file_preview.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/hox_urls.hpp"

namespace page_window {

namespace {

// Loads the image at the URL into the shared tables under each key, unless the first key is
// there already.
void load_image(const HoxFetchContext& context, std::string_view url,
                std::initializer_list<std::string_view> keys) {
    const std::string first(*keys.begin());
    if (context.images.with([&](const auto& table) { return table.contains(first); })) return;
    auto image = context.peer
                     ? runtime::fetch_peer_media_image_with_dims(*context.peer, url)
                     : runtime::fetch_media_image_with_dims(context.port, url, std::nullopt, false);
    if (!image) return;
    context.images.with([&](auto& table) {
        for (std::string_view key : keys) table.insert_or_assign(std::string(key), image->image);
    });
    if (!image->size) return;
    context.sizes.with([&](auto& table) {
        for (std::string_view key : keys) table.insert_or_assign(std::string(key), *image->size);
    });
}

void load_thumbnails(const std::vector<HoxEntry>& entries, const HoxFetchContext& context) {
    const std::size_t count = std::min(entries.size(), kThumbnailEntries);
    for (std::size_t i = 0; i < count; ++i) {
        const HoxEntry& entry = entries[i];
        if (const std::string* url = runtime::entry_thumbnail_key(entry))
            load_image(context, *url, {*url, entry.path});
    }
}

// What a preview of the stated file shows beyond its stat: the picture at full size under its
// raw address (kept under the path), or the text of a text or markdown file of bounded size. A
// file over its kind's bound is not fetched at all: the preview says why instead.
std::optional<std::string> load_preview(const std::string& path, const HoxStatInfo& stat,
                                        const HoxFetchContext& context) {
    if (runtime::preview_too_large(stat)) return std::nullopt;
    switch (runtime::preview_kind(stat)) {
        case runtime::PreviewKind::Image:
            load_image(context, runtime::hox_raw_url(path), {path});
            return std::nullopt;
        case runtime::PreviewKind::Markdown:
        case runtime::PreviewKind::Text: {
            auto value = runtime::fetch_hox_read_value(context.port, context.scope, path);
            if (!value || !value->is_string()) return std::nullopt;
            return value->as_string();
        }
        default:
            return std::nullopt;
    }
}

// The most entries one list call may ask for.
constexpr std::size_t kListPageEntries = 96;

// An explorer's directory list asks for its first page alone and the rest as it is wanted,
// unless it pages itself (a manual pager) or walks below the folder. Lists no explorer names go
// whole.
bool asks_first_page_alone(const std::optional<core::JsonObject>& options) {
    return options && !options->find("limit") && !options->find("maxDepth");
}

core::JsonObject page_options(core::JsonObject options, std::uint64_t offset) {
    options.insert_or_assign("limit", std::uint64_t(kListPageEntries));
    options.insert_or_assign("offset", offset);
    return options;
}

}  // namespace

std::vector<HoxFetchResult> run_hox_fetch(const std::vector<HoxFetchJob>& jobs,
                                          const HoxFetchContext& context) {
    std::vector<HoxFetchResult> results;
    results.reserve(jobs.size());
    for (const HoxFetchJob& job : jobs) {
        const std::string path(runtime::strip_hox_cache_suffix(job.key));
        HoxFetchResult result{.key = job.key, .part = job.part, .sequence = job.sequence};
        // The later parts of a listing were stated with its first page.
        if (job.part == ListingPart::First) {
            if (auto stat = runtime::fetch_hox_stat(context.port, context.scope, path)) {
                result.stat = std::move(*stat);
            } else {
                result.stat_failure = std::move(stat.error());
                // No line of its own: a path's list, fetched with it, has either said why
                // already or shown the path's contents, which need no stat.
                result.stat_failure->port = context.port;
            }
        }
        // A file that only a stat card or a preview shows has no listing to ask for: the daemon
        // would refuse it as no directory, and that refusal would read as a load failure.
        result.listed = job.exec_source || job.list_options || !result.stat ||
                        result.stat->is_directory_opt().value_or(true);
        if (result.listed && job.exec_source) {
            if (auto listed = runtime::fetch_hox_exec_source_with_header(
                    context.port, context.scope, path, *job.exec_source)) {
                result.entries = std::move(listed->first);
                result.page_header = std::move(listed->second);
            } else {
                result.failure = std::move(listed.error());
            }
        } else if (result.listed) {
            const bool paged =
                job.part == ListingPart::Next ||
                (job.part == ListingPart::First && asks_first_page_alone(job.list_options));
            const auto options = paged
                                     ? page_options(job.list_options.value_or(core::JsonObject{}),
                                                    job.part == ListingPart::Next ? job.offset : 0)
                                     : job.list_options;
            if (auto listed = runtime::fetch_hox_list_with_options(context.port, context.scope,
                                                                   path, options)) {
                result.more = paged && listed->size() == kListPageEntries;
                result.entries = std::move(*listed);
            } else {
                result.failure = std::move(listed.error());
            }
        }
        if (result.failure) {
            result.failure->port = context.port;
            report_load_failure(path, *result.failure);
        }
        if (job.needs_content && result.entries) {
            runtime::enrich_entries_with_content(context.port, context.scope, *result.entries);
        }
        // Thumbnails are for the leading entries, which a later part does not hold.
        if (result.entries && job.part == ListingPart::First)
            load_thumbnails(*result.entries, context);
        if (result.stat && !context.peer) result.text = load_preview(path, *result.stat, context);
        results.push_back(std::move(result));
    }
    return results;
}

PageFetches::PageFetches(PageFetchesReach reach)
    : reach_(std::move(reach)), reads_cancel_(std::make_shared<auth::RequestCancel>()) {}

PageFetches::~PageFetches() {
    reads_cancel_->cancel();
}

void PageFetches::cancel_reads() {
    reads_cancel_->cancel();
    reads_cancel_ = std::make_shared<auth::RequestCancel>();
    reach_.redraw();
}

void PageFetches::fetch_hox_paths(std::vector<std::string> keys) {
    if (!reach_.stores.shown()) return;
    fetch_hox_paths_in(*reach_.stores.shown(), *reach_.stores.shown_id(), std::move(keys));
}

void PageFetches::fetch_hox_paths_in(VopRuntimeStore& store, std::uint64_t store_id,
                                     std::vector<std::string> keys) {
    std::vector<HoxFetchJob> jobs;
    for (std::string& key : keys) {
        if (!runtime::is_safe_hox_path(runtime::strip_hox_cache_suffix(key))) continue;
        if (!store.file_cache().request_fetch(key, store.env().now())) continue;
        const std::uint64_t sequence = store.list_controls().start_fetch_attempt(key);
        jobs.push_back({key, store.exec_source_for_path(key), store.list_options_for_path(key),
                        sequence, store.list_needs_content_for_path(key)});
    }
    run_hox_jobs(store, store_id, std::move(jobs));
}

void PageFetches::fetch_wanted_listing_pages() {
    if (!reach_.stores.shown()) return;
    VopRuntimeStore& store = *reach_.stores.shown();
    std::vector<HoxFetchJob> jobs;
    for (auto& [key, want] : store.take_wanted_listing_pages()) {
        const bool next = want == runtime::ListingWant::NextPage;
        jobs.push_back({.key = key,
                        .list_options = store.list_options_for_path(key),
                        .sequence = store.list_controls().start_fetch_attempt(key),
                        .needs_content = store.list_needs_content_for_path(key),
                        .part = next ? ListingPart::Next : ListingPart::Rest,
                        .offset = next ? store.file_cache().list_cache().at(key).size() : 0});
    }
    run_hox_jobs(store, *reach_.stores.shown_id(), std::move(jobs));
}

void PageFetches::run_hox_jobs(VopRuntimeStore& store, std::uint64_t store_id,
                               std::vector<HoxFetchJob> jobs) {
    if (jobs.empty()) return;
    HoxFetchContext context{reach_.page.daemon_port(), store.rpc_scope(),
                            store.page_session().peer(), store.view_tables().images().share(),
                            store.view_tables().image_sizes().share()};
    // A fetch still waiting after a while offers Cancel: the window draws again to show it. One
    // that has ended drew its own frame, and drawing again would only repaint what is shown.
    after(&reach_.page, renderer::kLongFetchWait + std::chrono::milliseconds(100), [this] {
        VopRuntimeStore* shown = reach_.stores.shown();
        if (shown &&
            shown->file_cache().has_long_fetch(renderer::kLongFetchWait, shown->env().now()))
            reach_.redraw();
    });
    run_in_background(
        &reach_.page,
        [jobs = std::move(jobs), context = std::move(context), cancel = reads_cancel_] {
            auth::ReadScope reading(cancel);
            return run_hox_fetch(jobs, context);
        },
        [this, store_id](std::vector<HoxFetchResult> results) {
            apply_hox_results(store_id, std::move(results));
        });
}

void PageFetches::apply_hox_results(std::uint64_t store_id, std::vector<HoxFetchResult> results) {
    VopRuntimeStore* store = reach_.stores.by_id(store_id);
    std::vector<std::string> follow_up;
    for (auto& result : results) {
        if (!store) break;
        if (!store->list_controls().is_latest_fetch_attempt(result.key, result.sequence)) continue;
        if (result.part != ListingPart::First) {
            // A later part that fails leaves the rows shown as they were, with why under them.
            if (!result.entries)
                store->file_cache().record_listing_page_failure(
                    result.key, result.failure.value_or(runtime::LoadFailure{}));
            else if (result.part == ListingPart::Next)
                store->file_cache().receive_listing_page(result.key, std::move(*result.entries),
                                                         result.more);
            else
                store->file_cache().receive_listing(result.key, std::move(*result.entries));
            continue;
        }
        if (result.entries)
            store->file_cache().receive_listing(result.key, std::move(*result.entries),
                                                result.more);
        else if (result.listed)
            store->file_cache().record_list_failure(
                result.key, result.failure.value_or(runtime::LoadFailure{}));
        if (result.listed) store->record_exec_page_header(result.key, result.page_header);
        if (result.stat_failure)
            store->file_cache().record_stat_failure(result.key, std::move(*result.stat_failure));
        else
            store->file_cache().receive_stat(result.key, result.stat.value_or(HoxStatInfo{}),
                                             std::move(result.text));
        if (store->file_cache().list_cache().contains(result.key)) {
            for (auto& key : store->apply_auto_select_for_path(result.key)) {
                runtime::append_unique(follow_up, std::move(key));
            }
        }
    }
    if (store && !follow_up.empty()) fetch_hox_paths_in(*store, store_id, std::move(follow_up));
    fetch_uncached_assets();
    reach_.redraw();
}

void PageFetches::retry_listing_page(std::string list_key) {
    if (!reach_.stores.shown()) return;
    reach_.stores.shown()->file_cache().retry_listing_page(list_key);
    reach_.redraw();
}

}  // namespace page_window
