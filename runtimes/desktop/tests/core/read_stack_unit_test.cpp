#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/read_stack.hpp"

namespace {

using Stack = core::ReadStack<std::string>;
constexpr std::size_t kChunk = Stack::kChunkItems;

std::string item(std::size_t i) { return "item " + std::to_string(i); }

// A list that starts partway into one chunk and ends partway into another, read while an
// outer list is still open below it, comes out whole and in order, and leaves the outer items
// where they were.
TEST(ReadStack, ListsAcrossChunkEdgesComeOutInOrder) {
    Stack stack;
    const std::size_t outer = kChunk - 3;
    core::TreeVector<std::string> inner;
    auto all = core::read_exact(stack, [&] {
        for (std::size_t i = 0; i < outer; ++i) stack.push_back(item(i));
        inner = core::read_exact(stack, [&] {
            for (std::size_t i = 0; i < 2 * kChunk + 5; ++i) stack.push_back(item(1000000 + i));
        });
        stack.push_back(item(outer));
    });
    ASSERT_EQ(inner.size(), 2 * kChunk + 5);
    for (std::size_t i = 0; i < inner.size(); ++i) ASSERT_EQ(inner[i], item(1000000 + i)) << i;
    ASSERT_EQ(all.size(), outer + 1);
    for (std::size_t i = 0; i <= outer; ++i) ASSERT_EQ(all[i], item(i)) << i;
    EXPECT_TRUE(stack.empty());
}

// A read that fails takes its own items off and leaves those below it; the next read on the
// stack sees none of the failed one's.
TEST(ReadStack, AFailedReadLeavesTheStackAsItWas) {
    Stack stack;
    for (std::size_t i = 0; i < kChunk + 1; ++i) stack.push_back(item(i));
    EXPECT_THROW(core::read_exact(stack,
                                  [&] {
                                      for (std::size_t i = 0; i < 3 * kChunk; ++i) stack.push_back("lost");
                                      throw std::runtime_error("bad text");
                                  }),
                 std::runtime_error);
    ASSERT_EQ(stack.size(), kChunk + 1);
    EXPECT_EQ(stack[kChunk], item(kChunk));
    auto next = core::read_exact(stack, [&] { stack.push_back("next"); });
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0], "next");
    EXPECT_EQ(stack.size(), kChunk + 1);
}

// Items stay where they were pushed while more are pushed above them, and a long read's chunks go
// back once it has moved out, all but one spare.
TEST(ReadStack, ItemsNeverMoveAndChunksGoBack) {
    Stack stack;
    std::string& first = stack.emplace_back("first");
    const std::string* at = &first;
    const char* text = first.c_str();
    auto list = core::read_exact(stack, [&] {
        for (std::size_t i = 0; i < 10 * kChunk; ++i) stack.push_back(item(i));
    });
    EXPECT_EQ(&stack[0], at);
    EXPECT_EQ(stack[0].c_str(), text);
    EXPECT_EQ(list.size(), 10 * kChunk);
    EXPECT_EQ(stack.chunk_count(), 2u);
    stack.truncate(0);
    EXPECT_EQ(stack.chunk_count(), 2u);
}

}  // namespace
