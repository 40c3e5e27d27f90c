#include <gtest/gtest.h>

#include <chrono>

#include "runtime/store_file_cache.hpp"

namespace {

using std::chrono::milliseconds;

const runtime::Instant kT0 = runtime::Instant(std::chrono::hours(1000));
constexpr milliseconds kWait{800};

// A fetch counts as long from when its latest request went out, and only while that request is
// still under way: a forget drops the request but leaves its stamp behind.
TEST(FileCache, AFetchIsLongFromItsLatestRequestWhileItIsUnderWay) {
    runtime::FileCache cache;
    ASSERT_TRUE(cache.request_fetch("/docs", kT0));
    EXPECT_EQ(cache.fetch_started_at("/docs"), kT0);
    EXPECT_FALSE(cache.has_long_fetch(kWait, kT0 + kWait - milliseconds(1)));
    EXPECT_TRUE(cache.has_long_fetch(kWait, kT0 + kWait));

    // A second request while one is under way sends nothing and keeps the first one's start.
    EXPECT_FALSE(cache.request_fetch("/docs", kT0 + milliseconds(500)));
    EXPECT_EQ(cache.fetch_started_at("/docs"), kT0);

    cache.forget_list("/docs");
    EXPECT_EQ(cache.fetch_started_at("/docs"), std::nullopt);
    EXPECT_FALSE(cache.has_long_fetch(kWait, kT0 + 10 * kWait));

    const runtime::Instant again = kT0 + 5 * kWait;
    ASSERT_TRUE(cache.request_fetch("/docs", again));
    EXPECT_EQ(cache.fetch_started_at("/docs"), again);
    EXPECT_FALSE(cache.has_long_fetch(kWait, again + kWait - milliseconds(1)));
    EXPECT_TRUE(cache.has_long_fetch(kWait, again + kWait));

    cache.receive_listing("/docs", {});
    EXPECT_EQ(cache.fetch_started_at("/docs"), std::nullopt);
    EXPECT_FALSE(cache.has_long_fetch(kWait, again + 10 * kWait));
}

}  // namespace
