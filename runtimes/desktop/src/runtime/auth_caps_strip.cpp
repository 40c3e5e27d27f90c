#include "runtime/auth_caps_strip.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "core/json.hpp"
#include "core/vop_node.hpp"
#include "runtime/path_confinement.hpp"

namespace runtime {

namespace fs = std::filesystem;

namespace {

// Removal order matters: removing a key moves the object's last member into its slot.
constexpr const char* kCapabilityKeys[] = {
    "webauthn",       "formSubmit",         "popup",        "postMessageToOpener",
    "postMessageOnSuccess", "serviceCall",  "persistPreference", "walletLocale",
    "walletAppInfo",  "walletMemberAppInfo", "mobileFirst", "pickFile",
};

bool is_auth_capability_key(std::string_view key) {
    for (const char* capability : kCapabilityKeys)
        if (key == capability) return true;
    return false;
}

}  // namespace

bool is_trusted_identity_vop_path(const fs::path& repo_root, const fs::path& app_dir) {
    std::error_code ec;
    const fs::path trusted = fs::canonical(repo_root / "tinkets/identity/.vop", ec);
    if (ec) return false;
    const fs::path app = fs::canonical(app_dir, ec);
    if (ec) return false;
    return is_same_or_below(app, trusted);
}

void strip_auth_capability_props_map(core::JsonObject& props) {
    // Most props hold none of the keys; one pass over them settles that, where erasing each key
    // by name looked all twelve up in every node of the page. When one is there the keys go in
    // their order, which decides where the members left behind stand.
    const bool any = std::ranges::any_of(props, [](const auto& member) {
        return member.first == "poll" || is_auth_capability_key(member.first);
    });
    if (!any) return;
    for (const char* key : kCapabilityKeys) props.erase(key);
    if (core::JsonValue* poll = props.find("poll")) {
        if (core::JsonObject* poll_object = poll->if_object()) poll_object->erase("serviceCall");
    }
}

void strip_auth_caps_in_node(VopJsonNode& node) {
    if (node.props) strip_auth_capability_props_map(*node.props);
    if (node.children) {
        for (auto& child : *node.children) strip_auth_caps_in_node(child);
    }
}

}  // namespace runtime
