/*
 * Obtains an upload session from the daemon in two cookie-authenticated requests. The first GETs a
 * shell page and extracts its boot payload; the second POSTs a join message built from that
 * payload, and the session is picked out of the messages in the answer. The order matters, because
 * the join identifies itself with values that the shell page hands out. Each failing step returns
 * an error text at once, so no partial session reaches the caller.
 */
#include "net/hox/upload_session.hpp"

#include "net/auth/credentials.hpp"
#include "net/auth/daemon_request.hpp"
#include "net/hox/text_concat.hpp"
#include "core/json.hpp"
#include "net/daemon_page/daemon_page.hpp"
#include "runtime/uri_component.hpp"

namespace runtime {

namespace {

const std::string* string_member(const core::JsonValue& object, std::string_view key) {
    const auto* v = object.find(key);
    return v ? v->if_string() : nullptr;
}

}  // namespace

std::expected<UploadSession, std::string> join_tinket_upload_session(std::uint16_t port, std::string_view package,
                                                                     std::string_view locale) {
    if (port == 0) return std::unexpected("HOX daemon port is offline (0)");
    if (package.empty()) return std::unexpected("upload session needs a package");
    if (!auth::has_cookie_session_credentials(port)) return std::unexpected("upload session needs a cookie session");

    // The locale is percent-encoded because it lands in a query string: package "vaultrin" with
    // locale "en" gives "/explorer?locale=en", another package "/?locale=en".
    std::string shell_path = concat(package == "vaultrin" ? "/explorer" : "/", "?locale=",
                                    photos::encode_uri_component(locale));
    auto shell = auth::daemon_request_cookie_as_tinket_page(port, package, auth::Method::Get, shell_path, std::nullopt);
    if (!shell) return std::unexpected(shell.error());
    if (shell->status < 200 || shell->status > 299) return std::unexpected(concat("upload session shell HTTP ", shell->status));
    auto boot = daemon_page::extract_boot_payload(shell->body);
    if (!boot || !boot->is_object())
        return std::unexpected("upload session shell has no boot payload");

    core::JsonObject join{{"type", core::JsonValue("join_session")}};
    const auto* tinket = boot->find("tinketName");
    // A string tinketName wins, and bootToken is consulted just when there is none. With neither,
    // the join is still sent and the daemon decides.
    if (tinket && tinket->is_string()) {
        join.insert_or_assign("tinket", *tinket);
    } else if (const auto* token = string_member(*boot, "bootToken")) {
        join.insert_or_assign("bootToken", *token);
    }
    if (const auto* page = string_member(*boot, "page")) join.insert_or_assign("page", *page);
    if (const auto* binding = string_member(*boot, "bindingId")) join.insert_or_assign("bindingId", *binding);
    if (const auto* hox_path = string_member(*boot, "hoxPath")) join.insert_or_assign("initialHoxPath", *hox_path);
    join.insert_or_assign("locale", core::JsonValue(locale));

    auto joined = auth::daemon_request_cookie_as_tinket_page(port, package, auth::Method::Post, "/api/vop/join",
                                                             core::JsonValue(std::move(join)).to_string());
    if (!joined) return std::unexpected(joined.error());
    if (joined->status < 200 || joined->status > 299) return std::unexpected(concat("upload session join HTTP ", joined->status));
    auto answer = joined->json();
    const auto* messages = answer ? answer->find("messages") : nullptr;
    if (!messages || !messages->is_array()) return std::unexpected("upload session join gave no messages");
    std::optional<UploadSession> session;
    for (const auto& message : messages->as_array()) {
        const auto* type = string_member(message, "type");
        // The first session message with a non-empty id wins. One without an id is passed over, so
        // a later message can still supply the session.
        if (!type || *type != "session" || session) continue;
        const auto* id = string_member(message, "sessionId");
        if (!id || id->empty()) continue;
        session = UploadSession{*id, std::nullopt};
        // A missing or empty token leaves session_token unset and does not fail the join.
        if (const auto* token = string_member(message, "sessionToken"); token && !token->empty()) {
            session->session_token = *token;
        }
    }
    if (!session) return std::unexpected("upload session join gave no session");
    return *session;
}

}  // namespace runtime
