#pragma once

// A runtime store over one page, as a page window would hold it, for benchmarks that draw pages.

#include <memory>
#include <optional>

#include "ui/scroll.hpp"
#include "runtime/store.hpp"

inline std::unique_ptr<VopRuntimeStore> bench_store(const VopJsonNode& page) {
    VopAppBundle bundle;
    bundle.manifest.default_page = "home";
    bundle.pages.emplace("home", page);
    runtime::StoreEnv env = runtime::StoreEnv::system();
    env.new_scroll_handle = [] { return std::make_shared<ui::ScrollHandle>(); };
    return std::make_unique<VopRuntimeStore>(std::move(bundle), std::nullopt, std::move(env));
}
