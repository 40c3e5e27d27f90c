// libFuzzer target: the readers of file-service answers (stat, list, read envelopes, exec data,
// probes, uploads, acquire-from) and of page service-call answers, all of which come from the
// daemon or a mesh peer. Beyond not crashing: an entry read back from what it writes is the same
// entry, and a service-call answer that is not on a token path never hands a token to the page.

#include <string>

#include "fuzz_support.hpp"
#include "net/hox/hox_answers.hpp"
#include "net/auth_caps/service_answer.hpp"
#include "core/json.hpp"
#include "runtime/hox_entry.hpp"

namespace {

bool holds_token_field(const core::JsonValue& value) {
    if (const auto* object = value.if_object()) {
        for (const auto& [key, member] : *object) {
            if (key == "token" || key == "jwt" || key == "idToken" || key == "accessToken" ||
                key == "sessionToken" || key == "refreshToken" || holds_token_field(member)) {
                return true;
            }
        }
    } else if (const auto* array = value.if_array()) {
        for (const auto& element : *array) {
            if (holds_token_field(element)) return true;
        }
    }
    return false;
}

const HoxExecSource& exec_source() {
    static const HoxExecSource source = [] {
        HoxExecSource s;
        s.path = "/actions/list";
        s.entries_field = "items";
        s.key_field = "key";
        s.label_field = "title";
        s.url_field = "url";
        return s;
    }();
    return source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    const std::uint16_t status =
        size >= 2 ? static_cast<std::uint16_t>(data[0] * 256 + data[1]) : 200;

    (void)runtime::read_upload_answer(status, text, 3);
    for (const bool token_path : {false, true}) {
        auto answer = auth_caps::interpret_service_response(status, std::string(text.substr(0, 12)),
                                                            text, token_path);
        if (!token_path) fuzz::check(!holds_token_field(answer ? *answer : answer.error().body));
    }

    auto value = core::JsonValue::parse(text);
    if (!value) return 0;
    (void)runtime::rpc_succeeded(*value);
    (void)runtime::rpc_error_text(*value, "fallback");
    (void)runtime::read_probe_answer(*value, "/a/b");
    (void)runtime::parse_acquire_from_entry(*value);
    (void)runtime::decode_exec_source_entries_with_header("/list", exec_source(), *value);
    if (auto stat = HoxStatRpcResponse::from_json(*value); stat && stat->data)
        (void)stat->data->is_directory_opt();
    if (auto stat = HoxStatInfo::from_json(*value)) (void)stat->is_directory_opt();
    if (auto entry = HoxEntry::from_json(*value)) {
        auto again = HoxEntry::from_json(core::JsonValue(entry->serialize()));
        fuzz::check(again.has_value() && *again == *entry);
        (void)entry->is_directory();
        (void)entry->display_title();
    }
    if (auto entries = runtime::hox_entries_from_json(*value)) {
        (void)runtime::filter_entries_by_client_search(*entries, "a");
    }
    return 0;
}
