#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <httplib.h>

#include "route_table.hpp"

namespace kel {

struct DaemonContext;

inline constexpr const char* kOwnerChallengePath = "/.well-known/service/api/owner/challenge";
inline constexpr const char* kOwnerLoginPath = "/.well-known/service/api/owner/login";

// The owner's sign-in with the home's access key, as a challenge both ways: the daemon proves it
// holds the key with a keyed hash of the client's nonce, the client with a keyed hash of the
// daemon's. The key itself never crosses the wire, so a process that does not hold it learns
// nothing from either side.
struct OwnerKeyLogins {
    struct Challenge {
        std::string client_nonce;
        std::chrono::steady_clock::time_point expires;
    };
    std::mutex mutex;
    std::map<std::string, Challenge, std::less<>> challenges;  // by the daemon nonce's digest
};

// base64url(HMAC-SHA-256(key, message)), unpadded.
std::string owner_key_proof(std::string_view key, std::string_view message);

void install_owner_key_login(RouteTable& routes, DaemonContext& daemon);

}  // namespace kel
