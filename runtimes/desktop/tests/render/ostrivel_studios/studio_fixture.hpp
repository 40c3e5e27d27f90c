#pragma once

// The studio tests' fixture: a store whose list cache holds the "trip" space of the photo
// fixture (or hand-made photos), entries written as short JSON texts, and the capture zone
// pinned per test.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_paths.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/ostrivel_studios/photo_corpus.hpp"
#include "render/renderer/render_fixture.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/store.hpp"

namespace studio_tests {

using render_tests::json;
using render_tests::node;

inline core::JsonValue read_fixture(const std::string& relative) {
    std::ifstream in(test_support::fixture(relative));
    EXPECT_TRUE(in.good()) << relative;
    std::stringstream text;
    text << in.rdbuf();
    return json(text.str());
}

// The texts of an element and all below it, in order, joined.
inline std::string concat_text(const ui::Element& e) {
    std::string out = e.has_text() ? e.text() : std::string();
    for (const auto& c : e.children) out += concat_text(c);
    return out;
}

// The photos of the fixture space "trip" as the exec fetcher caches them: each item in `content`.
inline std::vector<HoxEntry> trip_photos() {
    std::vector<HoxEntry> out;
    const core::JsonValue items = read_fixture("photo_space/views/trip/photos.json");
    for (const auto& item : items.as_array()) {
        const std::string id = item.find("id")->as_string();
        out.push_back({id, "/spaces/trip/views/photos/" + id, item.as_object(), std::nullopt});
    }
    return out;
}

// One entry whose content is the given JSON object text.
inline HoxEntry photo(std::string_view content, std::string id = "x") {
    return {id, "/p/" + id, json(content).as_object(), std::nullopt};
}

inline std::vector<const HoxEntry*> pointers(const std::vector<HoxEntry>& entries) {
    std::vector<const HoxEntry*> out;
    for (const auto& e : entries) out.push_back(&e);
    return out;
}

// One page whose root is the library's workspace: a studio drawn apart from the page tree lies in
// no shell, so its steps write the root's state.
inline constexpr const char* kStudioApp = R"({
  "manifest": {"defaultPage": "home", "palette": "blue", "pages": {"home": {"tree": "home.json"}}},
  "pages": {"home": {"id": "ostrivel-shell", "type": "view"}}
})";

class Studio : public ::testing::Test {
protected:
    render_tests::StoreWorld w{kStudioApp};

    // The studios' texts come with the app modules' registration.
    void SetUp() override {
        app_modules::register_all_renderers();
        ostrivel_studios::pin_capture_time_zone("Etc/GMT+8");
    }
    void TearDown() override { ostrivel_studios::pin_capture_time_zone(""); }

    void space(std::string_view id) {
        {
            auto params = w.store->page_session().url_params();
            params.insert_or_assign("spaceId", id);
            w.store->page_session().open_with_url_params(std::move(params));
        }
    }
    void cache(std::string key, std::vector<HoxEntry> entries) {
        w.store->file_cache().receive_listing(std::move(key), std::move(entries));
    }
    // The trip fixture as the space's photos, read through the space parameter "trip".
    void trip() {
        space("trip");
        cache("/spaces/trip/views/photos", trip_photos());
    }
};

}  // namespace studio_tests
