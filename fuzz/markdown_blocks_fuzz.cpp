// libFuzzer target: the markdown block parser (md4c underneath) on hostile page text. Reading is
// pure, so the same text must always give the same blocks.

#include "fuzz_support.hpp"
#include "runtime/markdown_blocks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    const auto blocks = markdown::parse_markdown_blocks(text);
    fuzz::check(markdown::parse_markdown_blocks(text) == blocks);
    return 0;
}
