// libFuzzer target: the record reader of the page-language compile driver's output (a whole
// compiled app, or one compiled page), which comes from a child process running scripts.

#include "fuzz_support.hpp"
#include "runtime/vop_compile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    if (auto app = runtime::decode_compiled_app_out(text); !app) fuzz::check(!app.error().empty());
    if (auto page = runtime::decode_compiled_vop_page(text); !page)
        fuzz::check(!page.error().empty());
    return 0;
}
