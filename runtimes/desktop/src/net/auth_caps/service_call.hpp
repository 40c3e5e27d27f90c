#pragma once

// Page service calls: which declarations are accepted (the login-service allowlist, the
// first-owner knock, invitation paths), how arguments resolve from page data, how the request is
// built and sent, chained calls, navigation after success and cooldowns.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/auth_caps/service_answer.hpp"
#include "core/json.hpp"

namespace auth_caps {

enum class CallMethod { Get, Post };

struct PreparedServiceCall {
    std::string path;
    std::optional<std::string> body;
    CallMethod method = CallMethod::Post;
    bool token_path = false;

    bool operator==(const PreparedServiceCall&) const = default;
};

struct ServiceCallContext {
    core::JsonObject input_values;
    core::JsonObject url_params;
};

inline constexpr std::string_view kDisallowedPath = "Disallowed serviceCall path";
inline constexpr std::string_view kKnockPath = "/_kel/security/first-owner/knock";

std::expected<PreparedServiceCall, std::string> prepare_service_call(const core::JsonValue& declaration,
                                                                     const core::JsonObject& base_args,
                                                                     const ServiceCallContext& context);

// Blocking: one daemon request per call of a chain.
std::expected<core::JsonValue, ServiceCallError> run_service_call(std::uint16_t port, const core::JsonValue& declaration,
                                                                  const core::JsonObject& base_args,
                                                                  const ServiceCallContext& context);

core::JsonValue resolve_service_arg_value(const core::JsonValue& value, const core::JsonObject& base_args,
                                          const ServiceCallContext& context);

std::optional<core::JsonObject> after_success_spec(const core::JsonValue& value);

core::JsonObject merge_objects(const core::JsonValue& first, const core::JsonValue& second);

// The in-app target after a success. Only a single-slash path that is an in-app or daemon-page
// href is given back; anything else is dropped with a diagnostic, because the target can come
// from URL parameters or the answer.
std::optional<std::string> resolve_href_on_success(std::string_view href, const std::optional<std::string>& fallback,
                                                   const core::JsonValue& answer, const core::JsonObject& url_params);

std::uint32_t cooldown_seconds_for(const core::JsonObject& props, std::uint32_t retry_after_seconds);

std::string cooldown_label(const std::optional<std::string>& label_template, const std::optional<std::string>& label,
                           std::uint32_t seconds);

// Blocking: boots the daemon's sign-in page and joins it; the render frame or an error text.
std::expected<core::JsonValue, std::string> fetch_hydrated_login_render(std::uint16_t port, std::string_view locale);

// 0 to 15 for a hexadecimal digit of either case, else -1.
int hex_digit_value(char c);
bool is_invite_service_path(std::string_view path);
bool is_invitation_id(std::string_view id);
core::JsonValue str_or_empty(const core::JsonValue* value);

}  // namespace auth_caps
