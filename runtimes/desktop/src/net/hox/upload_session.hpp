#pragma once

// A fresh upload session for a package, for pages that have not joined one: the package's
// upload shell page hands out a boot payload, and joining it yields the session id and token
// that the multipart upload carries. Needs the login origin's cookie-session credentials.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

struct UploadSession {
    std::string session_id;
    std::optional<std::string> session_token;
};

std::expected<UploadSession, std::string> join_tinket_upload_session(std::uint16_t port, std::string_view package,
                                                                     std::string_view locale);

}  // namespace runtime
