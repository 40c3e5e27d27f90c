/*
 * Checks that the application data directory starts out empty and that a second set is refused
 * without replacing the stored path.
 */
#include <gtest/gtest.h>

#include "voice/app_data_dir.hpp"

TEST(VoiceAppDataDir, FirstStoreWinsLaterOnesAreIgnored) {
    voice::AppDataDir dir;
    EXPECT_EQ(dir.get(), std::nullopt);
    EXPECT_TRUE(dir.set("/data/first"));
    EXPECT_FALSE(dir.set("/data/second"));
    EXPECT_EQ(dir.get(), std::filesystem::path("/data/first"));
}
