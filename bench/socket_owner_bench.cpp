#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "socket_owner.hpp"

namespace {

// 3,500 loopback connections of this process, both ends open: 7,000 rows in the kernel's socket
// table besides the machine's own, made once for every benchmark here.
struct BusyMachine {
    static constexpr int kConnections = 3500;
    std::vector<int> sockets;
    uint16_t port = 0;
    int last_client_port = 0;
    std::string failure;

    BusyMachine() {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur < rlim_t(2 * kConnections + 64)) {
            failure = "the file limit is below 7,064";
            return;
        }
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 64) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            failure = "no loopback listener";
            return;
        }
        sockets.push_back(listener);
        port = ntohs(address.sin_port);
        for (int i = 0; i < kConnections; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                failure = "a connection failed";
                return;
            }
            sockets.push_back(client);
            sockets.push_back(::accept(listener, nullptr, nullptr));
            sockaddr_in own{};
            socklen_t own_length = sizeof own;
            ::getsockname(client, reinterpret_cast<sockaddr*>(&own), &own_length);
            last_client_port = ntohs(own.sin_port);
        }
    }
    ~BusyMachine() {
        for (int fd : sockets) ::close(fd);
    }
};

BusyMachine& busy_machine() {
    static BusyMachine machine;
    return machine;
}

// The daemon's question for one request: who holds the client end of this connection, asked of
// the kernel for that one socket.
void BM_ConnectingAccountAmong7000Sockets(benchmark::State& state) {
    BusyMachine& machine = busy_machine();
    if (!machine.failure.empty()) return state.SkipWithError(machine.failure.c_str());
    for (auto _ : state) {
        auto account = kel::connecting_account("127.0.0.1", machine.last_client_port, "127.0.0.1",
                                               machine.port);
        if (account != ::geteuid()) return state.SkipWithError("the connection was not found");
    }
}
BENCHMARK(BM_ConnectingAccountAmong7000Sockets)->Unit(benchmark::kMicrosecond);

// The same question answered from the whole socket table, as where the kernel has no socket
// diagnostics (and as every request once paid).
void BM_ConnectingAccountFromTheTableAmong7000Sockets(benchmark::State& state) {
    BusyMachine& machine = busy_machine();
    if (!machine.failure.empty()) return state.SkipWithError(machine.failure.c_str());
    for (auto _ : state) {
        std::ifstream in("/proc/net/tcp");
        std::ostringstream table;
        table << in.rdbuf();
        auto account = kel::connecting_account_in_table(
            table.str(), "127.0.0.1", machine.last_client_port, "127.0.0.1", machine.port);
        if (account != ::geteuid()) return state.SkipWithError("the connection was not found");
    }
}
BENCHMARK(BM_ConnectingAccountFromTheTableAmong7000Sockets)->Unit(benchmark::kMillisecond);

}  // namespace
