#pragma once

// Turns the login service's varied answers into one of two things: the answer object (token
// fields removed, wallet links added on the token paths) or a `ServiceCallError`.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

// A failed page service call. A failure that had no answer carries only its message.
struct ServiceCallError {
    std::string message;
    std::optional<std::uint64_t> status;
    std::string code;
    core::JsonValue body;
    std::uint32_t retry_after_seconds = 0;

    static ServiceCallError from_message(std::string message);

    // What a node's `errorApplyResult` steps see.
    core::JsonObject error_payload() const;
    // What a poll's `failureApplyResult` steps see.
    core::JsonObject poll_failure_payload() const;
};

namespace auth_caps {

// The wallet web application the token paths link to; a setting with this default.
void set_wallet_web_origin(std::string origin);
std::string wallet_web_origin();

std::expected<core::JsonValue, ServiceCallError> interpret_service_response(
    std::uint16_t status, const std::optional<std::string>& retry_after, std::string_view body, bool token_path);

void strip_service_call_tokens(core::JsonValue& value, bool keep_token);

std::optional<std::string> value_as_code(const core::JsonValue& value);

// The paths whose answers keep `token` and gain wallet links.
bool is_token_path(std::string_view path);

}  // namespace auth_caps
