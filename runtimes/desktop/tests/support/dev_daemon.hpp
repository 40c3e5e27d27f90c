#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/free_port.hpp"
#include "support/test_paths.hpp"

namespace test_support {

// The mesh peer host the tests hand the daemon with --peer HOST=DIR.
inline constexpr const char* kFixturePeerHost = "0m-box-0123456789abcdef.localhost";

// Runs the development daemon (`KEL_DAEMON_BINARY serve`) on a free loopback port with a temporary
// home and served root, for the lifetime of the object. Starts it with `extra_args`, and with the
// development switch `--open` unless `Access::SignedIn` asks for the real sign-in gate; the
// constructor returns once the daemon answers and throws when it does not within 10 s.
// `kControlApi` among the extra arguments turns the control API on with a token made at random
// for this object, handed over in the daemon's environment (never on its command line, which
// every account can read) and read back with `control_token()`.
class DevDaemon {
public:
    enum class Access { Open, SignedIn };
    static constexpr const char* kControlApi = "<control api>";
    explicit DevDaemon(std::vector<std::string> extra_args = {}, Access access = Access::Open);
    ~DevDaemon();
    DevDaemon(const DevDaemon&) = delete;
    DevDaemon& operator=(const DevDaemon&) = delete;

    uint16_t port() const { return port_; }
    // The daemon's process, for reading its resource use from /proc.
    pid_t pid() const { return pid_; }
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& root() const { return root_; }
    // The control API's token; empty without `kControlApi`.
    const std::string& control_token() const { return control_token_; }
    // "http://127.0.0.1:<port>"
    std::string base_url() const;
    // Everything the daemon wrote to stdout and stderr so far.
    std::string log_text() const;
    // SIGTERM, then waits; the destructor calls it.
    void stop();
    // Starts it again after `stop`, on the same port with the same home, root and switches; false
    // when it does not answer within the start deadline.
    bool restart();

private:
    bool start_on(uint16_t port, const std::vector<std::string>& extra_args, Access access);

    TempDir dir_;
    std::filesystem::path home_;
    std::filesystem::path root_;
    std::filesystem::path log_;
    std::vector<std::string> extra_args_;
    std::string control_token_;
    Access access_ = Access::Open;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// Sends one plain HTTP/1.1 GET to 127.0.0.1:port; returns the status, or -1 when nothing answers.
int loopback_get_status(uint16_t port, const std::string& target, int timeout_ms = 1000);

}  // namespace test_support
