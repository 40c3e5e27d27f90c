/*
 * Wires the HTTP server and answers the file-service calls. A request passes the caller, Host and
 * Origin checks, then the gate of its route in the table built by `daemon_routes`, and only then
 * reaches a handler. Gates that admit sockets of the daemon's own account let in more than the
 * handlers serve, so `handle_rpc` and `handle_raw` check logins again and sort out mesh peers and
 * channel chat. `screen_request_head` works from the head alone and says how much body to accept,
 * or to skip it. Handlers share the DaemonContext, and `apply_fault` takes a scripted rule from
 * it, so a request should consult it once.
 */
#include "routes.hpp"

#include <unistd.h>

#include <iostream>
#include <thread>

#include "exec_actions.hpp"
#include "http_reply.hpp"
#include "lan_callers.hpp"
#include "login_service.hpp"
#include "media.hpp"
#include "owner_key_login.hpp"
#include "raw_files.hpp"
#include "socket_owner.hpp"
#include "uploads.hpp"
#include "vhosts.hpp"
#include "web_pages.hpp"
#include "workspace.hpp"

namespace kel {

namespace fs = std::filesystem;

namespace {

// The delay sleeps on the thread that serves the request, so this bounds how long one rule can
// hold it: two minutes.
constexpr int64_t kMaxFaultDelayMs = 120'000;
// A signed-in file-service call: room for dictation audio of 8,388,608 base64 characters.
constexpr size_t kMaxSignedInRpcBody = 12u << 20;
// 4 MiB, for POSTs that bring a known login or, under `/_standin/`, the control token; the RPC,
// upload and registration paths set their own limits.
constexpr size_t kMaxSignedInCallBody = 4u << 20;
// Anything read before a credential is checked (sign-in, e-mail, token exchange, chat, mesh
// peers): small, so what a stranger may make the daemon parse stays small.
constexpr size_t kMaxGuestBody = 64u << 10;
// Applies to signed-in callers too: the registration branch overwrites whatever limit their
// credentials earned.
constexpr size_t kMaxRegistrationBody = 16u << 10;
constexpr size_t kMaxUploadBody = 48u << 20;
constexpr size_t kMaxBodilessBody = 64u << 10;  // GET and the like

}  // namespace

namespace {

// A loopback request from one of the daemon's own account's programs that reached the
// channel-chat listener.
bool on_chat_listener(const DaemonContext& daemon, const httplib::Request& req) {
    // Port 0 means there is no chat listener. The port and loopback tests come first, so the
    // socket's account is looked up only for requests that pass them.
    return daemon.chat_port != 0 && req.local_port == int(daemon.chat_port.load()) &&
           is_loopback_address(req.remote_addr) && from_own_account(req);
}

// Presence alone counts: a cookie that is expired or unknown still marks the request as carrying
// credentials, which is what `peer_tree` must keep away from peers.
bool carries_credentials(const httplib::Request& req) {
    return req.has_header("Authorization") || req.has_header("Cookie");
}

// An exec of a channel-chat action: all the chat listener serves without a login.
bool is_chat_exec(const Json& request) {
    if (request.value("type", Json()) != "exec") return false;
    const Json path = request.value("path", Json());
    if (!path.is_string()) return false;
    const std::string& text = path.get_ref<const std::string&>();
    // The prefix alone would let `/channels/../x` climb out of the permitted folders. The test is
    // deliberately blunt: `/channels/a..b` is turned down as well.
    return (text.starts_with("/tinkets/channel-chat/") || text.starts_with("/channels/")) &&
           text.find("..") == std::string::npos;
}

}  // namespace

// Asks which account owns the other end of this TCP connection and compares it with the effective
// user. An account that cannot be determined counts as foreign.
bool from_own_account(const httplib::Request& req) {
    const auto account =
        connecting_account(req.remote_addr, req.remote_port, req.local_addr, req.local_port);
    return account && *account == ::geteuid();
}

// Being allowed and being credentialed are kept apart, because an open daemon can allow a caller
// that has no login. Such a caller gets 12 MiB for an RPC, which looks at `allowed`, but 64 KiB
// for an ordinary POST, which looks at the credential. The branches below overwrite the general
// limit, so they must follow it.
HeadVerdict screen_request_head(DaemonContext& daemon, const httplib::Request& head) {
    HeadVerdict verdict;
    verdict.credentialed = request_identity(head, daemon.logins).has_value();
    const bool allowed = request_allowed(head, daemon.logins, daemon.open);
    // The control API's token is a credential of its own: tests steer the daemon with scripts
    // larger than a stranger's body.
    const bool controller = head.path.starts_with("/_standin/") && control_allowed(daemon, head);
    verdict.signed_in = allowed || controller;
    verdict.body_limit =
        verdict.credentialed || controller ? kMaxSignedInCallBody : kMaxGuestBody;
    if (head.method != "POST") {
        verdict.body_limit = kMaxBodilessBody;
    } else if (head.path == "/api/hox/rpc") {
        verdict.body_limit = allowed ? kMaxSignedInRpcBody : kMaxGuestBody;
        // Repeats from the head what `peer_tree` will demand: a peer's Host, no credentials and a
        // socket of the own account. These relays and the chat listener need their body although
        // they have no login; for other callers that are not allowed it is skipped, since the call
        // will be refused anyway.
        const bool peer_relay =
            classify_host(head.get_header_value("Host"), daemon.options.allow_hosts).kind ==
                HostKind::MeshPeer &&
            !carries_credentials(head) && from_own_account(head);
        verdict.skip_body = !allowed && !peer_relay && !on_chat_listener(daemon, head);
    } else if (head.path == "/api/hox/upload") {
        // The limit and spooling are set even for a caller who is not allowed, so `skip_body` is
        // what keeps that caller's upload from being taken in.
        verdict.skip_body = !allowed;
        verdict.spool = true;
        verdict.body_limit = kMaxUploadBody;
    } else if (head.path == "/.well-known/service/oauth/register") {
        verdict.body_limit = kMaxRegistrationBody;
    }
    return verdict;
}

// Returns true when the rule has answered or dropped the request, and the caller must then stop.
// False means go on as usual, which includes a rule that only delays: `{"delayMs":500}` slows the
// real answer by half a second. With a null `rpc`, the rule is matched on method, path and host,
// and the RPC fields stay empty.
bool apply_fault(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res, const Json* rpc) {
    FaultProbe probe{req.method, req.path, host_name_of(req.get_header_value("Host")), "", ""};
    if (rpc != nullptr && rpc->is_object()) {
        if (rpc->value("type", Json()).is_string()) probe.rpc_type = (*rpc)["type"].get<std::string>();
        if (rpc->value("path", Json()).is_string()) probe.rpc_path = (*rpc)["path"].get<std::string>();
    }
    auto rule = daemon.script.take_fault(probe);
    if (!rule) return false;
    // The delay comes before the drop and the answer, so it combines with either. Out-of-range
    // values are clamped: -5 waits 0 ms and 300000 waits 120000; a fraction or a string is
    // ignored.
    if (auto delay = rule->find("delayMs"); delay != rule->end() && delay->is_number_integer())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<int64_t>(delay->get<int64_t>(), 0, kMaxFaultDelayMs)));
    if (rule->value("drop", false) == true) {
        drop_connection(res);
        return true;
    }
    // A rule with none of these keys leaves the answer to the handler, and its `headers` are then
    // not applied either.
    bool answers = rule->contains("status") || rule->contains("body") || rule->contains("rawBody") || rule->contains("bodyBytes");
    if (!answers) return false;
    // Fetched as JSON and then tested, so a status of the wrong type becomes 200 instead of
    // throwing.
    const Json status = rule->value("status", Json(200));
    res.status = status.is_number_integer() ? status.get<int>() : 200;
    if (auto headers = rule->find("headers"); headers != rule->end() && headers->is_object())
        for (const auto& [name, value] : headers->items())
            res.set_header(name.c_str(), value.is_string() ? value.get<std::string>() : dump_json(value));
    // `rawBody` wins over `bodyBytes`, and that over `body`. It goes out exactly as written,
    // though labelled JSON, so a test can send a malformed answer.
    if (auto raw = rule->find("rawBody"); raw != rule->end() && raw->is_string()) {
        res.set_content(raw->get<std::string>(), "application/json");
    } else if (auto bytes = rule->find("bodyBytes"); bytes != rule->end() && bytes->is_number_unsigned()) {
        // A JSON object padded to exactly N bytes.
        const std::string head = R"({"ok":false,"pad":")", tail = R"("})";
        size_t n = bytes->get<size_t>();
        // The frame takes 19 + 2 = 21 bytes, so N = 100 gets 79 pad characters. The comparison
        // comes first because the sizes are unsigned and a smaller N would wrap round; such an N
        // yields the bare 21 bytes.
        size_t pad = n > head.size() + tail.size() ? n - head.size() - tail.size() : 0;
        res.set_content(head + std::string(pad, 'x') + tail, "application/json");
    } else {
        res.set_content(dump_json(rule->value("body", Json::object())), "application/json");
    }
    return true;
}

