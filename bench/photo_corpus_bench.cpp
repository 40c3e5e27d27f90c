#include <benchmark/benchmark.h>

#include <string>

#include "vop_engine/ostrivel_studios/drill.hpp"
#include "vop_engine/ostrivel_studios/photo_corpus.hpp"
#include "vop_engine/runtime/store.hpp"

namespace {

// 1,500 photo records as the exec fetcher caches them, with every field a studio reads; a third
// of the capture times in universal time without a position, so the zone is consulted.
std::vector<HoxEntry> photo_entries() {
    static const char* cities[] = {"Tokyo", "Kyoto", "Paris", "Berlin", "New York", "Sydney"};
    static const char* countries[] = {"Japan", "Japan", "France", "Germany", "USA", "Australia"};
    std::vector<HoxEntry> out;
    for (int i = 0; i < 1500; ++i) {
        const std::string id = "p" + std::to_string(i);
        const int day = 1 + i % 28, month = 1 + i % 12;
        char date[32];
        std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 15 + i % 10, month, day);
        core::JsonObject c;
        c.insert_or_assign("id", id);
        c.insert_or_assign("fileName", "IMG_" + std::to_string(1000 + i) + ".jpg");
        c.insert_or_assign("relPath", "/volumes/primary/" + id + ".jpg");
        c.insert_or_assign("thumbUrl", "/api/hox/raw?path=/thumbs/" + id + ".jpg");
        c.insert_or_assign("dateStr", std::string(date));
        c.insert_or_assign("capturedAt",
                           std::string(date) + (i % 3 == 0 ? "T23:30:00Z" : "T10:05:00"));
        c.insert_or_assign("city", cities[i % 6]);
        c.insert_or_assign("country", countries[i % 6]);
        c.insert_or_assign("placeLabel", std::string("Old town, ") + cities[i % 6]);
        c.insert_or_assign("venue", "Venue " + std::to_string(i % 40));
        c.insert_or_assign("cameraModel", i % 2 ? "Fujifilm X100V" : "iPhone 14 Pro");
        c.insert_or_assign("lensSummary", "23mm f/2");
        c.insert_or_assign("volumeId", "primary");
        c.insert_or_assign("mediaKind", i % 10 == 0 ? "video/mp4" : "photo");
        c.insert_or_assign("width", 4000);
        c.insert_or_assign("height", 3000);
        if (i % 3 != 0) {
            c.insert_or_assign("gpsLat", 35.0 + i % 10 * 0.1);
            c.insert_or_assign("gpsLng", 139.0 + i % 10 * 0.1);
        }
        out.push_back({id, "/spaces/default/views/photos/" + id, std::move(c), std::nullopt});
    }
    return out;
}

std::unique_ptr<VopRuntimeStore> corpus_store() {
    auto store = std::make_unique<VopRuntimeStore>(VopAppBundle{});
    store->list_cache.insert_or_assign("/spaces/default/views/photos", photo_entries());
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
    const auto& entries = store->list_cache.at("/spaces/default/views/photos");
    std::vector<const HoxEntry*> pointers;
    for (const auto& e : entries) pointers.push_back(&e);
    auto list = VopJsonNode::deserialize(R"({"type":"hox-list","props":{"scrubber":true}})");
    core::JsonObject scope{{"searchQuery", " x100v "},
                           {"mediaFilter", "photo"},
                           {"drillKind", "city"},
                           {"drillValue", "Tokyo"},
                           {"sortOrder", "oldest"}};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ostrivel_studios::filter_and_sort_ostrivel_entries(pointers, *list, scope));
}
BENCHMARK(BM_FilterLibrary1500)->Unit(benchmark::kMillisecond);

}  // namespace
