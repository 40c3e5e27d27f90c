// libFuzzer target: every reader of page JSON and the template and condition language on
// hostile input. Beyond not crashing, it checks that what is read writes back to text that reads
// as the same thing, and that the text and parsed-value node readers agree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context_chat.hpp"
#include "core/expr.hpp"
#include "core/json.hpp"
#include "core/vop_event.hpp"
#include "core/vop_manifest.hpp"
#include "core/vop_node.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

const core::JsonObject& sample_map() {
    static const core::JsonObject map = [] {
        auto v = core::JsonValue::parse(
            R"({"open":true,"n":"7","user":{"name":"a","tags":[1]},"entry":{"x":0},)"
            R"("__params":{"p":"q"},"__result":{"id":2.5},"__inputs":{},"__generate":{"a.b":"c"}})");
        return v->as_object();
    }();
    return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto value = core::JsonValue::parse(text);
    if (value) {
        const std::string written = value->to_string();
        auto again = core::JsonValue::parse(written);
        check(again.has_value() && *again == *value && again->to_string() == written);
    }

    if (value && value->is_object()) {
        // Removing every other key leaves the rest findable and the removed ones gone.
        core::JsonObject object = value->as_object();
        std::vector<std::string> removed;
        for (std::size_t i = 0; i < value->as_object().size(); i += 2) {
            removed.push_back(value->as_object().member_at(i).first);
        }
        for (const auto& key : removed) check(object.erase(key));
        for (const auto& key : removed) check(object.find(key) == nullptr);
        for (const auto& [key, member] : object) check(object.find(key) == &member);
        check(object.size() + removed.size() == value->as_object().size());
    }

    auto node = VopJsonNode::deserialize(text);
    if (node) {
        auto back = VopJsonNode::deserialize(node->to_json_string());
        check(back.has_value() && *back == *node);
        // Text the one-pass reader accepts reads the same through a parsed value.
        check(value.has_value());
        auto from_value = VopJsonNode::from_value(*value);
        check(from_value.has_value() && *from_value == *node);
        check(VopJsonNode::from_value(node->to_value()).value() == *node);
    } else if (value) {
        (void)VopJsonNode::from_value(*value);
    }

    if (auto manifest = VopManifest::deserialize(text)) {
        for (const auto& [id, page] : manifest->pages) (void)page.requires_login();
        if (manifest->context_chat) {
            (void)manifest->context_chat->candidate_channels(manifest->default_page, manifest->title);
        }
    }
    if (auto events = core::parse_event_map(text)) {
        std::string out;
        core::write_event_map(out, *events);
        auto back = core::parse_event_map(out);
        check(back.has_value() && *back == *events);
    }

    const core::JsonObject& map = sample_map();
    const core::LocaleTables tables = {{"en", {{"k", "${$state.open} $locale $t(k)"}}}};
    (void)core::eval_expr_str(text, map, map, map);
    (void)core::resolve_vop_string(text, "en", tables, map, map, map);
    (void)core::lookup_expr_json(text, map, map, map);
    (void)core::normalize_channel_slug(text);
    return 0;
}
