#pragma once

// The page id and URL parameters before event steps run; the page changed when either differs
// after (the parameters compared as sets of members).

#include <string>

#include "core/json.hpp"
#include "runtime/store.hpp"

namespace page_window {

struct PageMark {
    std::string page;
    core::JsonObject params;

    explicit PageMark(const VopRuntimeStore& store)
        : page(store.page_session().current_page()), params(store.page_session().url_params()) {}
    bool changed(const VopRuntimeStore& store) const {
        return store.page_session().current_page() != page ||
               store.page_session().url_params() != params;
    }
};

}  // namespace page_window
