#pragma once

// Stores for tests: a bundle written as one small JSON document ({"appName", "manifest",
// "pages", "wrapper"}), a fixed clock and a scripted random source.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_paths.hpp"
#include "core/json.hpp"
#include "runtime/app_bundle.hpp"
#include "storage_app/storage_app_routes.hpp"
#include "runtime/store.hpp"

namespace store_tests {

inline VopAppBundle bundle_from_text(std::string_view text) {
    auto doc = core::JsonValue::parse(text);
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error());
    VopAppBundle bundle;
    if (!doc) return bundle;
    if (const auto* name = doc->find("appName"); name && name->is_string()) {
        bundle.app_name = name->as_string();
    }
    if (const auto* manifest = doc->find("manifest")) {
        auto read = VopManifest::deserialize(manifest->to_string());
        EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
        if (read) bundle.manifest = std::move(*read);
    }
    if (const auto* pages = doc->find("pages")) {
        auto read = core::parse_node_map(pages->to_string());
        EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
        if (read) bundle.pages = std::move(*read);
    }
    if (const auto* wrapper = doc->find("wrapper")) {
        auto read = VopJsonNode::from_value(*wrapper);
        EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
        if (read) bundle.wrapper = std::move(*read);
    }
    return bundle;
}

inline VopAppBundle bundle_fixture(const std::string& name) {
    std::ifstream in(test_support::fixture("store/" + name + ".json"));
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return bundle_from_text(text.str());
}

inline const runtime::Instant kStart = runtime::Instant(std::chrono::hours(1000));
// 2024-03-05T06:07:08.009Z
inline const runtime::WallTime kWall =
    runtime::WallTime(std::chrono::milliseconds(1709618828009LL));

// The node's written state becomes exactly `values`, one state write a key.
inline void replace_state(VopRuntimeStore& store, std::string_view node_id,
                          const core::JsonObject& values) {
    store.node_states().forget_node_state(node_id);
    for (const auto& [key, value] : values)
        store.node_states().apply_state_write(node_id, key, value);
}

// The node's prop overrides become exactly `props`.
inline void replace_props(VopRuntimeStore& store, std::string_view node_id,
                          const core::JsonObject& props) {
    store.node_states().forget_prop_overrides(node_id);
    store.node_states().override_props(node_id, props);
}

// Every node's props back to what its tree declares.
inline void forget_every_prop_override(VopRuntimeStore& store) {
    std::vector<std::string> ids;
    for (const auto& [id, props] : store.node_states().prop_overrides()) ids.push_back(id);
    for (const auto& id : ids) store.node_states().forget_prop_overrides(id);
}

// Every node's state back to what its tree declares.
inline void forget_every_node_state(VopRuntimeStore& store) {
    std::vector<std::string> ids;
    for (const auto& [id, state] : store.node_states().states()) ids.push_back(id);
    for (const auto& id : ids) store.node_states().forget_node_state(id);
}

// A clock the test moves by hand, and random bytes 0x01, 0x02, ... per call.
struct FakeWorld {
    runtime::Instant now = kStart;
    runtime::WallTime wall = kWall;
    bool random_fails = false;
    int scroll_handles_made = 0;

    runtime::StoreEnv env() {
        // Stores resolve hrefs with the route words the program registers at start.
        storage_app::register_storage_app_routes();
        runtime::StoreEnv e;
        e.now = [this] { return now; };
        e.wall_now = [this] { return wall; };
        e.random = [this](std::span<std::uint8_t> out) -> std::expected<void, std::string> {
            if (random_fails) return std::unexpected(std::string("entropy pool closed"));
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i + 1);
            return {};
        };
        e.new_scroll_handle = [this] {
            ++scroll_handles_made;
            return ui::ScrollHandleRef(
                reinterpret_cast<ui::ScrollHandle*>(0x1000 + scroll_handles_made),
                [](ui::ScrollHandle*) {});
        };
        return e;
    }
};

inline VopRuntimeStore make_store(std::string_view text,
                                  std::optional<std::string_view> page = std::nullopt) {
    static FakeWorld world;
    return VopRuntimeStore(bundle_from_text(text), page, world.env());
}

inline core::JsonObject object(std::string_view text) {
    auto value = core::JsonValue::parse(text);
    EXPECT_TRUE(value && value->is_object()) << text;
    return value && value->is_object() ? value->as_object() : core::JsonObject{};
}

inline core::JsonValue json(std::string_view text) {
    auto value = core::JsonValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(core::JsonValue());
}

// A one-page app whose page "main" is the given tree.
inline std::string one_page(std::string_view tree) {
    return R"({"manifest":{"defaultPage":"main"},"pages":{"main":)" + std::string(tree) + "}}";
}

}  // namespace store_tests
