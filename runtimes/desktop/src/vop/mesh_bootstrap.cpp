#include "vop/mesh_bootstrap.hpp"

#include "net/auth/http_client.hpp"

#include <string>

namespace vop {

void trigger_loopback_primary_mesh_bootstrap(std::uint16_t port) {
    if (port == 0) return;
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    auth::HttpRequest request;
    request.url = origin + "/api/desktop-workspace/ensure-primary-mesh";
    request.post = true;
    request.headers = {{"Origin", origin}, {"Content-Type", "application/json"}};
    request.body = "{}";
    request.ipv4_only = true;
    // The answer is not read for anything; a small bound keeps a chatty daemon from filling memory.
    request.body_limit = 64 * 1024;
    request.timeout_ms = kMeshBootstrapTimeout.count();
    request.listener_check = auth::ListenerCheck::Verified;
    (void)auth::http_exchange(request);
}

}  // namespace vop
