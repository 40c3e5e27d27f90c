#pragma once

// Image URLs of a markdown text, read from its parsed blocks, so that code spans and code blocks
// never count and the pictures fetched are exactly the ones the drawing looks up.

#include <string>
#include <string_view>
#include <vector>

namespace markdown {

// The distinct image URLs of the text's images, trimmed, in order of first occurrence.
std::vector<std::string> extract_markdown_image_urls(std::string_view text);

}  // namespace markdown
