#pragma once

// A built-in app's store as a window holds it once the app is compiled and the daemon answered
// its lists: the listings are the ones the render tests draw the apps over.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "ui/scroll.hpp"
#include "core/json.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/file_text.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/store.hpp"

// The app compiled once per process (a copy each call), or nothing when it does not compile.
inline const VopAppBundle* compiled_built_in_app(const std::string& app) {
    static std::map<std::string, std::unique_ptr<VopAppBundle>> bundles;
    if (auto it = bundles.find(app); it != bundles.end()) return it->second.get();
    const auto dir = std::filesystem::path(KEL_REPO_ROOT) / "tinkets" / app / ".vop";
    auto bundle = VopAppBundle::load_from_dir(dir, app);
    auto& slot = bundles[app];
    if (bundle) slot = std::make_unique<VopAppBundle>(std::move(*bundle));
    return slot.get();
}

// A store over the compiled app at its start page, at 1280 × 800, with the render tests'
// listings in its list cache; nothing when the app or a listing does not read.
inline std::unique_ptr<VopRuntimeStore> built_in_app_store(const std::string& app) {
    static constexpr std::pair<const char*, const char*> kListingFiles[] = {
        {"/", "root.json"},
        {"/Documents", "documents.json"},
        {"/Photos", "photos.json"},
        {"/Notes", "notes.json"},
        {"/dev/instances", "instances.json"},
        {"/spaces/default/views/photos", "view_photos.json"},
        {"/spaces/default/views/countries", "view_countries.json"},
        {"/spaces/default/views/cameras", "view_cameras.json"},
        {"/spaces/default/views/overview", "view_overview.json"},
    };
    const VopAppBundle* bundle = compiled_built_in_app(app);
    if (bundle == nullptr) return nullptr;
    runtime::StoreEnv env = runtime::StoreEnv::system();
    env.new_scroll_handle = [] { return std::make_shared<ui::ScrollHandle>(); };
    auto store = std::make_unique<VopRuntimeStore>(*bundle, std::nullopt, std::move(env));
    store->page_chrome().set_viewport(1280, 800);
    const auto listings =
        std::filesystem::path(KEL_REPO_ROOT) / "runtimes/desktop/tests/fixtures/apps";
    for (const auto& [key, file] : kListingFiles) {
        auto text = runtime::read_utf8_file(listings / file);
        if (!text) return nullptr;
        auto value = core::JsonValue::parse(*text);
        if (!value) return nullptr;
        auto entries = runtime::hox_entries_from_json(*value);
        if (!entries) return nullptr;
        store->file_cache().receive_listing(key, std::move(*entries));
    }
    return store;
}
