// libFuzzer target: our TeX math parser on hostile formulas, inline and display. A formula either
// parses into nodes that can be described or fails with a message; it never does both.

#include "fuzz_support.hpp"
#include "render/markdown/tex_math.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    for (const bool display : {false, true}) {
        auto parsed = markdown::parse_tex_math(text, display);
        if (parsed) {
            (void)markdown::describe_math_nodes(*parsed);
        } else {
            fuzz::check(!parsed.error().empty());
        }
    }
    (void)markdown::resolve_math_symbol(text);
    return 0;
}
