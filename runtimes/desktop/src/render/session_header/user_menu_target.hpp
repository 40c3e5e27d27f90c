#pragma once

// What one item of the header's user menu does when picked; the header carries out Href,
// SignOut and NoAction itself and hands Src and Exec to the host.

#include <optional>
#include <string>
#include <variant>

#include "core/json.hpp"

namespace session_header {

struct UserMenuTarget {
    struct Href {
        std::string href;
        bool operator==(const Href&) const = default;
    };
    struct Src {
        std::string src;
        std::optional<std::string> id;
        bool operator==(const Src&) const = default;
    };
    struct Exec {
        std::string path;
        core::JsonObject args;  // empty when the item gave none
        std::optional<std::string> id;
        bool operator==(const Exec&) const = default;
    };
    struct SignOut {
        bool operator==(const SignOut&) const = default;
    };
    struct NoAction {
        bool operator==(const NoAction&) const = default;
    };

    std::variant<Href, Src, Exec, SignOut, NoAction> action;
    bool operator==(const UserMenuTarget&) const = default;
};

}  // namespace session_header
