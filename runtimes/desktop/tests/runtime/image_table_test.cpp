#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/image_table.hpp"

namespace {

constexpr std::size_t kPicture = 10;  // bytes of each picture here

std::string url_of(int i) {
    return "/thumbs/" + std::to_string(i) + ".png";
}

// A page showing `shown`: each build looks every picture up, and those missing are fetched and
// stored after it, as the window's fetches land between builds. Counts each URL's fetches.
void build_and_fetch(runtime::ImageTable& table, const std::vector<int>& shown,
                     std::map<int, int>& fetches) {
    table.begin_build();
    std::vector<int> missing;
    for (int i : shown) {
        table.find(url_of(i));
        if (!table.contains(url_of(i))) missing.push_back(i);
    }
    for (int i : missing) {
        ++fetches[i];
        table.insert_or_assign(url_of(i), nullptr, kPicture);
    }
}

TEST(ImageTable, PicturesOfOneViewOverTheBoundAreFetchedOnceAndAllKept) {
    // Six pictures shown together against room for four: none pushes another out.
    runtime::ImageTable table(4 * kPicture);
    const std::vector<int> shown = {0, 1, 2, 3, 4, 5};
    std::map<int, int> fetches;
    for (int build = 0; build < 6; ++build) build_and_fetch(table, shown, fetches);
    for (int i : shown) {
        EXPECT_EQ(fetches[i], 1) << url_of(i);
        EXPECT_TRUE(table.contains(url_of(i))) << url_of(i);
    }
    EXPECT_EQ(table.bytes(), shown.size() * kPicture);
}

TEST(ImageTable, PicturesNoLongerShownGoOnceTwoBuildsHavePassedThem) {
    struct Case {
        int builds_since;  // builds of the other view after the first view's last build
        bool kept;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{5, false}}) {
        SCOPED_TRACE(c.builds_since);
        runtime::ImageTable table(4 * kPicture);
        std::map<int, int> fetches;
        build_and_fetch(table, {0, 1, 2, 3}, fetches);
        // Scrolled on: four other pictures, looked up by each build from then on.
        if (c.builds_since == 0) {
            for (int i = 4; i < 8; ++i) table.insert_or_assign(url_of(i), nullptr, kPicture);
        } else {
            for (int b = 0; b < c.builds_since; ++b) build_and_fetch(table, {4, 5, 6, 7}, fetches);
        }
        EXPECT_EQ(table.contains(url_of(0)), c.kept);
        EXPECT_EQ(table.bytes(), (c.kept ? 8 : 4) * kPicture);
        for (int i = 4; i < 8; ++i) EXPECT_TRUE(table.contains(url_of(i))) << url_of(i);
    }
}

TEST(ImageTable, WithoutBuildsTheLeastRecentlyUsedGoAndTheNewestStays) {
    runtime::ImageTable table(3 * kPicture);
    for (int i = 0; i < 3; ++i) table.insert_or_assign(url_of(i), nullptr, kPicture);
    table.find(url_of(0));
    table.insert_or_assign(url_of(3), nullptr, kPicture);
    EXPECT_TRUE(table.contains(url_of(0)));
    EXPECT_FALSE(table.contains(url_of(1)));
    EXPECT_EQ(table.bytes(), 3 * kPicture);
    // One picture alone over the bound is kept, alone.
    table.insert_or_assign(url_of(9), nullptr, 5 * kPicture);
    EXPECT_TRUE(table.contains(url_of(9)));
    EXPECT_EQ(table.size(), 1u);
}

}  // namespace
