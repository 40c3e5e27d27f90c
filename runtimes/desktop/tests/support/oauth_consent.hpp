#pragma once

// The owner at a browser, for sign-in tests: loads the daemon's authorize URL, follows its
// redirects within its own origin, approves on the consent page with the daemon's access key, and
// gives back the redirect that leaves for the callback scheme.

#include <httplib.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

inline std::string daemon_access_key(const std::filesystem::path& home) {
    std::ifstream in(home / ".hox" / "access-key");
    std::string key;
    std::getline(in, key);
    return key;
}

inline std::optional<std::string> consent_ticket(const std::string& html) {
    const std::string marker = "name=\"ticket\" value=\"";
    auto at = html.find(marker);
    if (at == std::string::npos) return std::nullopt;
    auto end = html.find('"', at + marker.size());
    return html.substr(at + marker.size(), end - at - marker.size());
}

// The callback URL, or why the page never called back.
inline std::expected<std::string, std::string> approve_authorize(std::uint16_t port,
                                                                 const std::string& url,
                                                                 std::string_view scheme,
                                                                 const std::string& access_key) {
    httplib::Client client("127.0.0.1", port);
    std::string target = url.substr(url.find('/', url.find("://") + 3));
    for (int hop = 0; hop < 5; ++hop) {
        auto res = client.Get(target);
        if (!res) return std::unexpected("browser could not load the page");
        if (auto ticket = consent_ticket(res->body)) {
            res = client.Post(
                "/.well-known/service/oauth/consent",
                {{"Origin", "http://127.0.0.1:" + std::to_string(port)}},
                httplib::Params{
                    {"ticket", *ticket}, {"decision", "approve"}, {"accessKey", access_key}});
            if (!res) return std::unexpected("browser could not post the consent");
        }
        std::string location = res->get_header_value("Location");
        if (location.starts_with(std::string(scheme) + ":")) return location;
        if (location.empty() || !location.starts_with("/")) break;
        // httplib hands Location over percent-decoded, which a browser never does; the sign-in
        // page it names is loaded by its consent ticket alone.
        auto consent = location.rfind("&consent=");
        target = consent == std::string::npos
                     ? location
                     : "/.well-known/service/login?consent=" + location.substr(consent + 9);
    }
    return std::unexpected("the sign-in page never called back");
}

}  // namespace test_support