// HTTP expects a 401 to name the scheme the client should use, hence the challenge header.
void send_unauthorized(httplib::Response& res) {
    res.set_header("WWW-Authenticate", "Bearer");
    send_reply(res, plain_failure(401, "UNAUTHORIZED", "authentication required"));
}

// Checks credentials, then the account, then the name. A caller from another account therefore
// gets the same 403 whether or not the peer exists, and only the own account can see the 502. Both
// `admit` and the handlers use it, so a refusal reads the same from either.
std::expected<HoxTree, Reply> peer_tree(DaemonContext& daemon, const httplib::Request& req, const HostInfo& host) {
    if (carries_credentials(req)) {
        // Only the peer's name is logged, not the credential that came with the request.
        std::cerr << "credentials sent to mesh peer " << host.name << "\n";
        return std::unexpected(plain_failure(400, "HOX_BAD_REQUEST", "credentials sent to mesh peer"));
    }
    // A peer request carries no credential, so only the socket says who sent it.
    if (!from_own_account(req))
        return std::unexpected(plain_failure(
            403, "FORBIDDEN", "mesh peers are relayed only for this daemon's own account"));
    auto peer = daemon.peers.find(host.name);
    if (peer == daemon.peers.end())
        return std::unexpected(plain_failure(502, "PEER_UNREACHABLE", "peer " + host.name + " is unreachable"));
    return HoxTree{peer->second, {peer->second}, std::nullopt, true};
}

