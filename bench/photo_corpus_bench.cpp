/*
 * Times two steps over 1,500 generated photo records: building the studio corpus out of a store's
 * listing cache, and filtering and sorting the cached entries directly. Each benchmark seeds its
 * own store through one helper before its timed loop, so generating and caching the records is not
 * measured.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "photo_entries.hpp"
#include "render/ostrivel_studios/drill.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "runtime/store.hpp"

namespace {

std::unique_ptr<VopRuntimeStore> corpus_store() {
    auto store = std::make_unique<VopRuntimeStore>(VopAppBundle{});
    // The filter benchmark looks the listing up under this same path, so the two strings must stay
    // equal.
    store->file_cache().receive_listing("/spaces/default/views/photos", photo_entries());
    return store;
}

// The corpus a studio reads on every render: 1,500 records built from the cache.
void BM_LoadPhotoCorpus1500(benchmark::State& state) {
    const auto store = corpus_store();
    for (auto _ : state) benchmark::DoNotOptimize(ostrivel_studios::load_photo_corpus(*store));
}
BENCHMARK(BM_LoadPhotoCorpus1500)->Unit(benchmark::kMillisecond);

// The library filter over the same 1,500 entries with a search, a drill and the reversed order.
void BM_FilterLibrary1500(benchmark::State& state) {
    const auto store = corpus_store();
    const auto& entries = store->file_cache().list_cache().at("/spaces/default/views/photos");
    std::vector<const HoxEntry*> pointers;
    // Bound by reference so each pointer addresses the cached entry, not a loop copy; the store
    // must outlive them and keep this listing unreplaced.
    for (const auto& e : entries) pointers.push_back(&e);
    auto list = VopJsonNode::deserialize(R"({"type":"hox-list","props":{"scrubber":true}})");
    core::JsonObject scope{{"searchQuery", " x100v "},
                           {"mediaFilter", "photo"},
                           {"drillKind", "city"},
                           {"drillValue", "Tokyo"},
                           {"sortOrder", "oldest"}};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ostrivel_studios::filter_and_sort_ostrivel_entries(pointers, runtime::PropReader(*list),
                                                               scope));
}
BENCHMARK(BM_FilterLibrary1500)->Unit(benchmark::kMillisecond);

}  // namespace
