#pragma once

// A request from another account on the machine, for the checks that trust a connection by the
// account that opened it: a forked child gives up root for the unprivileged `nobody` account and
// sends one request over a fresh loopback connection.

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kel::testing {

inline constexpr uid_t kOtherAccount = 65534;

// What the other account does once its request is sent: read the answer, or close the connection
// at once, leaving the daemon to judge a connection whose client is already gone.
enum class AfterSending { ReadAnswer, HangUp };

// The status of the answer to `request` sent from the other account to 127.0.0.1:port (or [::1]
// with `ipv6`); -1 when nothing answered within 5 s (or, hanging up, when it could not be sent),
// 0 when it hung up once the request was sent; nullopt when this process cannot act as another
// account (it does not run as root).
inline std::optional<int> status_from_other_account(uint16_t port, const std::string& request,
                                                    bool ipv6 = false,
                                                    AfterSending after = AfterSending::ReadAnswer) {
    if (::geteuid() != 0) return std::nullopt;
    int result[2];
    if (::pipe(result) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        int status = -2;  // could not become the other account
        if (::setgroups(0, nullptr) == 0 && ::setgid(kOtherAccount) == 0 &&
            ::setuid(kOtherAccount) == 0) {
            status = -1;
            int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
            sockaddr_storage address{};
            socklen_t length = 0;
            if (ipv6) {
                auto& a = reinterpret_cast<sockaddr_in6&>(address);
                a.sin6_family = AF_INET6;
                a.sin6_port = htons(port);
                a.sin6_addr = in6addr_loopback;
                length = sizeof a;
            } else {
                auto& a = reinterpret_cast<sockaddr_in&>(address);
                a.sin_family = AF_INET;
                a.sin_port = htons(port);
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                length = sizeof a;
            }
            std::string answer;
            const bool sent =
                fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
            if (sent && after == AfterSending::HangUp) {
                ::close(fd);
                status = 0;
            } else if (sent) {
                char buffer[4096];
                pollfd p{fd, POLLIN, 0};
                while (answer.find("\r\n") == std::string::npos && ::poll(&p, 1, 5000) > 0) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    answer.append(buffer, size_t(n));
                }
            }
            if (answer.starts_with("HTTP/1.1 ")) status = std::atoi(answer.c_str() + 9);
        }
        [[maybe_unused]] auto n = ::write(result[1], &status, sizeof status);
        ::_exit(0);
    }
    ::close(result[1]);
    int status = -2;
    if (child < 0 || ::read(result[0], &status, sizeof status) != ssize_t(sizeof status))
        status = -2;
    ::close(result[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    if (status == -2) return std::nullopt;
    return status;
}

}  // namespace kel::testing
