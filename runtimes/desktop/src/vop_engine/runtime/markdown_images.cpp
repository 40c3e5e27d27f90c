/*
 * Lets md4c parse the text and collects the image addresses it reports, in order of first
 * appearance and without repeats. Because a real parser decides what an image is, image syntax
 * inside a code block is not picked up.
 */
#include "vop_engine/runtime/markdown_images.hpp"

#include <md4c.h>

#include <algorithm>

#include "vop_engine/runtime/unicode_text.hpp"

namespace markdown {

namespace {

// The attribute with its entities and escapes as the parser split them; an entity stays as
// written, since a URL that needs one is not one we fetch anyway.
std::string attribute_text(const MD_ATTRIBUTE& attr) {
    std::string out;
    // The offsets end with one equal to `size`, which stops the loop and makes reading entry i + 1
    // valid.
    for (int i = 0; attr.substr_offsets[i] < attr.size; ++i) {
        const MD_OFFSET begin = attr.substr_offsets[i];
        const MD_OFFSET end = attr.substr_offsets[i + 1];
        if (attr.substr_types[i] == MD_TEXT_NULLCHAR) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(attr.text + begin, end - begin);
        }
    }
    return out;
}

int enter_span(MD_SPANTYPE type, void* detail, void* user) {
    if (type != MD_SPAN_IMG) return 0;
    auto& urls = *static_cast<std::vector<std::string>*>(user);
    const auto* img = static_cast<const MD_SPAN_IMG_DETAIL*>(detail);
    std::string url(runtime::trim_unicode_whitespace(attribute_text(img->src)));
    // Trimming comes first, so an address of blanks alone is dropped and two that differ only in
    // outer blanks count as one.
    if (!url.empty() && std::ranges::find(urls, url) == urls.end()) urls.push_back(std::move(url));
    return 0;
}

// md4c calls its callbacks without testing for null, so the unused ones need a function too;
// returning 0 lets the parse go on.
int ignore_block(MD_BLOCKTYPE, void*, void*) { return 0; }
int ignore_span(MD_SPANTYPE, void*, void*) { return 0; }
int ignore_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

}  // namespace

std::vector<std::string> extract_markdown_image_urls(std::string_view text) {
    std::vector<std::string> urls;
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = ignore_block;
    parser.leave_block = ignore_block;
    parser.enter_span = enter_span;
    parser.leave_span = ignore_span;
    parser.text = ignore_text;
    md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &urls);
    return urls;
}

}  // namespace markdown
