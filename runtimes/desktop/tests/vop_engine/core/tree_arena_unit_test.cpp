#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vop_engine/core/tree_arena.hpp"
#include "vop_engine/core/vop_node.hpp"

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

class TreeArena : public ::testing::Test {
protected:
    void SetUp() override {
        if (!core::tree_arena_enabled()) GTEST_SKIP() << "this build has no arena (sanitizers)";
    }
};

TEST_F(TreeArena, OnlyAllocationsInsideAScopeAreCutFromIt) {
    auto outside = std::make_unique<std::string>(40, 'x');
    std::unique_ptr<std::string> inside;
    std::unique_ptr<std::vector<char>> large;
    {
        core::TreeArenaScope scope;
        inside = std::make_unique<std::string>(40, 'y');
        large = std::make_unique<std::vector<char>>(core::kTreeArenaLargestBlock + 1);
    }
    EXPECT_FALSE(core::in_tree_arena(outside.get()));
    EXPECT_TRUE(core::in_tree_arena(inside.get()));
    EXPECT_TRUE(core::in_tree_arena(inside->data()));
    EXPECT_TRUE(core::in_tree_arena(large.get()));
    // Past the largest block a buffer is the heap's, scope or not.
    EXPECT_FALSE(core::in_tree_arena(large->data()));
    // Blocks are aligned as operator new promises.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(inside->data()) % __STDCPP_DEFAULT_NEW_ALIGNMENT__,
              0u);
}

TEST_F(TreeArena, ATreeReadFromTextLiesInTheArenaAndEqualsOneBuiltOnTheHeap) {
    // Twenty children: their vector is within the largest block.
    const std::string text = large_tree_text(20);
    auto read = VopJsonNode::deserialize(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_TRUE(read->children.has_value());
    EXPECT_TRUE(core::in_tree_arena(read->children->data()));
    const VopJsonNode& first = read->children->front();
    ASSERT_TRUE(first.props.has_value());
    EXPECT_TRUE(core::in_tree_arena(first.props->find("label")->as_string().data()));

    auto value = core::JsonValue::parse(text);
    ASSERT_TRUE(value.has_value());
    auto built = VopJsonNode::from_value(*value);
    ASSERT_TRUE(built.has_value());
    EXPECT_FALSE(core::in_tree_arena(built->children->data()));
    EXPECT_EQ(*read, *built);

    // A copy and the edits made to the tree later are the heap's; the tree stays whole.
    VopJsonNode copy = *read;
    EXPECT_FALSE(core::in_tree_arena(copy.children->data()));
    read->children->front().props->insert_or_assign(
        "label", core::JsonValue("changed, and long enough to allocate"));
    EXPECT_EQ(read->children->front().prop_str("label"), "changed, and long enough to allocate");
    EXPECT_EQ(read->children->back(), copy.children->back());
}

TEST_F(TreeArena, ChunksGoBackOnceEveryBlockIsFreedOnAnyThread) {
    const std::string text = large_tree_text(400);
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

TEST_F(TreeArena, EmptiedChunksAreKeptUpToTheLimitAndReusedByTheNextRead) {
    const std::string text = large_tree_text(400);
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
        EXPECT_EQ(read->children->size(), 400u);
    }).join();
    core::set_tree_arena_kept_chunks(4);
}

}  // namespace
