/*
 * Filters the parser's flat block list, so one loop without recursion also reaches pictures
 * written inside lists or quotes. A linear search of the result drops repeats while keeping source
 * order.
 */
#include "runtime/markdown_images.hpp"

#include <algorithm>

#include "runtime/markdown_blocks.hpp"
#include "runtime/unicode_text.hpp"

namespace markdown {

std::vector<std::string> extract_markdown_image_urls(std::string_view text) {
    std::vector<std::string> urls;
    for (const MdBlock& block : parse_markdown_blocks(text)) {
        const auto* image = std::get_if<MdBlock::Image>(&block.v);
        if (!image) continue;
        std::string url(runtime::trim_unicode_whitespace(image->url));
        if (!url.empty() && std::ranges::find(urls, url) == urls.end())
            urls.push_back(std::move(url));
    }
    return urls;
}

}  // namespace markdown
