#pragma once

// A page window's part for what the shown page reads from the daemon or a peer: file-service
// paths and the later pages of listings, media pictures, acquire-from entries and prop binds.
// Each fetch lands in the store it was started for, by identity, or nowhere once it is gone;
// the window's reads in flight end together on Cancel or when the window goes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"

class VopRuntimeStore;

namespace auth {
class RequestCancel;
}

namespace page_window {

struct HoxFetchJob;
struct HoxFetchResult;

// What the fetches reach of their window, handed at their construction.
struct PageFetchesReach {
    // The background work's context and the daemon it asks.
    PageObject& page;
    StoreReach stores;
    std::function<void()> redraw;
};

class PageFetches {
public:
    explicit PageFetches(PageFetchesReach reach);
    // What is still read is wanted by no one: it ends now rather than at its deadline.
    ~PageFetches();
    PageFetches(const PageFetches&) = delete;
    PageFetches& operator=(const PageFetches&) = delete;

    // Ends the reads in flight (Cancel); later reads start afresh.
    void cancel_reads();
    // What the window's reads carry so that Cancel ends them.
    const std::shared_ptr<auth::RequestCancel>& reads_cancel() const { return reads_cancel_; }

    void fetch_hox_paths(std::vector<std::string> keys);
    void fetch_hox_paths_in(VopRuntimeStore& store, std::uint64_t store_id,
                            std::vector<std::string> keys);
    // The later pages of partial listings that their explorers asked for as they drew.
    void fetch_wanted_listing_pages();
    void retry_listing_page(std::string list_key);
    void fetch_prop_binds();
    void fetch_prop_binds_in(VopRuntimeStore& store, std::uint64_t store_id);
    void fetch_uncached_assets();
    void fetch_uncached_acquire_from();
    void fetch_acquire_from_in(VopRuntimeStore& store, std::uint64_t store_id);
    void fetch_uncached_media_in(VopRuntimeStore& store, std::uint64_t store_id);
    void retry_media(std::string url);

private:
    void run_hox_jobs(VopRuntimeStore& store, std::uint64_t store_id,
                      std::vector<HoxFetchJob> jobs);
    void apply_hox_results(std::uint64_t store_id, std::vector<HoxFetchResult> results);

    PageFetchesReach reach_;
    std::shared_ptr<auth::RequestCancel> reads_cancel_;
};

}  // namespace page_window
