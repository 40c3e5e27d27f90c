/*
 * Checks how the owner of a loopback listener is found and what follows from it. Handwritten
 * socket tables exercise the parser, then real sockets on ports picked by the kernel check the
 * live lookups against this process's own user id. The refusal rule is driven through a probe made
 * of lambdas, so its cases need neither a second account nor a running daemon. The last test
 * covers the record of trusted ports, which outlives a single call.
 */
#include "vop/port_owner.hpp"

#include "net/auth/socket_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

const std::string kSocketTableHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// Builds one row in the layout of /proc/net/tcp, where the uid is the eighth field separated by
// blanks. Only the local address, the state and the uid vary. The address must already be in the
// kernel's hex form, with the port after the colon.
std::string socket_row(const std::string& local, const std::string& state, int uid) {
    return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  " +
           std::to_string(uid) + "        0 4711 1 0000000000000000 100 0 0 10 0\n";
}

TEST(PortOwner, ListenersALoopbackConnectionCouldReachAreFoundWithTheirOwners) {
    // Port 8080 is 1F90.
    const std::string v4 = kSocketTableHeader + socket_row("0100007F:1F90", "0A", 1001) +  // 127.0.0.1, listening
                           socket_row("00000000:1F90", "0A", 1002) +            // 0.0.0.0
                           socket_row("0101007F:1F90", "0A", 1003) +            // 127.0.1.1
                           socket_row("0100007F:1F90", "01", 1004) +            // an established connection
                           socket_row("0A00000A:1F90", "0A", 1005) +            // 10.0.0.10: not reachable over loopback
                           socket_row("0100007F:1F91", "0A", 1006) +            // another port
                           "garbage line\n";
    EXPECT_EQ(auth::loopback_listener_uids(v4, 8080), (std::vector<uid_t>{1001, 1002, 1003}));

    // An IPv6 address is four words, each with its bytes reversed: the final 00000001 of ::1
    // becomes 01000000, and 2001:0db8 becomes B80D0120. An IPv4-mapped address counts only when
    // the address inside it is loopback, so 2003 is found and 2004 is not.
    const std::string v6 = kSocketTableHeader + socket_row("00000000000000000000000001000000:1F90", "0A", 2001) +  // ::1
                           socket_row("00000000000000000000000000000000:1F90", "0A", 2002) +            // ::
                           socket_row("0000000000000000FFFF00000100007F:1F90", "0A", 2003) +            // ::ffff:127.0.0.1
                           socket_row("0000000000000000FFFF00000A00000A:1F90", "0A", 2004) +            // ::ffff:10.0.0.10
                           socket_row("B80D0120000000000000000001000000:1F90", "0A", 2005);             // 2001:db8::1
    EXPECT_EQ(auth::loopback_listener_uids(v6, 8080), (std::vector<uid_t>{2001, 2002, 2003}));
    EXPECT_TRUE(auth::loopback_listener_uids(v6, 80).empty());
}

TEST(PortOwner, OurOwnListeningSocketIsFoundInTheKernelsTable) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The bind asked for port 0, so the number is known only after getsockname has filled in the
    // address.
    const std::uint16_t port = ntohs(address.sin_port);
    std::ifstream table("/proc/net/tcp");
    std::stringstream text;
    text << table.rdbuf();
    EXPECT_EQ(auth::loopback_listener_uids(text.str(), port), (std::vector<uid_t>{::geteuid()}));
    // The kernel's socket diagnostics, which the program asks first, find the same listener.
    EXPECT_EQ(auth::loopback_listener_owners(port), (std::vector<uid_t>{::geteuid()}));
    EXPECT_TRUE(vop::listener_is_own_account(port));
    ::close(fd);
    // Nothing listens any more: no listener is ours.
    EXPECT_FALSE(vop::listener_is_own_account(port));
}

TEST(PortOwner, AnIpv6LoopbackListenerIsFoundAndOneOnAnotherPortIsNot) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // Only a failed bind skips the test, since a machine may lack the IPv6 loopback address; a
    // failed socket call still fails it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t port = ntohs(address.sin6_port);
    EXPECT_EQ(auth::loopback_listener_owners(port), (std::vector<uid_t>{::geteuid()}));
    EXPECT_EQ(auth::loopback_listener_owners(static_cast<std::uint16_t>(port + 1)), std::vector<uid_t>{});
    ::close(fd);
}

// Proof of the key is asked for only when ownership does not settle the matter: with no listener,
// or only our own, the probe's second function must stay uncalled. One foreign uid among several
// is enough to need proof, as in {1000, 1234} with own uid 1000.
TEST(PortOwner, OnlyAnotherAccountsListenerThatCannotProveTheKeyIsRefused) {
    struct Case {
        const char* what;
        // An empty list means that nothing listens, while no value means that the owners could not
        // be determined; the first is accepted and the second needs proof.
        std::optional<std::vector<uid_t>> owners;
        bool proves;
        bool refused;
        bool asks_for_proof;
    };
    const std::vector<uid_t> ours = {1000};
    const std::vector<uid_t> theirs = {1000, 1234};
    const std::vector<Case> cases = {
        {"nothing listens yet", std::vector<uid_t>{}, false, false, false},
        {"our account listens", ours, false, false, false},
        {"another account listens and proves the key", theirs, true, false, true},
        {"another account listens without the key", theirs, false, true, true},
        {"no owners to be found, the daemon proves the key", std::nullopt, true, false, true},
        {"no owners to be found, no proof", std::nullopt, false, true, true},
    };
    for (const auto& c : cases) {
        bool asked = false;
        vop::PortOwnerProbe probe{
            .listener_owners = [&] { return c.owners; },
            .daemon_proves_key =
                [&] {
                    asked = true;
                    return c.proves;
                },
            .own_uid = 1000};
        auto refusal = vop::foreign_daemon_refusal(8080, probe);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.what;
        EXPECT_EQ(asked, c.asks_for_proof) << c.what;
        if (refusal) {
            EXPECT_NE(refusal->find("Port 8080"), std::string::npos) << *refusal;
            // The message can name an account only when the owners were found, and it must name
            // the foreign 1234.
            if (c.owners) { EXPECT_NE(refusal->find("uid 1234"), std::string::npos) << *refusal; }
        }
    }
}

}  // namespace

// A system whose kernel names no socket's owner still reaches its daemon once that daemon proved
// the key on the port; the proof counts for that port only and never for a named other account.
TEST(PortOwner, AnUnnamedOwnerIsTrustedOnlyOnAPortWhoseDaemonProvedTheKey) {
    constexpr std::uint16_t kProvedPort = 61001;
    constexpr std::uint16_t kOtherPort = 61002;
    // Trust is kept for the whole process, so this port must not have been trusted earlier in the
    // same run or this first check fails.
    EXPECT_FALSE(auth::listener_account_trusted(kProvedPort, std::nullopt));
    auth::trust_listener_account(kProvedPort, std::nullopt);
    EXPECT_TRUE(auth::listener_account_trusted(kProvedPort, std::nullopt));
    EXPECT_FALSE(auth::listener_account_trusted(kOtherPort, std::nullopt));
    EXPECT_FALSE(auth::listener_account_trusted(kProvedPort, ::geteuid() + 1));
    // Our own account needs no recorded proof, even on a port that was never marked as trusted.
    EXPECT_TRUE(auth::listener_account_trusted(kOtherPort, ::geteuid()));
}
