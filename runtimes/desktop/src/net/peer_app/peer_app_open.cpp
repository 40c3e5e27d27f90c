/*
 * Turns a peer's app into a compiled bundle and judges whether the native renderer can draw it. An
 * open first installs the bundle on disk, then looks for a compiled copy in a process-wide cache
 * and loads from the installed directory on a miss. The result, bundle or error, is what decide()
 * takes to choose between native drawing and a reason for not doing so. The cache is the one piece
 * of shared state here, and its mutex is held for each access but not while a bundle loads.
 */
#include "net/peer_app/peer_app_open.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <mutex>

#include "net/peer_app/peer_requests.hpp"
#include "runtime/diagnostics.hpp"

namespace peer_app {

namespace {

using Clock = std::chrono::steady_clock;

// Matched exactly and case-sensitively by is_native. The array size is written out, so adding a
// name means raising it too, or the build fails. A type missing here makes decide() turn down each
// bundle that uses it.
constexpr std::array<std::string_view, 71> kNativeNodeTypes = {"voice-input",
                                                               "app-shell",
                                                               "wm",
                                                               "wm-surface",
                                                               "app-header",
                                                               "app-footer",
                                                               "view",
                                                               "text",
                                                               "markdown",
                                                               "action",
                                                               "input",
                                                               "textarea",
                                                               "chip",
                                                               "media",
                                                               "table",
                                                               "key-value-list",
                                                               "entity-overview",
                                                               "chart",
                                                               "surface",
                                                               "editor",
                                                               "auto-surface",
                                                               "comments-surface",
                                                               "chat",
                                                               "agent",
                                                               "terminal",
                                                               "map",
                                                               "globe",
                                                               "calendar",
                                                               "canvas",
                                                               "moonphase",
                                                               "natal-chart",
                                                               "tinket-embed",
                                                               "vc-card",
                                                               "chain-entity",
                                                               "chain-tx",
                                                               "guard-dsl",
                                                               "lineage-map",
                                                               "finance-chart",
                                                               "calendar-heatmap",
                                                               "treemap",
                                                               "topology",
                                                               "dual-timeline",
                                                               "ticker",
                                                               "media-player",
                                                               "photo-story",
                                                               "deck",
                                                               "world-stage",
                                                               "sky-dome",
                                                               "grid-board",
                                                               "arcade-machine",
                                                               "zone-stack",
                                                               "spectator-pool",
                                                               "hox-list",
                                                               "hox-stat",
                                                               "hox-preview",
                                                               "overlay",
                                                               "time",
                                                               "acquire-from",
                                                               "locale-switcher",
                                                               "auto-fire",
                                                               "tooltip",
                                                               "divider",
                                                               "web-page",
                                                               "web-layout",
                                                               "section",
                                                               "component",
                                                               "web-component",
                                                               "frame",
                                                               "webview",
                                                               "vop:webview",
                                                               "widget"};

// Insertion order doubles as age, and lookups do not change it. The mutex guards entries, so
// nothing may keep a reference into the deque after unlocking.
struct CompiledCache {
    std::mutex mutex;
    std::deque<std::pair<std::string, VopAppBundle>> entries;  // oldest first
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
CompiledCache& compiled_cache() {
    static CompiledCache cache;
    return cache;
}

// Returns a clone made under the lock, so the entry stays in the cache for later opens and the
// caller owns its own bundle. The linear scan is cheap at this capacity.
std::optional<VopAppBundle> cache_lookup(const std::string& key) {
    auto& cache = compiled_cache();
    std::lock_guard lock(cache.mutex);
    for (const auto& [k, bundle] : cache.entries) {
        if (k == key) return bundle.clone();
    }
    return std::nullopt;
}

// Any entry with the same key is dropped first, which keeps keys unique when two threads miss and
// load the same app at once. The new entry goes to the back as the youngest. With a capacity of 8,
// a ninth distinct key pushes out the front one.
void cache_insert(const std::string& key, const VopAppBundle& bundle) {
    auto& cache = compiled_cache();
    std::lock_guard lock(cache.mutex);
    std::erase_if(cache.entries, [&](const auto& entry) { return entry.first == key; });
    cache.entries.emplace_back(key, bundle.clone());
    if (cache.entries.size() > kCompiledCacheCapacity) cache.entries.pop_front();
}

bool is_native(std::string_view type) {
    return std::find(kNativeNodeTypes.begin(), kNativeNodeTypes.end(), type) !=
           kNativeNodeTypes.end();
}

// Walks the whole tree, descending below unsupported nodes too, so one pass gathers the full set
// of names. A node with an empty type is not reported, but its children are still checked.
void collect_unsupported(const VopJsonNode& node, std::set<std::string>& out) {
    if (!node.type.empty() && !is_native(node.type)) out.insert(node.type);
    if (node.children) {
        for (const auto& child : *node.children) collect_unsupported(child, out);
    }
}

long long whole_ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

// The second half of the pair is filled whenever the install succeeded, even if loading then
// failed. It is empty when the install itself failed, and in that case no timing line is written.
OpenedPeerApp open_peer_app_with(const PeerRpc& rpc, const PeerTarget& target,
                                 const std::filesystem::path& root) {
    const auto started = Clock::now();
    auto installed = install_peer_app_with(rpc, target, root);
    if (!installed) return {std::unexpected(std::move(installed.error())), std::nullopt};
    const auto install_done = Clock::now();

    // The tinket name is part of the key because load_from_dir receives it: the same bytes opened
    // under two names are compiled and cached separately. The NUL keeps the two parts apart.
    std::string key = installed->digest;
    key += '\0';
    key += target.tinket;
    // A placeholder error, as the expected needs some value; both branches below overwrite it.
    BundleResult result = std::unexpected(InstallError{});
    if (auto hit = cache_lookup(key)) {
        result = std::move(*hit);
    } else {
        auto loaded = VopAppBundle::load_from_dir(installed->bundle_dir, target.tinket);
        if (loaded) {
            // Cached before the move on the next line, which empties loaded. Failed loads are not
            // cached, so the next open tries again.
            cache_insert(key, *loaded);
            result = std::move(*loaded);
        } else {
            // Reported with the same kind as a failed install, so decide() words it as "install
            // failed: load: " followed by the loader's text.
            result = std::unexpected(
                InstallError{InstallError::Kind::Failed, "load: " + loaded.error()});
        }
    }
    // The compile figure also covers the cache lookup, so a hit shows up as a compile time near
    // zero.
    runtime::report_diagnostic("peer app " + target.url() + ": install " +
                               std::to_string(whole_ms(install_done - started)) + " ms, compile " +
                               std::to_string(whole_ms(Clock::now() - install_done)) + " ms");
    return {std::move(result), std::move(*installed)};
}

OpenedPeerApp open_peer_app(const PeerTarget& target, const std::filesystem::path& root) {
    // Capturing target by reference is sound because the callable is used just for the duration of
    // the call below.
    const PeerRpc rpc = [&target](core::JsonValue request, std::size_t body_limit) {
        return peer_hox_rpc(target, std::move(request), body_limit);
    };
    return open_peer_app_with(rpc, target, root);
}

// Pages and the optional wrapper feed one set, so a type used in several places appears once and
// the names come out sorted.
std::set<std::string> unsupported_node_types(const VopAppBundle& bundle) {
    std::set<std::string> out;
    for (const auto& [id, tree] : bundle.pages) collect_unsupported(tree, out);
    if (bundle.wrapper) collect_unsupported(*bundle.wrapper, out);
    return out;
}

// A failed open is explained first, with NoApp told apart from other failures. For a loaded
// bundle, one unsupported type is enough to give a reason: types "foo" and "bar" end the text with
// "bar, foo".
std::optional<std::string> decide(const BundleResult& result) {
    if (!result) {
        const auto& error = result.error();
        return (error.kind == InstallError::Kind::NoApp ? "no VOP app: " : "install failed: ") +
               error.message;
    }
    const auto types = unsupported_node_types(*result);
    if (types.empty()) return std::nullopt;
    std::string joined;
    for (const auto& type : types) joined += (joined.empty() ? "" : ", ") + type;
    return "the native renderer does not draw node type(s) " + joined;
}

// Copies the keys under the lock, so the list is a snapshot that later opens may outdate.
std::vector<std::string> compiled_cache_keys() {
    auto& cache = compiled_cache();
    std::lock_guard lock(cache.mutex);
    std::vector<std::string> keys;
    for (const auto& [key, bundle] : cache.entries) keys.push_back(key);
    return keys;
}

}  // namespace peer_app
