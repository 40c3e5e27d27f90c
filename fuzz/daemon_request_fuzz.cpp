// libFuzzer target: a request as the development daemon reads it before any handler runs: its head
// as the connection loop parses it, the body length it announces, its JSON body as every handler
// parses it, and the redaction the request log applies. The JSON reader must agree with
// nlohmann's own on every input (same value, same refusals) except that it refuses nesting deeper
// than 128; the head's fields never hold a line break, and a body length is announced only by one
// Content-Length of digits.

#include <string>
#include <string_view>
#include <vector>

#include "encoding.hpp"
#include "fuzz_support.hpp"
#include "request_head.hpp"
#include "request_log.hpp"

namespace {

using kel::Json;

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The deepest nesting of a value, without recursion.
size_t depth_of(const Json& value) {
    size_t deepest = 0;
    std::vector<std::pair<const Json*, size_t>> open{{&value, 0}};
    while (!open.empty()) {
        auto [at, depth] = open.back();
        open.pop_back();
        if (!at->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& child : *at) open.emplace_back(&child, depth + 1);
    }
    return deepest;
}

// Redaction keeps a value's shape: the same kind, and as many members or items.
void check_same_shape(const Json& before, const Json& after) {
    fuzz::check(before.type() == after.type() || after.is_string());
    if (before.type() != after.type() || !before.is_structured()) return;
    fuzz::check(before.size() == after.size());
}

void check_json(std::string_view body) {
    const auto ours = kel::parse_json(body);
    const Json theirs = Json::parse(body.begin(), body.end(), nullptr, false);
    if (ours) {
        fuzz::check(!theirs.is_discarded());
        fuzz::check(*ours == theirs);
        fuzz::check(depth_of(*ours) <= 128);
        const Json redacted = kel::redact_secrets(*ours);
        check_same_shape(*ours, redacted);
    } else if (!theirs.is_discarded()) {
        fuzz::check(depth_of(theirs) > 128);
    }
}

void check_head(std::string_view head) {
    const auto req = kel::parse_head(head);
    if (!req) return;
    fuzz::check(!has_line_break(req->method) && !has_line_break(req->target) &&
                !has_line_break(req->version));
    for (const auto& [name, value] : req->headers) {
        fuzz::check(!name.empty() && name.find(':') == std::string::npos);
        fuzz::check(!has_line_break(name) && !has_line_break(value));
    }
    if (const auto length = kel::announced_length(*req); length && *length > 0) {
        fuzz::check(req->get_header_value_count("Content-Length") == 1);
        fuzz::check(!req->has_header("Transfer-Encoding"));
        fuzz::check(std::stoull(req->get_header_value("Content-Length")) == *length);
    }
    const std::string logged = kel::redact_target(req->target);
    fuzz::check(logged.substr(0, logged.find('?')) == req->target.substr(0, req->target.find('?')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    const size_t blank = input.find("\r\n\r\n");
    const std::string_view body = blank == std::string_view::npos ? input : input.substr(blank + 4);
    if (blank != std::string_view::npos) check_head(input.substr(0, blank + 4));
    check_json(body);
    // Text without a separator has no name=value pair: the log keeps it as it is.
    const std::string text = kel::redact_text(body);
    if (body.find_first_of(":=") == std::string_view::npos) fuzz::check(text == body);
    return 0;
}
