#include <benchmark/benchmark.h>
#include <malloc.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <string>

#include "core/json.hpp"
#include "core/tree_arena.hpp"
#include "core/vop_node.hpp"

// Reading a large page tree: our one-pass node reader and our JSON value beside two widely used
// general JSON libraries (RapidJSON's DOM, the yardstick for speed, and nlohmann), on the same
// generated text in the same run.

namespace {

// A deterministic tree of about 5 MB: a wide root whose sections each hold a deep chain, every
// node carrying props, state, a visibility condition and events the way real pages do.
class TreeWriter {
public:
    std::string build(std::size_t target_bytes) {
        out_.reserve(target_bytes + 4096);
        out_ += R"({"id":"root","type":"view","props":{"mode":"page","gap":12},"children":[)";
        for (int section = 0; out_.size() < target_bytes; ++section) {
            if (section > 0) out_ += ',';
            chain(section, 0);
        }
        out_ += "]}";
        return std::move(out_);
    }

private:
    void node_head(int section, int level, int index) {
        const int n = ++counter_;
        out_ += R"({"id":"n)" + std::to_string(n) + R"(","type":")" + kTypes[n % 6] + "\"";
        out_ += R"(,"props":{"label":"Item )" + std::to_string(index) +
                R"( \u00e9t\u00e9 \"quoted\"","width":)" + std::to_string(120 + n % 400) +
                R"(,"ratio":)" + std::to_string(n % 97) + ".25" + R"(,"offset":-)" +
                std::to_string(n % 13) + R"(,"enabled":)" + (n % 2 ? "true" : "false") +
                R"(,"tags":["a","bb","ccc"],"style":{"color":"#1f2937","pad":[4,8,4,8]}})";
        out_ += R"(,"state":{"open":false,"count":)" + std::to_string(n % 7) + "}";
        out_ += R"(,"visible":"$state.open || $session.user.name == 'x'")";
        if (n % 3 == 0) {
            out_ += R"(,"events":{"click":{"target":"n)" + std::to_string(n) +
                    R"(","set":{"state":{"open":true}}},"submit":[{"exec":"/svc/do","args":{"id":)" +
                    std::to_string(n) + R"(}},{"target":"_root","navigate":"/p/$args.id"}]})";
        }
        if (n % 5 == 0) out_ += R"(,"propBind":{"label":"data.title"},"src":"/files/x.json")";
        (void)section;
        (void)level;
    }

    void chain(int section, int level) {
        node_head(section, level, level);
        out_ += R"(,"children":[)";
        // A few leaves beside every link of the chain make it wide as well as deep.
        for (int leaf = 0; leaf < 3; ++leaf) {
            if (leaf > 0) out_ += ',';
            node_head(section, level + 1, leaf);
            out_ += '}';
        }
        if (level < 40) {
            out_ += ',';
            chain(section, level + 1);
        }
        out_ += "]}";
    }

    static constexpr const char* kTypes[] = {"view", "text", "action", "input", "image", "list"};
    std::string out_;
    int counter_ = 0;
};

// glibc gives the free top of its heap back to the system while its trim threshold is low, and
// raises that threshold only once the process frees a large mapped block. Whether each iteration
// then reads into fresh pages hung on which block of a reader's own stacks happened to be mapped
// and freed first (64 bytes less in the node record took the page-tree reader from 37 to 60 ms a
// read), not on the reader. The thresholds are pinned where glibc itself settles after freeing a large block (its
// largest mmap threshold, twice that for trimming), for every reader alike.
void pin_heap_thresholds() {
    constexpr int kMmapThreshold = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * kMmapThreshold);
    // The page-tree arena keeps as much emptied memory as the heap keeps above.
    core::set_tree_arena_kept_chunks(2 * kMmapThreshold / core::kTreeArenaChunkBytes);
}

const std::string& page_tree_text() {
    static const std::string text = [] {
        pin_heap_thresholds();
        return TreeWriter().build(5u << 20);
    }();
    return text;
}

// Reads the page tree with a reader that answers std::expected, stopping at its first error.
template <typename Read>
void read_page_tree(benchmark::State& state, Read read) {
    const std::string& text = page_tree_text();
    for (auto _ : state) {
        auto result = read(text);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadPageTree_VopJsonNode(benchmark::State& state) {
    read_page_tree(state, [](const std::string& text) { return VopJsonNode::deserialize(text); });
}
BENCHMARK(BM_ReadPageTree_VopJsonNode)->Unit(benchmark::kMillisecond);

void BM_ReadPageTree_CoreJsonValue(benchmark::State& state) {
    read_page_tree(state, [](const std::string& text) { return core::JsonValue::parse(text); });
}
BENCHMARK(BM_ReadPageTree_CoreJsonValue)->Unit(benchmark::kMillisecond);

void BM_ReadPageTree_NlohmannParse(benchmark::State& state) {
    const std::string& text = page_tree_text();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPageTree_NlohmannParse)->Unit(benchmark::kMillisecond);

// A DOM with copied strings, as our readers make: not the in-situ mode, which would need a
// writable copy of the text.
void BM_ReadPageTree_RapidJsonDom(benchmark::State& state) {
    const std::string& text = page_tree_text();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text.data(), text.size());
        if (document.HasParseError()) {
            state.SkipWithError("RapidJSON refused the page tree");
            break;
        }
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPageTree_RapidJsonDom)->Unit(benchmark::kMillisecond);

void BM_WritePageTree_VopJsonNode(benchmark::State& state) {
    const VopJsonNode node = *VopJsonNode::deserialize(page_tree_text());
    std::size_t bytes = 0;
    std::string out;
    for (auto _ : state) {
        out.clear();  // keeps its capacity: the writer is measured, not the allocator
        node.serialize(out);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WritePageTree_VopJsonNode)->Unit(benchmark::kMillisecond);

}  // namespace
