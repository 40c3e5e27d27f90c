/*
 * Sends the file service's stat, list, read and exec requests and turns the JSON answers into
 * typed results. A call checks its path, builds a small body with the request type and path, hands
 * it to the scoped RPC and moves the wanted part out of the answer. Stats, lists and exec-sourced
 * lists go through one helper that keeps the reason for a failure, while reads and acquire-from
 * lookups reduce it to nothing. Content enrichment sits on top of the read call and runs it on
 * short-lived threads. No state is kept between calls.
 */
#include "net/hox/text_concat.hpp"
#include "net/hox/hox_calls.hpp"

#include <algorithm>
#include <thread>

#include "net/auth/daemon_send.hpp"
#include "net/daemon_page/scoped_rpc.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/unicode_text.hpp"

namespace runtime {

namespace {

core::JsonObject typed_body(std::string_view type, std::string_view path) {
    return core::JsonObject{{"type", core::JsonValue(type)}, {"path", core::JsonValue(path)}};
}

// The args land beside the type and path at the top level, giving {type, path, args}.
core::JsonObject exec_body(std::string_view path, core::JsonValue args) {
    auto body = typed_body("exec", path);
    body.insert_or_assign("args", std::move(args));
    return body;
}

// Drops the transport error, so it suits only callers that treat every failure alike.
std::optional<core::JsonValue> send(std::uint16_t port, const RpcScope& scope, core::JsonObject body) {
    auto answer = daemon_page::scoped_hox_rpc(port, scope, core::JsonValue(std::move(body)));
    if (!answer) return std::nullopt;
    return std::move(*answer);
}

using core::is_true;

// One call whose failure the page explains: the answer when it succeeded, else why not. Exec
// calls also count `success` as success, as their other readers do.
std::expected<core::JsonValue, LoadFailure> send_for_list(std::uint16_t port, const RpcScope& scope,
                                                          core::JsonObject body, bool exec = false) {
    auto answer = daemon_page::scoped_hox_rpc(port, scope, core::JsonValue(std::move(body)));
    // No answer at all is explained from the transport error; an answer that reports failure is
    // explained from its own JSON.
    if (!answer) return std::unexpected(load_failure_from_transport(answer.error()));
    // An answer with `success` true but no `ok` passes for an exec call and fails for a stat or
    // list.
    const bool succeeded = exec ? rpc_succeeded(*answer) : is_true(answer->find("ok"));
    if (!succeeded) return std::unexpected(load_failure_from_answer(*answer));
    return std::move(*answer);
}

// One worker's read: the file's JSON object, whether stored as an object or as JSON text.
std::optional<core::JsonObject> read_content_object(std::uint16_t port, const RpcScope& scope,
                                                    const std::string& path) {
    auto value = fetch_hox_read_value(port, scope, path);
    if (!value) return std::nullopt;
    if (const auto* text = value->if_string()) {
        auto parsed = core::JsonValue::parse(*text);
        if (!parsed) return std::nullopt;
        // This replaces the string that `text` points into, so `text` must not be used after it.
        // Text such as "[1]" parses but is dropped by the object test below.
        value = std::move(*parsed);
    }
    if (auto* object = value->if_object()) return std::move(*object);
    return std::nullopt;
}

}  // namespace

std::expected<HoxStatInfo, LoadFailure> fetch_hox_stat(std::uint16_t port, const RpcScope& scope,
                                                       std::string_view path) {
    if (!is_safe_hox_path(path)) return std::unexpected(LoadFailure{LoadFailure::Kind::Failed, "unsafe path", 0});
    auto answer = send_for_list(port, scope, typed_body("stat", path));
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto response = HoxStatRpcResponse::from_json(*answer);
    // A successful answer can still lack a readable shape, its ok flag or its data. These end as
    // Unreadable, which keeps them apart from a failed request.
    if (!response || !response->ok || !response->data)
        return std::unexpected(LoadFailure{LoadFailure::Kind::Unreadable, "the answer describes no file", 0});
    return std::move(*response->data);
}

std::expected<std::vector<HoxEntry>, LoadFailure> fetch_hox_list_with_options(
    std::uint16_t port, const RpcScope& scope, std::string_view path,
    const std::optional<core::JsonObject>& options) {
    if (!is_safe_hox_path(path)) return std::unexpected(LoadFailure{LoadFailure::Kind::Failed, "unsafe path", 0});
    auto body = typed_body("list", path);
    // An empty options object is left out, so the daemon gets the same body as when no options
    // were given.
    if (options && !options->empty()) body.insert_or_assign("options", *options);
    auto answer = send_for_list(port, scope, std::move(body));
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto* object = answer->if_object();
    core::JsonValue* data = object ? object->find("data") : nullptr;
    // The array may be `data` itself or the `entries` member of a `data` object. For
    // {"data":{"entries":[]}} this line leaves `list` null and the next step fills it.
    core::JsonValue* list = data && data->is_array() ? data : nullptr;
    if (auto* inner = data && !list ? data->if_object() : nullptr) {
        auto* entries = inner->find("entries");
        if (entries && entries->is_array()) list = entries;
    }
    // The answer is read once: its entries' objects move into the listing.
    auto entries = list ? std::optional(hox_entries_from_json(std::move(*list))) : std::nullopt;
    // The outer optional is empty when no array was found, the inner one when the array could not
    // be turned into entries.
    if (!entries || !*entries)
        return std::unexpected(LoadFailure{LoadFailure::Kind::Unreadable, "the listing has no entries the program can read", 0});
    return std::move(**entries);
}

std::optional<core::JsonValue> fetch_hox_read_value(std::uint16_t port, const RpcScope& scope,
                                                    std::string_view path) {
    // Port 0 stops the call only when the scope has no peer.
    if (port == 0 && !scope.peer) return std::nullopt;
    if (!is_safe_hox_path(path)) return std::nullopt;
    auto answer = send(port, scope, typed_body("read", path));
    if (!answer || !rpc_succeeded(*answer)) return std::nullopt;
    auto* object = answer->if_object();
    auto* data = object ? object->find("data") : nullptr;
    if (!data) return std::nullopt;
    // {"data":{"content":"hi"}} gives "hi"; an object without `content`, or data of another type,
    // is returned whole.
    if (auto* inner = data->if_object()) {
        if (auto* content = inner->find("content")) return std::move(*content);
    }
    return std::move(*data);
}

std::expected<core::JsonValue, std::string> fetch_hox_exec_action(std::uint16_t port, const RpcScope& scope,
                                                                  std::string_view path,
                                                                  core::JsonValue args) {
    if (port == 0 && !scope.peer) return std::unexpected("HOX daemon port is offline (0)");
    if (!is_safe_hox_path(path)) return std::unexpected(concat("Unsafe HOX exec path: ", path));
    auto answer = daemon_page::scoped_hox_rpc(port, scope, core::JsonValue(exec_body(path, std::move(args))));
    if (!answer) return std::unexpected(concat("HOX exec request failed: ", answer.error()));
    if (!rpc_succeeded(*answer)) return std::unexpected(rpc_error_text(*answer, "HOX exec failed"));
    auto* object = answer->if_object();
    auto* data = object ? object->find("data") : nullptr;
    // An action may succeed without returning anything; callers then get an empty object instead
    // of an error.
    if (!data) return core::JsonValue(core::JsonObject{});
    return std::move(*data);
}

std::expected<ExecListResult, LoadFailure> fetch_hox_exec_source_with_header(std::uint16_t port, const RpcScope& scope,
                                                                        std::string_view list_path,
                                                                        const HoxExecSource& source) {
    if (port == 0) return std::unexpected(load_failure_from_transport(auth::kPortOffline));
    if (!is_safe_hox_path(source.path)) return std::unexpected(LoadFailure{LoadFailure::Kind::Failed, "unsafe path", 0});
    // The prepare action must finish before the main one is sent. Its data is ignored, and its
    // failure ends the listing unless the source marks it optional.
    if (source.prepare) {
        auto prepared = send_for_list(port, scope, exec_body(*source.prepare, core::JsonObject{}), true);
        if (!prepared && !source.prepare_optional) return std::unexpected(std::move(prepared.error()));
    }
    auto answer = send_for_list(port, scope, exec_body(source.path, source.args), true);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto* object = answer->if_object();
    auto* data = object ? object->find("data") : nullptr;
    // A plain exec action accepts missing data, but here there would be nothing to decode entries
    // from.
    if (!data) return std::unexpected(LoadFailure{LoadFailure::Kind::Unreadable, "the answer has no data", 0});
    return decode_exec_source_entries_with_header(list_path, source, std::move(*data));
}

void enrich_entries_with_content(std::uint16_t port, const RpcScope& scope, std::vector<HoxEntry>& entries) {
    constexpr std::size_t kWindow = 96;
    constexpr std::size_t kBatch = 8;
    std::vector<std::pair<std::size_t, std::string>> candidates;
    // The window counts positions, not bare entries: if the first 96 all have content, nothing is
    // read, however many bare ones follow.
    for (std::size_t i = 0; i < std::min(kWindow, entries.size()); ++i) {
        const auto& content = entries[i].content;
        if (!content || content->empty()) candidates.emplace_back(i, entries[i].path);
    }
    for (std::size_t start = 0; start < candidates.size(); start += kBatch) {
        // 20 candidates make batches of 8, 8 and 4.
        std::size_t count = std::min(kBatch, candidates.size() - start);
        std::vector<std::optional<core::JsonObject>> results(count);
        {
            // A jthread joins in its destructor, so leaving this block waits for the whole batch.
            // `results` is declared outside it and therefore outlives the workers. No lock is
            // needed, since each worker writes only its own slot and the vector is not resized.
            std::vector<std::jthread> workers;
            workers.reserve(count);
            for (std::size_t k = 0; k < count; ++k) {
                const std::string& path = candidates[start + k].second;
                // `k` is captured by value because the loop changes it while workers run; `path`
                // refers into `candidates`, which stays unchanged until they have joined.
                auto work = [&, k, &path = path] { results[k] = read_content_object(port, scope, path); };
                try {
                    // `work` is copied into the thread, so it is still whole for the handler if
                    // the thread cannot start.
                    workers.emplace_back(work);
                } catch (const std::system_error&) {
                    // No thread to spare: read on this one rather than leave the entry bare.
                    work();
                }
            }
        }  // every worker of the batch has joined here
        // Entries are changed only here, on the calling thread after the join. A failed read
        // leaves its entry as it was.
        for (std::size_t k = 0; k < count; ++k) {
            if (results[k]) entries[candidates[start + k].first].content = std::move(*results[k]);
        }
    }
}

std::optional<AcquireFromEntry> fetch_acquire_from_entry(std::uint16_t port, const RpcScope& scope,
                                                         std::string_view action_path,
                                                         std::string_view param_name,
                                                         std::string_view value, std::string_view locale) {
    if (param_name.empty() || !is_safe_hox_path(action_path) || is_blank(value) || has_control_char(value)) {
        return std::nullopt;
    }
    core::JsonObject args;
    args.insert_or_assign(std::string(param_name), core::JsonValue(value));
    // A blank locale is left out rather than sent as an empty argument.
    if (!is_blank(locale)) args.insert_or_assign("locale", core::JsonValue(locale));
    auto data = fetch_hox_exec_action(port, scope, action_path, core::JsonValue(std::move(args)));
    // A failed action and data that does not qualify look the same to the caller: no entry.
    if (!data) return std::nullopt;
    return parse_acquire_from_entry(*data);
}

}  // namespace runtime
