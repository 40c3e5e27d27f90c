#pragma once

// What one entry of the header's user menu does when picked; the host carries it out.

#include <optional>
#include <string>
#include <variant>

#include "vop_engine/core/json.hpp"

namespace renderer {

struct UserMenuTarget {
    struct Href {
        std::string href;
    };
    struct Src {
        std::string src;
        std::optional<std::string> id;
    };
    struct Exec {
        std::string path;
        core::JsonObject args;  // empty when the item gave none
        std::optional<std::string> id;
    };
    struct SignOut {};
    struct NoAction {};

    std::variant<Href, Src, Exec, SignOut, NoAction> action;
};

}  // namespace renderer
