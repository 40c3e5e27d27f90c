/*
 * Builds and sends the requests that fetch data and bundle content from a peer app. Both RPC entry
 * points share one private sender, which rewrites the request before it leaves, and differ only in
 * how much of the answer they interpret. The GET helper reduces each failure to an empty optional.
 */
#include "net/peer_app/peer_requests.hpp"

#include "net/auth/peer_egress.hpp"
#include "net/auth/text.hpp"

namespace peer_app {

bool is_hud_tinket_name(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() < 'a' || name.front() > 'z') return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

namespace {

// The target decides which tinket is addressed: a "tinket" the caller put in the request is
// overwritten. A request that is not a JSON object is sent as it is.
std::expected<auth::DaemonResponse, auth::DaemonSendError> send_rpc(const PeerTarget& target,
                                                                    core::JsonValue request,
                                                                    std::size_t body_limit) {
    if (core::JsonObject* object = request.if_object()) {
        // The id of a joined daemon page belongs to this machine and never travels to a peer.
        object->erase("sessionId");
        object->insert_or_assign("tinket", target.tinket);
    }
    return auth::peer_egress_send(target.port, target.host, auth::Method::Post, "/api/hox/rpc",
                                  request.to_string(), body_limit);
}

}  // namespace

std::expected<auth::DaemonResponse, auth::DaemonSendError> peer_hox_rpc_answer(const PeerTarget& target,
                                                                               core::JsonValue request) {
    return send_rpc(target, std::move(request), auth::kPeerBodyLimit);
}

std::expected<core::JsonValue, std::string> peer_hox_rpc(const PeerTarget& target,
                                                         core::JsonValue request, std::size_t body_limit) {
    // The HTTP status is not checked here, so an error status with a JSON body still comes back as
    // a value. Callers must look inside the answer for failures.
    auto answer = send_rpc(target, std::move(request), body_limit);
    if (!answer) return std::unexpected(std::move(answer.error().message));
    auto value = core::JsonValue::parse(answer->body);
    if (!value) {
        return std::unexpected(auth::fill("peer HOX RPC answered HTTP {} with no JSON: {}", answer->status,
                                          value.error()));
    }
    return std::move(*value);
}

std::optional<std::string> peer_get_bytes(const PeerTarget& target, std::string_view path) {
    // A path starting with "//" would read as a host rather than a path, so it is refused along
    // with relative ones.
    if (path.empty() || path.front() != '/' || path.starts_with("//")) return std::nullopt;
    auto answer = auth::peer_egress_request(target.port, target.host, auth::Method::Get, path, std::nullopt);
    // An empty 2xx body yields an empty string, which stays distinct from no result.
    if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
    return std::move(answer->body);
}

}  // namespace peer_app
