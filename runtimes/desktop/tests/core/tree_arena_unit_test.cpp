#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/tree_arena.hpp"
#include "core/vop_node.hpp"

namespace {

// A page tree wide and deep enough to fill several chunks.
std::string large_tree_text(int sections) {
    std::string text = R"({"id":"root","type":"view","children":[)";
    for (int i = 0; i < sections; ++i) {
        if (i > 0) text += ',';
        text += R"({"id":"s)" + std::to_string(i) +
                R"(","type":"text","props":{"label":"a label long enough to need its own block )" +
                std::to_string(i) + R"(","tags":["a","b"]},"events":{"click":{"target":"x"}},)" +
                R"("visible":"$state.open || $session.user.name == 'somebody'"})";
    }
    text += "]}";
    return text;
}

// Where a block lies, by an address inside it.
bool in_arena(const void* p) { return core::in_tree_arena(p); }

TEST(TreeArena, OnlyTheNodeTypesContainersAreCutFromAScope) {
    core::TreeVector<int> before_scope(4);
    std::unique_ptr<std::string> plain;
    core::TreeVector<int> small;
    core::TreeVector<char> large;
    {
        core::TreeArenaScope scope;
        // Anything else the thread allocates meanwhile is the heap's.
        plain = std::make_unique<std::string>(40, 'y');
        small.resize(10);
        large.resize(core::kTreeArenaLargestBlock + 1);
    }
    const core::TreeVector<int> after_scope(4);
    EXPECT_FALSE(in_arena(before_scope.data()));
    EXPECT_FALSE(in_arena(plain.get()));
    EXPECT_FALSE(in_arena(plain->data()));
    EXPECT_TRUE(in_arena(small.data()));
    // Past the largest block a buffer is the heap's, scope or not.
    EXPECT_FALSE(in_arena(large.data()));
    EXPECT_FALSE(in_arena(after_scope.data()));
    // Blocks are aligned as operator new promises.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(small.data()) % __STDCPP_DEFAULT_NEW_ALIGNMENT__,
              0u);
    // A block moves between arena and heap containers and is freed where it lives.
    std::swap(small, before_scope);
    EXPECT_TRUE(in_arena(before_scope.data()));
    EXPECT_FALSE(in_arena(small.data()));
    before_scope.assign(30, 7);
    EXPECT_FALSE(in_arena(before_scope.data()));
    EXPECT_EQ(before_scope, core::TreeVector<int>(30, 7));
}

TEST(TreeArena, ATreeReadFromTextLiesInTheArenaAndEqualsOneBuiltOnTheHeap) {
    // Twenty children: their vector is within the largest block.
    const std::string text = large_tree_text(20);
    auto read = VopJsonNode::deserialize(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_TRUE(read->children.has_value());
    EXPECT_TRUE(in_arena(read->children->data()));
    const VopJsonNode& first = read->children->front();
    ASSERT_TRUE(first.props.has_value());
    EXPECT_TRUE(in_arena(&*first.props->begin()));
    EXPECT_TRUE(in_arena(first.props->find("tags")->as_array().data()));
    ASSERT_TRUE(first.events.has_value());
    EXPECT_TRUE(in_arena(&*first.events->begin()));
    // Strings are the heap's.
    EXPECT_FALSE(in_arena(first.props->find("label")->as_string().data()));

    auto value = core::JsonValue::parse(text);
    ASSERT_TRUE(value.has_value());
    auto built = VopJsonNode::from_value(*value);
    ASSERT_TRUE(built.has_value());
    EXPECT_FALSE(in_arena(built->children->data()));
    EXPECT_EQ(*read, *built);

    // A copy and the edits made to the tree later are the heap's; the tree stays whole.
    VopJsonNode copy = *read;
    EXPECT_FALSE(in_arena(copy.children->data()));
    EXPECT_FALSE(in_arena(&*copy.children->front().props->begin()));
    read->children->front().props->insert_or_assign(
        "label", core::JsonValue("changed, and long enough to allocate"));
    read->children->push_back(copy.children->back());
    EXPECT_FALSE(in_arena(read->children->data()));
    EXPECT_EQ(read->children->front().props->find("label")->as_string(),
              "changed, and long enough to allocate");
    EXPECT_EQ(read->children->back(), copy.children->back());
}

// Held past the end of the process, as a cache the program never frees holds its trees: the leak
// checker, run at exit under the sanitizers, must find the heap blocks of the tree's strings
// through the arena's chunks.
TEST(TreeArena, ATreeHeldToTheEndOfTheProcessLeaksNothing) {
    auto read = VopJsonNode::deserialize(large_tree_text(3));
    ASSERT_TRUE(read.has_value());
    static const VopJsonNode* const held = new VopJsonNode(std::move(*read));
    EXPECT_TRUE(in_arena(held->children->data()));
    EXPECT_FALSE(in_arena(held->children->front().props->find("label")->as_string().data()));
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer sees the arena's blocks: one freed is no longer addressable.
TEST(TreeArenaDeathTest, TheAddressSanitizerCatchesAUseOfAFreedBlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const int* freed = nullptr;
            {
                core::TreeArenaScope scope;
                core::TreeVector<int> items(8, 1);
                freed = items.data();
            }
            std::printf("%d\n", *static_cast<const volatile int*>(freed));
        },
        "use-after-poison");
}
#endif

