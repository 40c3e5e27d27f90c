#pragma once

// Photo records as the exec fetcher caches them for the studios' benchmarks.

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/hox_entry.hpp"

// Photo records as the exec fetcher caches them (1,500 unless told), with every field a studio
// reads; a third of the capture times in universal time without a position, so the zone is
// consulted.
inline std::vector<HoxEntry> photo_entries(int count = 1500) {
    static const char* cities[] = {"Tokyo", "Kyoto", "Paris", "Berlin", "New York", "Sydney"};
    static const char* countries[] = {"Japan", "Japan", "France", "Germany", "USA", "Australia"};
    std::vector<HoxEntry> out;
    for (int i = 0; i < count; ++i) {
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
