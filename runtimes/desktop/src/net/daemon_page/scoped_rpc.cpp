#include "net/daemon_page/scoped_rpc.hpp"

#include "net/auth/daemon_request.hpp"
#include "net/auth/text.hpp"
#include "net/peer_app/peer_requests.hpp"

namespace daemon_page {

namespace {

constexpr std::string_view kRpcPath = "/api/hox/rpc";

}  // namespace

std::expected<core::JsonValue, std::string> scoped_hox_rpc(std::uint16_t port, const RpcScope& scope,
                                                           core::JsonValue body) {
    if (scope.peer) return peer_app::peer_hox_rpc(*scope.peer, std::move(body));

    std::expected<auth::DaemonResponse, std::string> answer;
    if (!scope.session_id) {
        if (core::JsonObject* object = body.if_object()) object->insert_or_assign("tinket", scope.tinket);
        answer = auth::daemon_request_as_tinket_page(port, scope.tinket, auth::Method::Post, kRpcPath,
                                                     body.to_string());
    } else {
        if (core::JsonObject* object = body.if_object()) {
            object->erase("tinket");
            object->insert_or_assign("sessionId", *scope.session_id);
        }
        // A joined page's session rides on its cookies, though this path is no cookie path.
        answer = auth::daemon_request_inner(port, auth::Method::Post, kRpcPath, body.to_string(), {}, true);
    }
    if (!answer) return std::unexpected(answer.error());
    auto value = core::JsonValue::parse(answer->body);
    if (!value) return std::unexpected(auth::fill("Invalid HOX RPC JSON: {}", value.error()));
    return std::move(*value);
}

}  // namespace daemon_page
