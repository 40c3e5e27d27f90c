#pragma once

// A program of another account (nobody, uid 65534) listening on a loopback port, for tests of whom
// the program trusts there. It answers every request with one JSON body, and the owner-key
// challenge with a true proof when it is given the key. Switching accounts needs root.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace test_support {

class ForeignListener {
public:
    struct Options {
        std::string address = "127.0.0.1";
        std::uint16_t port = 0;
        std::string body = "{}";
        // The access key whose challenge it answers; none: it answers "{}" like anything else.
        std::optional<std::string> key;
    };

    // Why no such listener can run here (not root, no setpriv or python3); none when one can.
    static std::optional<std::string> unavailable();

    // Starts it and waits until it listens; `ready()` says whether it does.
    explicit ForeignListener(Options options);
    ~ForeignListener();
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    bool ready() const { return ready_; }
    // Ends it and gives what it received: each request line, and each Cookie and Authorization
    // header line after its request's, one a line (a connection that sent nothing, nothing).
    std::string stop();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool ready_ = false;
};

}  // namespace test_support
