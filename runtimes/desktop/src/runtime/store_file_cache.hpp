#pragma once

// What a page's fetches from the file service left: the keys in flight and since when, the
// listings, paging headers, stats, previewed texts and acquire-from entries that answered, and the
// failures the page shows, with what a retry, a write or a change of space forgets of them.
// Plain data: the caller gives the instants.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/list_cache.hpp"
#include "runtime/load_failure.hpp"
#include "runtime/store_env.hpp"
#include "runtime/str_tables.hpp"

struct AcquireFromEntry;

namespace runtime {

class FileCache {
public:
    // ---- read ----
    // The listings that answered, by list key.
    const ListCache& list_cache() const { return list_cache_; }
    // The first cached listing of a directory: the one under the bare path when it is cached,
    // else the one under the smallest "#args=" or "#opts=" key of that path; nothing when none.
    const std::vector<HoxEntry>* find_cached_listing(std::string_view path) const;
    // The paging header of each exec-sourced list's last answer, by list key.
    const StrMap<core::JsonObject>& exec_page_headers() const { return exec_page_headers_; }
    // Each path's stat; an empty one after a failed stat.
    const StrMap<HoxStatInfo>& stat_cache() const { return stat_cache_; }
    // The text of each previewed text or markdown file, by path, read after its stat.
    const StrMap<std::string>& file_texts() const { return file_texts_; }
    // An entry holding nothing means fetched without a result.
    const StrMap<std::shared_ptr<const AcquireFromEntry>>& acquire_cache() const {
        return acquire_cache_;
    }
    // The keys whose fetch is under way: list keys, paths, media URLs, acquire-from keys and
    // bound sources.
    const StrSet& fetch_requested() const { return fetch_requested_; }
    // When the fetch of a key under way began; none when none is under way.
    std::optional<Instant> fetch_started_at(const std::string& key) const;
    // Whether a fetch under way has waited at least `wait` by `now`.
    bool has_long_fetch(std::chrono::milliseconds wait, Instant now) const;
    // Media URLs whose picture could not be fetched or decoded, with why: their nodes say so
    // instead of loading for ever.
    const StrMap<LoadFailure>& media_failures() const { return media_failures_; }
    // List keys whose last fetch failed.
    const StrSet& list_fetch_failures() const { return list_fetch_failures_; }
    // Why each failed list failed, as its explorer says it.
    const StrMap<LoadFailure>& list_failure_reasons() const { return list_failure_reasons_; }
    // Why each path's last stat failed, as its stat card and preview say it.
    const StrMap<LoadFailure>& stat_failure_reasons() const { return stat_failure_reasons_; }

    // ---- change ----
    // A fetch of the key goes out at `now`; false when one is under way already, so none is sent.
    bool request_fetch(std::string key, Instant now);
    // The fetch is over and left nothing in these tables (a picture, a bound value).
    void end_fetch(const std::string& key);
    // A list answered: its listing is cached and a failure it had is forgotten. `more`: the
    // entries are a directory's first page, and later ones exist.
    void receive_listing(std::string key, std::vector<HoxEntry> entries, bool more = false);
    // A later page of a partial listing goes out; false when none may (see ListCache::begin_page).
    bool begin_listing_page(const std::string& key);
    // A later page answered: appended to the entries so far, the listing whole unless `more`.
    void receive_listing_page(const std::string& key, std::vector<HoxEntry> page, bool more);
    // A later page failed: the entries so far stay, and the explorer says why under them.
    void record_listing_page_failure(const std::string& key, LoadFailure why);
    // The failed later page may be asked for again.
    void retry_listing_page(const std::string& key);
    // A list's fetch failed: its listing is dropped and not cached, so the next plan fetches it
    // again, while its explorer says why.
    void record_list_failure(std::string key, LoadFailure why);
    // A list asked for afresh (another page or filter, a retry): its listing, its failure and the
    // fetch under way are forgotten.
    void forget_list(const std::string& key);
    // The paging header of an exec-sourced list's answer; none forgets the last one.
    void keep_exec_page_header(std::string_view key, const std::optional<core::JsonObject>& header);
    // A path's stat answered, with the text of a previewed file when one was read.
    void receive_stat(std::string path, HoxStatInfo stat, std::optional<std::string> text);
    // A path's stat failed: it holds an empty stat, so nothing fetches it again until a retry
    // (forget_stat) or a reload.
    void record_stat_failure(std::string path, LoadFailure why);
    void forget_stat(const std::string& path);
    void receive_acquire_entry(std::string key, std::shared_ptr<const AcquireFromEntry> entry);
    // A picture that could not be fetched or decoded is not asked for again until a retry
    // (forget_media_failure) or a reload.
    void record_media_failure(std::string url, LoadFailure why);
    void forget_media_failure(const std::string& url);
    // The file service's part of a reload: listings, paging headers, stats and their failures,
    // previewed texts and picture failures go. Fetches under way still land, a failed list says
    // why until it answers again, and acquire-from entries stay.
    void forget_fetched();
    // Everything fetched under one key goes, with the fetch under way: listing, paging header,
    // stat and previewed text.
    void forget_answers(const std::string& key);
    // The listings and stats whose key `stale` holds for go, with a listing's paging header and
    // the key's fetch under way.
    template <class Pred>
    void forget_answers_if(const Pred& stale) {
        list_cache_.erase_if([&](const auto& item) {
            if (!stale(item.first)) return false;
            exec_page_headers_.erase(item.first);
            end_fetch(item.first);
            return true;
        });
        std::erase_if(stat_cache_, [&](const auto& item) {
            if (!stale(item.first)) return false;
            end_fetch(item.first);
            return true;
        });
    }
    void forget_file_text(const std::string& path);
    // Listings and paging headers fetched with exec arguments ("#args=" keys): new URL
    // parameters make them stale.
    void forget_exec_arg_results();
    // What was fetched of the spaces ("/spaces/…"): listings, paging headers and stats, or only
    // the listings.
    void forget_space_results();
    void forget_space_listings();

private:
    ListCache list_cache_;
    StrMap<core::JsonObject> exec_page_headers_;
    StrMap<HoxStatInfo> stat_cache_;
    StrMap<std::string> file_texts_;
    StrMap<std::shared_ptr<const AcquireFromEntry>> acquire_cache_;
    StrSet fetch_requested_;
    // When each requested key's fetch went out: every end of a request ends its instant too.
    StrMap<Instant> fetch_started_;
    StrMap<LoadFailure> media_failures_;
    StrSet list_fetch_failures_;
    StrMap<LoadFailure> list_failure_reasons_;
    StrMap<LoadFailure> stat_failure_reasons_;
};

}  // namespace runtime
