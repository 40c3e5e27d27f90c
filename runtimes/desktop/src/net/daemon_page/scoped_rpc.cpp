#include "net/daemon_page/scoped_rpc.hpp"

#include "net/auth/daemon_request.hpp"
#include "net/auth/http_client.hpp"
#include "net/auth/listener_program.hpp"
#include "net/auth/text.hpp"
#include "net/peer_app/peer_requests.hpp"
#include "runtime/load_failure.hpp"

namespace daemon_page {

namespace {

constexpr std::string_view kRpcPath = "/api/hox/rpc";
constexpr std::size_t kProbeBodyLimit = 1 << 20;

// Every reply of the file service is an object that says whether it succeeded or why not; a web
// server, a proxy or another program's API on the port answers anything else.
bool is_daemon_reply(const core::JsonValue& value) {
    const core::JsonObject* object = value.if_object();
    return object && (object->find("ok") || object->find("success") || object->find("error"));
}

// Whether the daemon is what listens on the port, though its answer was not its reply (cut short,
// garbled on the way): its workspace configuration, the liveness probe, still answers as its own.
bool daemon_answers_on(std::uint16_t port) {
    auth::HttpRequest probe;
    probe.url = "http://127.0.0.1:" + std::to_string(port) + "/api/desktop-workspace/config";
    probe.ipv4_only = true;
    probe.body_limit = kProbeBodyLimit;
    probe.listener_check = auth::ListenerCheck::Verified;
    const auto exchange = auth::http_exchange(probe);
    if (exchange.failure != auth::HttpExchange::Failure::None || exchange.status >= 400) return false;
    const auto answer = core::JsonValue::parse(exchange.body);
    return answer && core::is_true(answer->find("ok")) && answer->find("config");
}

// Another program on the port, named as the kernel names it.
std::string foreign_answer(std::uint16_t port, std::string_view why) {
    return runtime::foreign_answer_error(
        {.port = port, .program = auth::listener_program_name(port).value_or(std::string())}, why);
}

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
    if (!value) {
        std::string why = auth::fill("Invalid HOX RPC JSON: {}", value.error());
        if (daemon_answers_on(port)) return std::unexpected(std::move(why));
        return std::unexpected(foreign_answer(port, why));
    }
    if (!is_daemon_reply(*value) && !daemon_answers_on(port))
        return std::unexpected(foreign_answer(port, "the answer is not the file service's reply"));
    return std::move(*value);
}

}  // namespace daemon_page