namespace {

// Who asks, for actions bounded per caller: the login credential (as its digest), else the page
// session, else the open daemon's loopback caller.
std::string rpc_caller(const httplib::Request& req, const Json& request) {
    // The prefixes keep the kinds apart: a page session called `loopback` becomes `page:loopback`.
    // Callers with neither credential nor session share one name, and so share whatever bound
    // applies to it.
    if (auto credential = request_credential(req)) return "login:" + sha256_hex(*credential);
    if (auto session = request.find("sessionId"); session != request.end() && session->is_string())
        return "page:" + session->get<std::string>();
    return "loopback";
}

// The tree a request under a mesh peer's Host reaches; none under any other Host.
std::expected<std::optional<HoxTree>, Reply> peer_host_tree(DaemonContext& daemon, const httplib::Request& req,
                                                            const HostInfo& host) {
    // Three outcomes: an error to send, a tree to serve, or success holding an empty optional when
    // the Host is no peer's. Callers must test for the error before looking at the optional.
    if (host.kind != HostKind::MeshPeer) return std::optional<HoxTree>();
    auto tree = peer_tree(daemon, req, host);
    if (!tree) return std::unexpected(tree.error());
    return std::optional<HoxTree>(std::move(*tree));
}

// `peer` names the mesh peer whose tree a request reaches, or none for the daemon's own.
Reply dispatch_rpc(DaemonContext& daemon, const HoxTree& tree, Json request,
                   const std::optional<std::string>& peer, const std::string& caller) {
    // Relies on `handle_rpc` having checked that the request is an object with a string `type`.
    const std::string type = request["type"].get<std::string>();
    if (type == "stat") return hox_stat(tree, request);
    if (type == "read") return hox_read(tree, request);
    if (type == "write") return hox_write(tree, request);
    if (type == "batchRead") return hox_batch_read(tree, request);
    if (type == "list") {
        if (!request.value("path", Json()).is_string()) return error_reply(bad_request("path must be a string"));
        Json options = request.value("options", Json::object());
        // Virtual listings belong to the daemon itself, so they are tried first for its own tree
        // and skipped for a peer, whose list comes straight from its files.
        if (!peer) {
            if (auto listed = virtual_list(daemon, request["path"].get<std::string>(), options.is_object() ? options : Json::object()))
                return *listed;
        }
        return hox_list(tree, request);
    }
    if (type == "exec") {
        if (!request.value("path", Json()).is_string()) return error_reply(bad_request("path must be a string"));
        const std::string path = request["path"].get<std::string>();
        const Json args = request.value("args", Json::object());
        // Picked out before the general exec because it works on the tree, which `run_exec_action`
        // is not given. Under a peer the same path goes to the peer's actions instead.
        if (!peer && path == kDeleteNoteAction) return run_delete_note(tree, args);
        return peer ? run_peer_exec_action(daemon, *peer, path, args)
                    : run_exec_action(daemon, path, args, caller);
    }
    return error_reply(bad_request("unknown RPC type \"" + type + "\""));
}

// Under an app's own Host, a request may name no other app: not at its top level, nor in a batch
// entry.
std::optional<std::string> foreign_tinket(const Json& request, const std::string& package) {
    // A missing `tinket` is fine, since the app's own is filled in later. A value that is not a
    // string can never equal the package, so it counts as foreign and is reported as its JSON
    // text.
    auto foreign = [&](const Json& holder) -> std::optional<std::string> {
        auto it = holder.find("tinket");
        if (it == holder.end() || *it == package) return std::nullopt;
        return it->is_string() ? it->get<std::string>() : dump_json(*it);
    };
    if (auto other = foreign(request)) return other;
    // For package `notes`, the entries `[{"tinket":"notes"},{"tinket":"mail"}]` return `mail`.
    // Entries that are not objects are passed over here.
    if (auto entries = request.find("entries"); entries != request.end() && entries->is_array()) {
        for (const auto& entry : *entries)
            if (entry.is_object())
                if (auto other = foreign(entry)) return other;
    }
    return std::nullopt;
}

Reply cross_app_refusal(const std::string& package, const std::string& other) {
    return error_reply(forbidden("app " + package + " cannot reach app " + other));
}

// The credential is checked before the body is read: a request without one never had its body
// read (the server hands it on without it) and is refused here.
void handle_rpc(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res) {
    HostInfo host = classify_host(req.get_header_value("Host"), daemon.options.allow_hosts);
    auto peer_or_failure = peer_host_tree(daemon, req, host);
    if (!peer_or_failure) return send_reply(res, peer_or_failure.error());
    const std::optional<HoxTree>& peer = *peer_or_failure;
    // True for a caller with no login who came through the chat listener. It gets past the login
    // check below, but only until the parsed body shows whether it is a channel-chat exec.
    const bool chat_only = !peer && !request_allowed(req, daemon.logins, daemon.open) &&
                           on_chat_listener(daemon, req);
    if (!peer && !chat_only && !request_allowed(req, daemon.logins, daemon.open)) {
        if (apply_fault(daemon, req, res, nullptr)) return;
        return send_unauthorized(res);
    }
    auto parsed = parse_json(req.body);
    // Comes before the fault rules, so a chat caller asking for anything else gets a plain 401 and
    // uses up no rule.
    if (chat_only && (!parsed || !is_chat_exec(*parsed))) return send_unauthorized(res);
    // Parsing comes first so that a rule can match on the RPC's type and path. A body that does
    // not parse still gives a rule its chance, matched on the head alone.
    if (parsed && apply_fault(daemon, req, res, &*parsed)) return;
    if (!parsed && apply_fault(daemon, req, res, nullptr)) return;
    if (!parsed) return send_reply(res, error_reply(bad_request("Invalid HOX RPC JSON: " + parsed.error())));
    Json request = std::move(*parsed);
    if (!request.is_object() || !request.value("type", Json()).is_string())
        return send_reply(res, error_reply(bad_request("RPC body must be an object with a string type")));
    // A peer's request leaves here, before the session and app checks, which concern only the
    // daemon's own pages and apps.
    if (peer) return send_reply(res, dispatch_rpc(daemon, *peer, std::move(request), host.name, "peer:" + host.name));
    // A request may leave `sessionId` out, but one that is present must name a live page session;
    // even null is refused.
    if (auto session = request.find("sessionId"); session != request.end()) {
        if (!session->is_string() || !daemon.sessions.has_page_session(session->get<std::string>()))
            return send_reply(res, error_reply(HoxError{401, "HOX_SESSION_INVALID", "session is not valid"}));
    }
    std::string own_app;
    if (host.kind == HostKind::Package) {
        // Must run before `tinket` is overwritten below: afterwards a request naming another app
        // would look like one for this app and be served instead of refused.
        if (auto other = foreign_tinket(request, host.package))
            return send_reply(res, cross_app_refusal(host.package, *other));
        request["tinket"] = host.package;
        own_app = host.package;
    }
    // Worked out on its own line because the next one moves `request` away, and the caller's name
    // may come from its `sessionId`.
    const std::string caller = rpc_caller(req, request);
    send_reply(res, dispatch_rpc(daemon, daemon.tree(own_app), std::move(request), std::nullopt, caller));
}

void handle_raw(DaemonContext& daemon, const httplib::Request& req, httplib::Response& res) {
    if (apply_fault(daemon, req, res, nullptr)) return;
    HostInfo host = classify_host(req.get_header_value("Host"), daemon.options.allow_hosts);
    auto peer_or_failure = peer_host_tree(daemon, req, host);
    if (!peer_or_failure) return send_reply(res, peer_or_failure.error());
    const std::optional<HoxTree>& peer = *peer_or_failure;
    // A peer request has no login to show; `peer_tree` has already vouched for it by its socket.
    // The login check below is for the daemon's own files, since the gate also admits own-account
    // sockets without a login.
    if (peer) return serve_raw_file(*peer, req, res);
    if (!request_allowed(req, daemon.logins, daemon.open)) return send_unauthorized(res);
    // Only a `tinket` parameter naming another app is refused; without the parameter the request
    // passes on unchanged.
    if (host.kind == HostKind::Package && req.has_param("tinket") &&
        req.get_param_value("tinket") != host.package)
        return send_reply(res, cross_app_refusal(host.package, req.get_param_value("tinket")));
    serve_raw_file(daemon.tree(), req, res);
}

// Under a mesh peer's Host only that peer's own tree is served (its files and raw bytes), and its
// session read; nothing of the daemon's own: login service, pages, media or uploads.
bool served_to_mesh_peers(const httplib::Request& req) {
    // Methods are compared exactly, so HEAD on the raw path is not served under a peer's Host,
    // although the route table treats HEAD as GET.
    if (req.path == "/api/hox/rpc") return req.method == "POST";
    return req.method == "GET" && (req.path == "/api/hox/raw" ||
                                   req.path == "/.well-known/service/api/did/session");
}

// Host outside the known names → 421; an Origin naming another authority than Host → 403.
httplib::Server::HandlerResponse check_host_and_origin(DaemonContext& daemon, const httplib::Request& req,
                                                       httplib::Response& res) {
    if (refuse_lan_caller(daemon, req, res)) return httplib::Server::HandlerResponse::Handled;
    const std::string host = req.get_header_value("Host");
    const HostKind kind = classify_host(host, daemon.options.allow_hosts).kind;
    if (kind == HostKind::Refused) {
        send_reply(res, plain_failure(421, "FORBIDDEN", "host " + host + " is not served here"));
        return httplib::Server::HandlerResponse::Handled;
    }
    if (kind == HostKind::MeshPeer && !served_to_mesh_peers(req)) {
        send_reply(res, plain_failure(404, "NOT_FOUND", req.path + " is not served for a mesh peer"));
        return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin")) {
        std::string origin = req.get_header_value("Origin");
        auto scheme_end = origin.find("://");
        std::string authority = scheme_end == std::string::npos ? origin : origin.substr(scheme_end + 3);
        auto same = [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); };
        if (!std::ranges::equal(authority, host, same)) {
            send_reply(res, plain_failure(403, "FORBIDDEN", "origin does not match host"));
            return httplib::Server::HandlerResponse::Handled;
        }
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

}  // namespace

// The handlers hold `daemon` and `log` by reference, so both must outlive the server. The flag
// below is per thread, which lets the callbacks of one request share it without a lock while other
// threads serve other requests.
void install_routes(httplib::Server& server, DaemonContext& daemon, RequestLog& log) {
    // Routed requests are logged before their answer goes out, so a test reading the log right after an
    // answer sees it; the logger, which runs after writing, catches the rest (refused hosts, 404, 413).
    static thread_local bool logged_before_answer = false;
    server.set_post_routing_handler([&log, &daemon](const httplib::Request& req, httplib::Response& res) {
        // The client keeps cookies per origin and sends the knock from another origin than the login
        // service, so every login-service answer carries the ceremony cookies as well.
        if (req.path.starts_with("/.well-known/service/") &&
            classify_host(req.get_header_value("Host"), daemon.options.allow_hosts).kind != HostKind::MeshPeer)
            add_ceremony_cookies(daemon, res);
        log.record(req, res);
        logged_before_answer = true;
    });
    server.set_logger([&log](const httplib::Request& req, const httplib::Response& res) {
        if (!logged_before_answer) log.record(req, res);
        logged_before_answer = false;
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        // A body means a handler has already explained the failure, so it is left alone; only bare
        // errors raised by the server itself get a JSON answer.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::string message = res.status == 413 ? "request body is too large"
                              : res.status == 404 ? "no handler for " + req.method + " " + req.path
                                                  : "request failed";
        send_reply(res, plain_failure(res.status, res.status == 404 ? "NOT_FOUND" : "HTTP_ERROR", message));
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        // The exception's text goes to stderr only, and the client sees a fixed message. Something
        // thrown that is not a `std::exception` keeps this default in the log.
        std::string what = "internal error";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::cerr << "request failed: " << what << "\n";
        send_reply(res, plain_failure(500, "INTERNAL", "internal error"));
    });

    // One table serves both registration and `admit`. The pre-routing handler owns a share of it,
    // which keeps it alive after this function returns. A badly declared route throws here, while
    // the server is still being set up.
    const auto routes = std::make_shared<const RouteTable>(daemon_routes(daemon, log));
    routes->install(server);
    server.set_pre_routing_handler([&daemon, routes](const httplib::Request& req, httplib::Response& res) {
        // Clears what an earlier request on this thread may have left behind; a stale true would
        // keep this request out of the log.
        logged_before_answer = false;
        // Host and Origin come before the route lookup, so an unknown Host gets 421 whatever path
        // it asks for, and no gate is consulted for it.
        if (check_host_and_origin(daemon, req, res) == httplib::Server::HandlerResponse::Handled)
            return httplib::Server::HandlerResponse::Handled;
        return routes->admit(daemon, req, res);
    });
}

// Order matters: lookup stops at the first pattern that matches, so a narrow route must be added
// before a wider one that also covers its path. The lambdas keep a reference to `daemon`, which
// must outlive the table.
RouteTable daemon_routes(DaemonContext& daemon, RequestLog& log) {
    RouteTable routes;
    routes.get("/api/desktop-workspace/config",
               public_because("the liveness probe after each start, before any sign-in: the shell's menu of addresses"),
               [&daemon](const httplib::Request& req, httplib::Response& res) {
                   if (apply_fault(daemon, req, res, nullptr)) return;
                   send_reply(res, Reply{200, workspace_config_answer(daemon)});
               });
    routes.post("/api/desktop-workspace/ensure-primary-mesh", public_because("answers that the mesh is there and changes nothing"),
                [&daemon](const httplib::Request& req, httplib::Response& res) {
                    if (apply_fault(daemon, req, res, nullptr)) return;
                    // A daemon with a named instance answers 404 here; only one with an empty
                    // instance name reports the mesh as present.
                    if (!daemon.options.instance.empty())
                        return send_reply(res, plain_failure(404, "NOT_FOUND", "mesh bootstrap is for the shared daemon only"));
                    send_reply(res, Reply{200, Json{{"ok", true}}});
                });
    // Without a login, only a socket of the daemon's own account gets further: a mesh-peer relay,
    // or channel chat on the chat listener, which the handlers tell apart.
    routes.post("/api/hox/rpc", kSignedInOrOwnAccount,
                [&daemon](const httplib::Request& req, httplib::Response& res) { handle_rpc(daemon, req, res); });
    routes.get("/api/hox/raw", kSignedInOrOwnAccount,
               [&daemon](const httplib::Request& req, httplib::Response& res) { handle_raw(daemon, req, res); });
    // Takes the content reader instead of a finished body, so the fault rule and the login are
    // dealt with before `handle_upload` is given the reader. The app's name is passed only under a
    // package Host and is empty otherwise.
    routes.post("/api/hox/upload", kSignedIn,
                [&daemon](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body) {
                    if (apply_fault(daemon, req, res, nullptr)) return;
                    if (!request_allowed(req, daemon.logins, daemon.open)) return send_unauthorized(res);
                    const HostInfo host = classify_host(req.get_header_value("Host"), daemon.options.allow_hosts);
                    send_reply(res, handle_upload(daemon, req, body, host.kind == HostKind::Package ? host.package : ""));
                });
    install_session_routes(routes, daemon);
    install_service_calls(routes, daemon);
    install_oauth(routes, daemon);
    install_knock(routes, daemon);
    install_owner_key_login(routes, daemon);
    install_login_page(routes, daemon);
    install_join(routes, daemon);
    install_media_routes(routes, daemon);
    install_web_pages(routes, daemon);
    install_control_api(routes, daemon, log);
    // Last: its pattern covers every login-service page not routed above.
    install_daemon_pages(routes, daemon);
    return routes;
}

}  // namespace kel
