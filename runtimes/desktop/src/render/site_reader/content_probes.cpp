/*
 * Answers whether a route has a content folder, creating the bundle's cache on first use and
 * counting each real lookup in a process-wide counter.
 */
#include "render/site_reader/content_probes.hpp"

#include <memory>

#include "runtime/app_bundle.hpp"
#include "render/site_reader/content_files.hpp"

namespace site_reader {

namespace {
std::atomic<std::size_t> g_probes{0};
}

bool has_content_dir(const VopAppBundle& bundle, std::string_view route) {
    auto& probes = bundle.site_content.probes;
    if (!probes) probes = std::make_shared<ContentProbes>();
    std::string key(route);
    if (auto it = probes->has_content.find(key); it != probes->has_content.end()) return it->second;
    g_probes.fetch_add(1, std::memory_order_relaxed);
    const bool found = resolve_confined_content_markdown_dir(bundle.app_dir, route).has_value();
    // Negative answers are stored too, so a folder added later stays unseen while this cache
    // lives.
    probes->has_content.emplace(std::move(key), found);
    return found;
}

std::size_t content_probe_count() {
    return g_probes.load(std::memory_order_relaxed);
}

}  // namespace site_reader