TEST(TreeArena, ChunksGoBackOnceEveryBlockIsFreedOnAnyThread) {
    const std::string text = large_tree_text(3000);
    const std::size_t before = core::tree_arena_chunks_in_use();
    std::optional<VopJsonNode> tree;
    // Read on a thread that then ends, freed here.
    std::thread reader([&] {
        auto read = VopJsonNode::deserialize(text);
        if (read) tree = std::move(*read);
    });
    reader.join();
    ASSERT_TRUE(tree.has_value());
    EXPECT_GT(core::tree_arena_chunks_in_use(), before + 1)
        << "the tree should span several chunks";
    tree.reset();
    EXPECT_EQ(core::tree_arena_chunks_in_use(), before);

    // Read here, freed on another thread: only the chunk this thread still cuts from stays.
    {
        auto again = VopJsonNode::deserialize(text);
        ASSERT_TRUE(again.has_value());
        std::thread([node = std::move(*again)]() mutable {
            VopJsonNode gone = std::move(node);
        }).join();
    }
    EXPECT_LE(core::tree_arena_chunks_in_use(), before + 1);
}

TEST(TreeArena, EmptiedChunksAreKeptUpToTheLimitAndReusedByTheNextRead) {
    const std::string text = large_tree_text(3000);
    core::set_tree_arena_kept_chunks(1000);
    {
        std::thread([&] { (void)VopJsonNode::deserialize(text); }).join();
    }
    const std::size_t kept = core::tree_arena_chunks_kept();
    EXPECT_GT(kept, 1u);
    const std::size_t in_use = core::tree_arena_chunks_in_use();
    {
        std::thread([&] {
            auto read = VopJsonNode::deserialize(text);
            // The second read takes the kept chunks rather than new ones.
            EXPECT_LT(core::tree_arena_chunks_kept(), kept);
            EXPECT_TRUE(read.has_value());
        }).join();
    }
    EXPECT_EQ(core::tree_arena_chunks_in_use(), in_use);
    EXPECT_EQ(core::tree_arena_chunks_kept(), kept);

    // A lower limit, and the idle trim, give the pages back.
    core::set_tree_arena_kept_chunks(2);
    EXPECT_LE(core::tree_arena_chunks_kept(), 2u);
    core::release_kept_tree_arena_chunks();
    EXPECT_EQ(core::tree_arena_chunks_kept(), 0u);
    // A chunk whose pages went back is cut from again, zeroed by the system, without fault.
    std::thread([&] {
        auto read = VopJsonNode::deserialize(text);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->children->size(), 3000u);
    }).join();
    core::set_tree_arena_kept_chunks(4);
}

}  // namespace
