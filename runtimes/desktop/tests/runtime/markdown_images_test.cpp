/*
 * Checks that the image addresses of a Markdown text are listed once each, in order of first use.
 */
#include "runtime/markdown_images.hpp"

#include <gtest/gtest.h>

TEST(MarkdownImages, DistinctImageUrlsInOrder) {
    const std::string text =
        "# Trip\n\n![a]( https://img.example/one.jpg )\n\nSee `![no](https://img.example/code.jpg)`.\n\n"
        "```\n![no](https://img.example/fenced.jpg)\n```\n\n"
        "- item ![b](/photos/two.png \"title\") and ![c](https://img.example/one.jpg)\n"
        "[link](https://img.example/link.jpg)\n\n![ref][r]\n\n[r]: /photos/ref.webp\n";
    // The second one.jpg is dropped as a repeat, the reference image gives its definition's
    // address, and code and plain links give nothing.
    EXPECT_EQ(markdown::extract_markdown_image_urls(text),
              (std::vector<std::string>{"https://img.example/one.jpg", "/photos/two.png",
                                        "/photos/ref.webp"}));
    EXPECT_TRUE(markdown::extract_markdown_image_urls("").empty());
    EXPECT_TRUE(markdown::extract_markdown_image_urls("no images here").empty());
}
