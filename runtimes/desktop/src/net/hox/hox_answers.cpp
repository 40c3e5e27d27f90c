/*
 * Reads the answers of file-service calls into plain values and builds the body of an upload; it
 * sends nothing itself, and asks the system only for random bytes. A listing enters through
 * `decode_exec_source_entries_with_header`, which finds the items in one of several shapes, turns
 * each into an entry by way of `make_exec_entry` and keeps the remaining fields as a header. The
 * probe, upload and entry readers each reduce one answer to a small result. For an upload,
 * `make_upload_boundary` comes first, the body is built around its result, and
 * `read_upload_answer` judges the reply.
 */
#include "net/hox/hox_answers.hpp"
#include "net/hox/text_concat.hpp"

#include <sys/random.h>

#include <array>

#include "runtime/hox_paths.hpp"
#include "runtime/unicode_text.hpp"

namespace runtime {

namespace {

using core::is_true;

// Null when the key is missing or holds no string. Callers also pass an `error` that may itself be
// a plain string, and test for that afterwards.
const std::string* string_at(const core::JsonValue& object, std::string_view key) {
    const auto* v = object.find(key);
    return v ? v->if_string() : nullptr;
}

// The root "/" becomes empty, so joining with '/' and an id gives "/id" and not "//id".
std::string_view trim_trailing_slashes(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// A string key as is, a number as its JSON text, otherwise nothing.
std::optional<std::string> key_text(const core::JsonObject& object, std::string_view key) {
    const auto* v = object.find(key);
    if (!v) return std::nullopt;
    if (const auto* s = v->if_string()) return *s;
    if (v->is_number()) return v->to_string();
    return std::nullopt;
}

HoxEntry make_exec_entry(std::string_view base, std::string id, core::JsonObject item,
                         const HoxExecSource& source) {
    HoxEntry entry;
    // The order matters: the meta reads `item` and `id`, and the path reads `id`, before either is
    // moved into the entry.
    entry.meta = build_exec_entry_meta(item, id, source);
    entry.path = concat(base, '/', id);
    entry.id = std::move(id);
    entry.content = std::move(item);
    return entry;
}

std::vector<HoxEntry> items_to_entries(std::string_view base, const HoxExecSource& source,
                                       core::JsonArray items) {
    std::vector<HoxEntry> entries;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* object = items[i].if_object();
        if (!object) continue;
        // The fallback id is the position in the original array, so skipped items leave gaps: in
        // [3, {}] the object gets "1". Ids are not checked for duplicates; two items with the same
        // key get the same path.
        std::string id = key_text(*object, source.key()).value_or(std::to_string(i));
        entries.push_back(make_exec_entry(base, std::move(id), std::move(*object), source));
    }
    return entries;
}

bool has_control(std::string_view text) { return has_control_char(text); }

bool is_acceptable_link(std::string_view link) {
    std::size_t pos = 0;
    while (pos < link.size()) {
        auto c = decode_utf8_at(link, pos);
        // Refuses malformed UTF-8, spaces and both control ranges anywhere in the link, so the
        // prefix checks below see plain text only.
        if (!c || *c <= 0x20 || (*c >= 0x7F && *c <= 0x9F) || is_unicode_whitespace(*c)) return false;
    }
    if (link.starts_with("/")) {
        // A path must stay on its own host: "//" and backslashes can lead to another one. The ".."
        // test is on the text, so a name like "a..b" is refused too.
        return !link.starts_with("//") && link.find('\\') == std::string_view::npos &&
               link.find("..") == std::string_view::npos;
    }
    std::string_view rest;
    if (link.starts_with("https://")) rest = link.substr(8);
    else if (link.starts_with("http://")) rest = link.substr(7);
    else return false;
    auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    return !authority.empty() && authority.find('@') == std::string_view::npos;
}

}  // namespace

// Either flag is enough, and a missing or non-true one counts for nothing.
bool rpc_succeeded(const core::JsonValue& answer) {
    return is_true(answer.find("ok")) || is_true(answer.find("success"));
}

// Prefers the message inside an error object, then an error that is itself a string. An empty text
// is returned as it is; the fallback serves only when neither exists.
std::string rpc_error_text(const core::JsonValue& answer, std::string_view fallback) {
    if (const auto* error = answer.find("error")) {
        if (const auto* m = string_at(*error, "message")) return *m;
        if (const auto* s = error->if_string()) return *s;
    }
    return std::string(fallback);
}

std::optional<core::JsonObject> build_exec_entry_meta(const core::JsonObject& item,
                                                      std::string_view id,
                                                      const HoxExecSource& source) {
    core::JsonObject meta;
    if (source.label_field) {
        const auto* v = item.find(*source.label_field);
        const auto* s = v ? v->if_string() : nullptr;
        // Once a label field is configured there is always a label: a blank or missing one gives
        // way to the fallback label, and without that to the id.
        if (s && !is_blank(*s)) meta.insert_or_assign("label", *s);
        else meta.insert_or_assign("label", source.fallback_label ? *source.fallback_label : std::string(id));
    }
    if (source.url_field) {
        const auto* v = item.find(*source.url_field);
        if (const auto* s = v ? v->if_string() : nullptr) {
            std::string_view url = trim_unicode_whitespace(*s);
            std::optional<std::string_view> rest;
            if (url.starts_with("https://")) rest = url.substr(8);
            else if (url.starts_with("http://")) rest = url.substr(7);
            if (rest) {
                std::string_view host = trim_unicode_whitespace(rest->substr(0, rest->find_first_of("/?#")));
                if (!host.empty()) meta.insert_or_assign("urlHost", std::string(host));
            }
        }
    }
    if (meta.empty()) return std::nullopt;
    return meta;
}

// Copies a trimmed string "cursor" to "nextCursor", leaving the original in place. A "nextCursor"
// already present wins whatever its value, and an empty header becomes none.
std::optional<core::JsonObject> normalize_exec_header_cursor(core::JsonObject header) {
    if (!header.contains("nextCursor")) {
        if (const auto* v = header.find("cursor"); v && v->is_string()) {
            std::string_view cursor = trim_unicode_whitespace(v->as_string());
            if (!cursor.empty()) header.insert_or_assign("nextCursor", std::string(cursor));
        }
    }
    if (header.empty()) return std::nullopt;
    return header;
}

// The source's configuration picks the shape: `result_field` means one object as one entry,
// otherwise `entries_field` names the list, and with neither the shape is guessed from the data.
// Data that does not fit gives an empty result, not an error.
ExecListResult decode_exec_source_entries_with_header(std::string_view list_path,
                                                      const HoxExecSource& source,
                                                      core::JsonValue data) {
    std::string_view base = trim_trailing_slashes(list_path);
    if (source.result_field) {
        core::JsonValue picked;
        // "." names the whole answer as the result instead of a field of it.
        if (*source.result_field == ".") picked = std::move(data);
        else if (auto* object = data.if_object()) {
            if (auto* v = object->find(*source.result_field)) picked = std::move(*v);
        }
        auto* object = picked.if_object();
        if (!object) return {};
        const auto* key = object->find(source.key());
        std::string id = "item";
        // The id is copied here because `key` points into the object that is moved into the entry
        // below.
        if (key && key->is_string()) id = key->as_string();
        else if (key && key->is_number()) id = key->to_string();
        std::vector<HoxEntry> entries;
        entries.push_back(make_exec_entry(base, std::move(id), std::move(*object), source));
        return {std::move(entries), std::nullopt};
    }
    if (source.entries_field) {
        auto* object = data.if_object();
        if (!object) return {};
        core::JsonValue items;
        if (auto* v = object->find(*source.entries_field)) items = std::move(*v);
        // With the list taken out, what is left of the object is the header. `v` must not be used
        // after this.
        object->erase(*source.entries_field);
        auto header = normalize_exec_header_cursor(std::move(*object));
        auto* array = items.if_array();
        // A missing or malformed list still returns the header, so a cursor in it is not lost.
        if (!array) return {{}, std::move(header)};
        return {items_to_entries(base, source, std::move(*array)), std::move(header)};
    }
    if (auto* object = data.if_object()) {
        core::JsonValue items;
        // "entries" goes before "items", but only an array ends the search: {"entries": null,
        // "items": [...]} lists the items. A non-array under either name is removed from the
        // object as well.
        for (std::string_view key : {"entries", "items"}) {
            auto* v = object->find(key);
            if (!v) continue;
            core::JsonValue taken = std::move(*v);
            object->erase(key);
            if (taken.is_array()) {
                items = std::move(taken);
                break;
            }
        }
        if (auto* array = items.if_array()) {
            auto entries = items_to_entries(base, source, std::move(*array));
            return {std::move(entries), normalize_exec_header_cursor(std::move(*object))};
        }
        // An object without a list is itself the one entry. "spaceId" is tried only when the key
        // is absent; a key that is there but no string leaves "overview".
        std::string id = "overview";
        const auto* key = object->find(source.key());
        if (key && key->is_string()) id = key->as_string();
        else if (!key) {
            if (const auto* space = object->find("spaceId"); space && space->is_string()) id = space->as_string();
        }
        std::vector<HoxEntry> entries;
        entries.push_back(make_exec_entry(base, std::move(id), std::move(*object), source));
        return {std::move(entries), std::nullopt};
    }
    auto* array = data.if_array();
    if (!array) return {};
    return {items_to_entries(base, source, std::move(*array)), std::nullopt};
}

// True means the path exists, false that it does not, and an error that the answer cannot tell.
// Callers must keep the last two apart.
std::expected<bool, std::string> read_probe_answer(const core::JsonValue& answer, std::string_view path) {
    if (rpc_succeeded(answer)) {
        const auto* data = answer.find("data");
        // A success without data, or with null, reports a path that is not there.
        return data && !data->is_null();
    }
    const core::JsonValue* error = answer.find("error");
    std::optional<std::string> code;
    if (error) {
        if (const auto* c = string_at(*error, "code")) code = *c;
    }
    // The fields inside `error` take precedence; the top level of the answer only fills what they
    // leave open.
    if (!code) {
        if (const auto* c = string_at(answer, "code")) code = *c;
    }
    std::optional<std::string> message;
    if (error) {
        if (const auto* m = string_at(*error, "message")) message = *m;
        else if (const auto* s = error->if_string()) message = *s;
    }
    if (!message) {
        if (const auto* m = string_at(answer, "message")) message = *m;
    }
    if (code && (*code == "HOX_NOT_FOUND" || *code == "ENOENT" || *code == "NOT_FOUND")) return false;
    // Runs before the forbidden check, so a code "FORBIDDEN" with the message "Not Found" still
    // reads as absent. Case is ignored for the words but not for "ENOENT".
    if (message && (ascii_lower(*message).find("not found") != std::string::npos ||
                    message->find("ENOENT") != std::string::npos)) {
        return false;
    }
    if (code && (*code == "HOX_FORBIDDEN" || *code == "HOX_ACCESS_DENIED" || *code == "FORBIDDEN")) {
        // Replaces the service's own message, so that the error names the path.
        return std::unexpected(concat("stat forbidden for ", path));
    }
    if (message) return std::unexpected(*message);
    return std::unexpected(concat("HOX stat failed for ", path));
}

// The extension keeps its dot, and only the last one counts: "a.tar.gz" splits into "a.tar" and
// ".gz". A leading dot starts no extension, so ".profile" stays whole. Both views point into
// `name`.
std::pair<std::string_view, std::string_view> split_name_extension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::optional<std::string> make_upload_boundary() {
    std::array<unsigned char, 12> bytes{};
    std::size_t got = 0;
    // `getrandom` may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from `got`. Other failures give no boundary at all instead of a predictable one.
    while (got < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    std::string boundary = "----KelDesktopUpload";
    constexpr std::string_view kHex = "0123456789abcdef";
    for (unsigned char b : bytes) {
        // High half first: 0xA7 becomes "a7". The 12 bytes give 24 digits, and with the
        // 20-character prefix a boundary of 44, within the 70 that multipart allows.
        boundary += kHex[b >> 4];
        boundary += kHex[b & 15];
    }
    return boundary;
}

// The file bytes go in unaltered and are not searched for the boundary, so it must be one that
// cannot turn up in them, as the random one from `make_upload_boundary`.
std::string build_multipart_upload_body(std::string_view boundary, std::string_view session_id,
                                        const std::optional<std::string>& session_token,
                                        std::string_view target_dir,
                                        const std::vector<UploadFile>& files) {
    std::string body;
    auto text_part = [&](std::string_view name, std::string_view value) {
        body += concat("--", boundary, "\r\nContent-Disposition: form-data; name=\"", name, "\"\r\n\r\n");
        body += value;
        body += "\r\n";
    };
    text_part("sessionId", session_id);
    // An empty token is treated as no token, and its part is left out.
    if (session_token && !session_token->empty()) text_part("sessionToken", *session_token);
    text_part("targetDir", target_dir);
    for (const auto& file : files) {
        std::string_view rel = file.rel_path;
        // Only the last component is the file name: "docs/a.txt" gives "a.txt". The full relative
        // path follows in a part of its own.
        std::string name(rel.substr(rel.rfind('/') == std::string_view::npos ? 0 : rel.rfind('/') + 1));
        for (char& c : name) {
            // These characters could end the quoted name or the header line early.
            if (c == '\n' || c == '\r' || c == '"' || c == '\\') c = '_';
        }
        body += concat("--", boundary, "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"", name, "\"\r\nContent-Type: application/octet-stream\r\n\r\n");
        body += file.bytes;
        body += "\r\n";
        // Written directly after its file, so the n-th "relPath" belongs to the n-th "file".
        text_part("relPath", file.rel_path);
    }
    body += concat("--", boundary, "--\r\n");
    return body;
}

UploadOutcome read_upload_answer(std::uint16_t status, std::string_view body, std::size_t files_sent) {
    UploadOutcome out;
    // These statuses are taken to mean that there is no upload service here, which is kept apart
    // from a refused upload; the body is not read.
    if (status == 404 || status == 405 || status == 501) {
        out.kind = UploadOutcome::Kind::Unavailable;
        out.status = status;
        return out;
    }
    auto parsed = core::JsonValue::parse(body);
    core::JsonValue answer = parsed ? std::move(*parsed) : core::JsonValue();
    const auto* ok = answer.find("ok");
    // The body is parsed before the status is judged, because a refusal may carry its reason
    // there. A 2xx reply without "ok" passes, but one that is not JSON fails. Failures leave
    // `kind` at its default.
    if (status < 200 || status > 299 || (ok && ok->is_bool() && !ok->as_bool()) || !parsed) {
        const auto* error = answer.find("error");
        if (error && error->is_string()) out.message = error->as_string();
        else if (const auto* m = error ? string_at(*error, "message") : nullptr) out.message = *m;
        else if (const auto* top = string_at(answer, "message")) out.message = *top;
        else out.message = "Upload failed";
        return out;
    }
    const core::JsonValue* report = answer.find("result");
    // The counts may sit under "result" or at the top level of the answer.
    if (!report) report = &answer;
    // One failed file makes the whole upload a failure, even if others were written. The message
    // is that of the first result that has a readable one.
    if (const auto* failed = report->find("failed"); failed && failed->is_u64() && *failed->if_u64() != 0) {
        out.message = "upload rejected";
        if (const auto* results = report->find("results"); results && results->is_array()) {
            for (const auto& r : results->as_array()) {
                const auto* error = r.find("error");
                if (!error) continue;
                if (const auto* m = string_at(*error, "message")) {
                    out.message = *m;
                    break;
                }
                if (error->is_string()) {
                    out.message = error->as_string();
                    break;
                }
            }
        }
        return out;
    }
    out.kind = UploadOutcome::Kind::Uploaded;
    const auto* written = report->find("written");
    // Without a usable count, every file sent is taken as written.
    out.written = written && written->is_u64() ? static_cast<std::size_t>(*written->if_u64()) : files_sent;
    return out;
}

std::optional<AcquireFromEntry> parse_acquire_from_entry(const core::JsonValue& data) {
    const core::JsonValue* object = data.find("entry");
    // The fields may be wrapped in "entry" or lie directly in the data; an "entry" that is no
    // object is passed over.
    if (!object || !object->is_object()) object = data.is_object() ? &data : nullptr;
    if (!object) return std::nullopt;
    AcquireFromEntry entry;
    std::pair<std::string_view, std::string*> fields[] = {{"seen", &entry.seen},
                                                          {"openLead", &entry.open_lead},
                                                          {"openName", &entry.open_name},
                                                          {"openTail", &entry.open_tail}};
    for (auto [key, out] : fields) {
        const auto* v = object->find(key);
        if (!v || v->is_null()) continue;
        const auto* s = v->if_string();
        // One unusable field refuses the whole entry, whereas a missing or null one just stays
        // empty.
        if (!s || s->find("{app}") != std::string::npos || has_control(*s)) return std::nullopt;
        *out = *s;
    }
    // At least one of the four texts is needed; a link alone makes no entry.
    if (entry.seen.empty() && entry.open_lead.empty() && entry.open_name.empty() && entry.open_tail.empty()) {
        return std::nullopt;
    }
    const auto* link = object->find("href");
    // Tried only when "href" is absent; a null "href" means no link.
    if (!link) link = object->find("openHref");
    if (const auto* s = link ? link->if_string() : nullptr) {
        std::string_view trimmed = trim_unicode_whitespace(*s);
        if (!trimmed.empty()) {
            // A blank link is ignored, but one that fails the check drops the whole entry, not
            // only the link.
            if (!is_acceptable_link(trimmed)) return std::nullopt;
            entry.href = std::string(trimmed);
        }
    }
    return entry;
}

}  // namespace runtime
