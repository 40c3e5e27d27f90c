/*
 * Starts a daemon from a temporary copy of the binary, alters or leaves that copy on disk, and
 * polls the port to see whether the daemon goes away. The cases share one body and differ only in
 * the change made and the outcome expected.
 */
#include <filesystem>
#include <thread>

#include "daemon_client.hpp"
#include "run_tool.hpp"
#include "support/free_port.hpp"

namespace kel::testing {
namespace {

namespace fs = std::filesystem;
using test_support::free_loopback_port;
using test_support::loopback_get_status;

// What happens to the tool's file while a daemon it started serves: a package removed, an upgrade
// or a new build renamed over it, or nothing.
enum class Change { Removed, Replaced, None };

struct Case {
    const char* name;
    Change change;
    bool stops;
    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

class ExecutableGone : public ::testing::TestWithParam<Case> {};

// Waits up to `limit` for the port to stop answering; true when it did.
bool stops_answering(uint16_t port, std::chrono::seconds limit) {
    // The limit is checked between probes, so a call can overrun it by one probe and one sleep. A
    // status other than -1, even an error, counts as still answering.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (loopback_get_status(port, "/api/desktop-workspace/config", 300) == -1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST_P(ExecutableGone, ADaemonStopsOnceTheFileItWasStartedFromIsGone) {
    test_support::TempDir dir;
    const fs::path tool = dir.path() / "lib" / "kel-linux-x64";
    fs::create_directories(tool.parent_path());
    // Works on a copy so that removing or replacing it leaves the built binary intact for the
    // other cases.
    fs::copy_file(KEL_DAEMON_BINARY, tool);
    const std::map<std::string, std::optional<std::string>> env{
        {"KEL_STANDIN_STATE", (dir.path() / "state").string()},
        {"HOME", dir.path().string()},
        {"KEL_HOME", std::nullopt}};
    const uint16_t port = free_loopback_port();
    const std::vector<std::string> start{"service", "start", "--instance", "gone-check", "--home",
                                         (dir.path() / "kel-home").string(), "--port", std::to_string(port),
                                         "--host", "127.0.0.1", "--no-web"};
    auto started = run_tool(start, env, tool.string());
    ASSERT_EQ(started.exit_code, 0) << started.out << started.err;
    // Proves the port answers before the change; without this, a daemon that was not serving would
    // pass the two stopping cases.
    ASSERT_EQ(loopback_get_status(port, "/api/desktop-workspace/config"), 200);

    switch (GetParam().change) {
    case Change::Removed:
        fs::remove(tool);
        break;
    case Change::Replaced: {
        // The new file sits in the same directory, so the rename stays on one filesystem and swaps
        // it in with no moment when the path is missing. The bytes are equal; only the file's
        // identity differs.
        const fs::path fresh = dir.path() / "lib" / "kel-linux-x64.new";
        fs::copy_file(KEL_DAEMON_BINARY, fresh);
        fs::rename(fresh, tool);
        break;
    }
    case Change::None:
        break;
    }
    // LeftAlone has to poll for the full four seconds before it can pass.
    EXPECT_EQ(stops_answering(port, std::chrono::seconds(4)), GetParam().stops);
    // The LeftAlone daemon is still running here. The result is ignored because in the other cases
    // there may be nothing left to stop.
    run_tool({"service", "stop", "--instance", "gone-check"}, env);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExecutableGone,
                         ::testing::Values(Case{"Removed", Change::Removed, true},
                                           Case{"ReplacedByANewFile", Change::Replaced, true},
                                           Case{"LeftAlone", Change::None, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kel::testing
