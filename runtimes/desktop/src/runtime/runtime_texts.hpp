#pragma once

// The runtime's own texts (load failures, failed acts, the store's field names) in the page's
// language, from the catalogues' [runtime] section.

#include "core/ui_text.hpp"

namespace runtime {

inline const core::UiTexts& runtime_texts() {
    static const core::UiTexts texts("runtime");
    return texts;
}

}  // namespace runtime
