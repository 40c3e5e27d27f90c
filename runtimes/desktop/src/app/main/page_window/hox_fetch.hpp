#pragma once

// The file-service fetch of a page window's lists, stats and thumbnails, as plain jobs and results
// so the background step runs and is tested without a window.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/hox_exec_source.hpp"
#include "runtime/peer_target.hpp"
#include "runtime/rpc_scope.hpp"
#include "runtime/store.hpp"
#include "runtime/ui_handles.hpp"

namespace page_window {

// Which part of a directory's listing a job asks for.
enum class ListingPart : std::uint8_t {
    // What the list's options name, with the path's stat; an explorer's plain directory list
    // asks for its first page alone.
    First,
    // The page after the `offset` entries shown.
    Next,
    // All of it, in place of the pages shown.
    Rest,
};

struct HoxFetchJob {
    std::string key;
    std::optional<HoxExecSource> exec_source;
    std::optional<core::JsonObject> list_options;
    std::uint64_t sequence = 0;
    bool needs_content = false;
    // A later part is asked for without the stat sent with the first page.
    ListingPart part = ListingPart::First;
    std::uint64_t offset = 0;  // for the next page: the entries shown
};

struct HoxFetchResult {
    std::string key;
    std::optional<std::vector<HoxEntry>> entries;  // nothing when the list or exec call failed
    std::optional<runtime::LoadFailure> failure;   // why it failed
    // False when the path is a file that no list shows: it was only stated, not listed.
    bool listed = true;
    // The entries are a page of a directory, which they filled: later entries may exist.
    bool more = false;
    ListingPart part = ListingPart::First;
    std::optional<core::JsonObject> page_header;
    std::optional<HoxStatInfo> stat;
    std::optional<runtime::LoadFailure> stat_failure;  // why the stat failed
    std::uint64_t sequence = 0;
    // A text or markdown file's text, read for its preview.
    std::optional<std::string> text;
};

// What the background step copies from the window and its store.
struct HoxFetchContext {
    std::uint16_t port = 0;
    RpcScope scope;
    std::optional<PeerTarget> peer;
    runtime::SharedTable<runtime::ImageTable> images;
    runtime::SharedTable<VopRuntimeStore::StrMap<std::pair<std::uint32_t, std::uint32_t>>> sizes;
};

// Thumbnails are loaded for this many leading entries of a listing.
inline constexpr std::size_t kThumbnailEntries = 24;

// Lists (or runs the exec source of), enriches and stats each job's path, and loads the leading
// entries' thumbnails into the shared image tables. Blocking.
std::vector<HoxFetchResult> run_hox_fetch(const std::vector<HoxFetchJob>& jobs,
                                          const HoxFetchContext& context);

}  // namespace page_window
