/*
 * Decides which web-view requests may carry the program's session with the local daemon, and
 * installs that decision in the toolkit. Start-up names the profile folders and, given a port,
 * registers callbacks that the web views consult with a request's address, initiator and
 * first-party page. Both callbacks rest on the same origin test and session source, so a request
 * is refused exactly where its document could otherwise have carried the header away from the
 * daemon.
 */
#include "app/main/web_profile.hpp"

#include "net/auth/credentials.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/socket_owner.hpp"
#include "ui/web_engine.hpp"
#include "runtime/unicode_text.hpp"

namespace app {

void init_app_web_profile(const vop::AppDirs& dirs, std::uint16_t port) {
    ui::set_web_profile_folders(dirs.data / "web-profile", dirs.cache / "web-cache");
    // Port 0 means there is no daemon to sign in to: the folders are still set, but no session
    // callbacks are installed.
    if (port != 0) hand_session_to_web_views(port);
}

bool is_daemon_origin(std::string_view url, std::uint16_t port) {
    constexpr std::string_view kScheme = "http://";
    if (port == 0 || url.size() < kScheme.size() ||
        runtime::ascii_lower(url.substr(0, kScheme.size())) != kScheme)
        return false;
    std::string_view authority = url.substr(kScheme.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // A user part names nothing of the daemon's and hides the host behind it.
    if (authority.find('@') != std::string_view::npos) return false;
    const auto colon = authority.rfind(':');
    const std::string host = runtime::ascii_lower(authority.substr(0, colon));
    const std::string_view port_text =
        colon == std::string_view::npos ? std::string_view("80") : authority.substr(colon + 1);
    return (host == "localhost" || host == "127.0.0.1") && port_text == std::to_string(port);
}

DaemonSessionSource daemon_session_source(std::uint16_t port) {
    return DaemonSessionSource{
        .token =
            [port]() -> std::optional<std::string> {
                auto kept = auth::credentials(auth::login_origin(port));
                // An empty token counts as signed out, so a bare "Bearer " is never sent.
                if (!kept || kept->token.empty()) return std::nullopt;
                return kept->token;
            },
        .listener_trusted = [port] { return auth::port_listeners_trusted(port); },
    };
}

std::optional<std::string> daemon_request_authorization(std::uint16_t port, std::string_view url,
                                                        std::string_view initiator,
                                                        std::string_view first_party,
                                                        const DaemonSessionSource& source) {
    // An empty first party fails this test, unlike an empty initiator, which the next check lets
    // through as the program's own request.
    if (!is_daemon_origin(url, port) || !is_daemon_origin(first_party, port)) return std::nullopt;
    if (!initiator.empty() && !is_daemon_origin(initiator, port)) return std::nullopt;
    // Read at each request: a sign-out or a refresh is seen by the next one.
    auto token = source.token ? source.token() : std::nullopt;
    // The listener is asked about only once there is a token, and a source lacking either function
    // yields no header.
    if (!token || !source.listener_trusted || !source.listener_trusted()) return std::nullopt;
    return "Bearer " + *token;
}

bool daemon_request_refused(std::uint16_t port, std::string_view url, std::string_view initiator,
                            std::string_view first_party, const DaemonSessionSource& source) {
    const std::string scheme = runtime::ascii_lower(url.substr(0, url.find(':')));
    // Other schemes, such as data or blob, are not refused here.
    if ((scheme != "http" && scheme != "https") || is_daemon_origin(url, port)) return false;
    // A document whose requests to the daemon carry nothing has nothing a redirect could carry on.
    const std::string origin = "http://127.0.0.1:" + std::to_string(port) + "/";
    // Asks the header rule about the daemon's root address, with this request's initiator and
    // first party, to learn whether the document holds the session.
    return daemon_request_authorization(port, origin, initiator, first_party, source).has_value();
}

void hand_session_to_web_views(std::uint16_t port) {
    // The callbacks outlive this call, so each captures the port and its own source by value.
    ui::set_web_request_authorization(ui::RequestAuthorization{
        .header =
            [port, source = daemon_session_source(port)](std::string_view url,
                                                         std::string_view initiator,
                                                         std::string_view first_party) {
                return daemon_request_authorization(port, url, initiator, first_party, source);
            },
        .is_credential_origin = [port](std::string_view url) { return is_daemon_origin(url, port); },
        .origins = {"http://127.0.0.1:" + std::to_string(port), "http://localhost:" + std::to_string(port)},
        .refused =
            [port, source = daemon_session_source(port)](std::string_view url,
                                                         std::string_view initiator,
                                                         std::string_view first_party) {
                return daemon_request_refused(port, url, initiator, first_party, source);
            },
    });
}

}  // namespace app
