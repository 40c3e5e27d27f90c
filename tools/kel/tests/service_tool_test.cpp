/*
 * Drives the built tool as a separate process through service start, status and stop, and checks
 * its output, exit codes, run records and port files against what really listens on the port. The
 * fixture gives each test a temporary directory for state and home, and its environment points the
 * tool there. Starts made through the fixture are noted, so that teardown can issue the matching
 * stops. Many tests damage or remove the record between commands, which leaves the port as the way
 * to find the daemon. The last test uses no fixture and checks the mode in which the executable
 * acts as a JavaScript runtime.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "daemon_client.hpp"
#include "run_tool.hpp"
#include "cli.hpp"
#include "vhosts.hpp"

namespace kel::testing {
namespace {

namespace fs = std::filesystem;
using test_support::free_loopback_port;
using test_support::loopback_get_status;


// Parses from the first opening brace to the end of the output, so plain lines before the JSON are
// skipped but text after it makes the parse fail. Without a brace, or when parsing fails, the
// result is an empty Json value, and the caller's field checks then fail.
Json last_json(const std::string& out) {
    auto at = out.find('{');
    if (at == std::string::npos) return nullptr;
    auto parsed = parse_json(out.substr(at));
    return parsed ? *parsed : Json();
}

// A socket of this process listening on a free loopback port (this test program is no daemon).
std::pair<int, uint16_t> listen_on_free_port() {
    // The address keeps port 0, which lets the kernel pick a free port at bind. The caller owns
    // the returned descriptor and must close it, since the port stays taken until then. A failed
    // bind or listen gives {-1, 0}, so callers check the descriptor first.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return {-1, 0};
    }
    // The kernel's choice is known only after bind, so the address is read back here.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return {fd, ntohs(a.sin_port)};
}

// Each test gets its own tool state, home and user home; daemons still running are stopped at the end.
class ServiceTool : public ::testing::Test {
protected:
    test_support::TempDir dir;
    // The tool keeps its run records here; the shared daemon's is primary.json. Tests edit that
    // file directly to simulate damage.
    fs::path state = dir.path() / "state";
    fs::path home = dir.path() / "kel-home";
    // One stop command for each start run through tool(), replayed by TearDown.
    std::vector<std::vector<std::string>> stops;
    // Where the tool looks without --port unless a test says: a port nothing answers on, since the
    // machine's default one may hold another daemon.
    std::string quiet_port = std::to_string(free_loopback_port());

    std::map<std::string, std::optional<std::string>> env(std::map<std::string, std::optional<std::string>> extra = {}) {
        // emplace leaves an existing key alone, so a value given by the test wins over these
        // defaults. With extra = {KEL_PORT: "70000"}, the tool sees 70000 and not the quiet port.
        // The nullopt entries remove variables that the developer's own shell may have set and
        // that would change the outcome.
        extra.emplace("KEL_PORT", quiet_port);
        extra.emplace("KEL_STANDIN_STATE", state.string());
        extra.emplace("HOME", dir.path().string());
        extra.emplace("KEL_HOME", std::nullopt);
        extra.emplace("KEL_STANDIN_ALLOW_LAN", std::nullopt);
        return extra;
    }
    ToolRun tool(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> extra = {}) {
        // The stop is noted before the start runs, so a start that fails or times out an assertion
        // is still cleaned up. The instance name has to be carried over, because a stop without it
        // addresses the shared daemon and would leave the instance running.
        if (args.size() > 1 && args[1] == "start") {
            std::vector<std::string> stop{"service", "stop"};
            auto inst = std::ranges::find(args, "--instance");
            if (inst != args.end()) stop.insert(stop.end(), {"--instance", *(inst + 1)});
            stops.push_back(stop);
        }
        return run_tool(args, env(std::move(extra)));
    }
    std::vector<std::string> instance_start(uint16_t port, const std::string& name = "desktop-photo-lab") {
        return {"service", "start", "--instance", name, "--home", home.string(), "--port", std::to_string(port),
                "--host", "127.0.0.1", "--no-web", "--json"};
    }
    void TearDown() override {
        // The test framework calls this before the fixture's members are destroyed, so the state
        // directory with the records still exists. The stops carry no port: they rely on the
        // record, or on the quiet port. Stopping a daemon the test has already stopped does no
        // harm.
        for (const auto& s : stops) run_tool(s, env());
    }
};

// Follows one named instance through its whole life: start, status, a repeated start, stop, and a
// second stop. The port file must appear with the start and be gone after the stop.
TEST_F(ServiceTool, InstanceStartsReportsRepeatsAndStops) {
    const uint16_t port = free_loopback_port();
    auto start = tool(instance_start(port));
    ASSERT_EQ(start.exit_code, 0) << start.out << start.err;
    EXPECT_EQ(slurp(home / ".hox/daemon.port"), std::to_string(port) + "\n");
    EXPECT_EQ(loopback_get_status(port, "/api/desktop-workspace/config"), 200);

    auto status = tool({"service", "status", "--instance", "desktop-photo-lab", "--json"});
    Json s = last_json(status.out);
    EXPECT_EQ(s["status"], "up");
    EXPECT_EQ(s["port"], port);
    // The equality check above would also accept 4900.0 for 4900, so the number's type is checked
    // separately.
    EXPECT_TRUE(s["port"].is_number_unsigned());
    EXPECT_EQ(s["host"], "127.0.0.1");
    EXPECT_EQ(s["lan"]["bindHost"], "127.0.0.1");
    EXPECT_EQ(s["web"], false);

    auto again = tool(instance_start(port));
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_LT(again.seconds, 1.0) << "a start with the live options returns at once";
    // The same process id shows that the repeated start kept the running daemon and did not
    // replace it quickly.
    EXPECT_EQ(last_json(tool({"service", "status", "--instance", "desktop-photo-lab", "--json"}).out)["pid"], s["pid"]);

    auto stop = tool({"service", "stop", "--instance", "desktop-photo-lab"});
    EXPECT_EQ(stop.exit_code, 0);
    // -1 is what the helper gives when no HTTP answer comes, as opposed to an error status.
    EXPECT_EQ(loopback_get_status(port, "/api/desktop-workspace/config"), -1) << "stop returns only once stopped";
    EXPECT_FALSE(fs::exists(home / ".hox/daemon.port"));
    EXPECT_EQ(last_json(tool({"service", "status", "--instance", "desktop-photo-lab", "--json"}).out)["status"], "down");
    EXPECT_EQ(tool({"service", "stop", "--instance", "desktop-photo-lab"}).exit_code, 0) << "stopping nothing is fine";
}

// Whether another machine can open a connection to `port` on any of this machine's addresses
// outside loopback; none when it has no such address.
std::optional<bool> reachable_beyond_loopback(uint16_t port) {
    std::optional<bool> reached;
    for (const auto& address : local_ipv4_addresses()) {
        if (address.starts_with("127.")) continue;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        // Once one address has answered, the result stays true and later connects are skipped.
        // With two addresses where only the second accepts, it goes from empty to false to true.
        // If every address is loopback the loop never gets here, and the result stays empty.
        reached = reached.value_or(false) || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
    }
    return reached;
}

// Starts the shared daemon three times on one port, changing first the permission and then the
// host. Each change must give a new process, and both the reported bind address and real
// connections are checked, since the requested host and the address actually bound can differ.
TEST_F(ServiceTool, SharedDaemonListensBeyondLoopbackOnlyWhenAllowedAndSaysWhere) {
    const uint16_t port = free_loopback_port();
    const std::vector<std::string> exposed_start = {"service", "start", "--port", std::to_string(port), "--role",
                                                    "primary", "--peer-browse", "--host", "0.0.0.0", "--web", "--json"};
    auto exposed = tool(exposed_start);
    ASSERT_EQ(exposed.exit_code, 0) << exposed.out << exposed.err;
    Json s = last_json(tool({"service", "status", "--json"}).out);
    EXPECT_EQ(s["host"], "0.0.0.0");
    EXPECT_EQ(s["lan"]["bindHost"], "127.0.0.1") << "not allowed beyond loopback, it listens there alone";
    EXPECT_EQ(s["web"], true);
    // Comparing for "not true" accepts both false and empty, so the test also passes on a machine
    // with no address beyond loopback. The check for the allowed start is "not false" for the same
    // reason.
    EXPECT_NE(reachable_beyond_loopback(port), std::optional<bool>(true));

    // The same start with the owner's leave is another start: it listens where it was asked.
    auto allowed = tool(exposed_start, {{"KEL_STANDIN_ALLOW_LAN", "1"}});
    ASSERT_EQ(allowed.exit_code, 0) << allowed.err;
    Json a = last_json(tool({"service", "status", "--json"}).out);
    EXPECT_EQ(a["lan"]["bindHost"], "0.0.0.0");
    EXPECT_NE(a["pid"], s["pid"]);
    EXPECT_NE(reachable_beyond_loopback(port), std::optional<bool>(false));

    // The permission stays set while the host goes back to loopback, which shows that the
    // permission alone does not widen the binding.
    auto loopback = tool({"service", "start", "--port", std::to_string(port), "--role", "primary", "--peer-browse", "--host",
                          "127.0.0.1", "--web", "--json"},
                         {{"KEL_STANDIN_ALLOW_LAN", "1"}});
    ASSERT_EQ(loopback.exit_code, 0) << loopback.err;
    Json t = last_json(tool({"service", "status", "--json"}).out);
    EXPECT_EQ(t["lan"]["bindHost"], "127.0.0.1");
    EXPECT_NE(t["pid"], a["pid"]) << "other options mean stop, then start";
    EXPECT_NE(reachable_beyond_loopback(port), std::optional<bool>(true));
    EXPECT_EQ(tool({"service", "stop", "--json"}).exit_code, 0);
    // The whole object is compared: a stopped daemon reports its status and no leftover port, host
    // or process id.
    EXPECT_EQ(last_json(tool({"service", "status", "--json"}).out), (Json{{"status", "down"}}));
}

// The shared daemon and an instance treat a taken port differently. The shared one fails and names
// the port, while an instance picks another port, which callers must then read from its port file.
TEST_F(ServiceTool, PortHeldByAnotherProgramIsReportedClearly) {
    // The socket stays open through both starts, so the port is really occupied each time.
    const auto [fd, port] = listen_on_free_port();
    ASSERT_GE(fd, 0);

    auto shared = tool({"service", "start", "--port", std::to_string(port), "--host", "127.0.0.1", "--web", "--json"});
    EXPECT_EQ(shared.exit_code, 1);
    Json answer = last_json(shared.out);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "port " + std::to_string(port) + " is in use by another program");
    EXPECT_LT(shared.seconds, 5.0);

    // An instance moves to a free port instead; its port file names the real one.
    auto instance = tool(instance_start(port));
    ASSERT_EQ(instance.exit_code, 0) << instance.err;
    auto real = read_port_file(home / ".hox/daemon.port");
    ASSERT_TRUE(real);
    EXPECT_NE(*real, port);
    EXPECT_EQ(loopback_get_status(*real, "/api/desktop-workspace/config"), 200);
    close(fd);
}

// A program that took the port before the daemon could bind it answers the configuration as a
// daemon would: the start still fails, since the tool's own child is not the one listening.
TEST_F(ServiceTool, AStartIsDoneOnlyWhenItsOwnChildListens) {
    // It answers every path with a plausible configuration, so a start that only polled the port
    // over HTTP would take it for its own daemon.
    httplib::Server impostor;
    impostor.Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok":true,"config":{"groups":[]}})", "application/json");
    });
    const int port = impostor.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { impostor.listen_after_bind(); });
    while (!impostor.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto start = tool({"service", "start", "--port", std::to_string(port), "--role", "primary", "--host", "127.0.0.1",
                       "--no-web", "--json"});
    // Status runs while the impostor is still answering. It gets no port, so it goes by the record
    // or the quiet port; "down" shows that the failed start left no record that passes for a
    // running daemon.
    auto status = tool({"service", "status", "--json"});
    impostor.stop();
    // The server must be stopped before the join, or listen_after_bind would not return. The
    // thread must be joined before it goes out of scope, since destroying a joinable std::thread
    // ends the program.
    serving.join();
    EXPECT_EQ(start.exit_code, 1) << start.out;
    EXPECT_EQ(last_json(start.out)["error"], "port " + std::to_string(port) + " is in use by another program");
    EXPECT_EQ(last_json(status.out)["status"], "down");
}

// A garbled run record hides nothing: status and stop find the daemon as its port's owner and write
// the record again.
TEST_F(ServiceTool, GarbledRecordIsRecoveredFromThePortOwner) {
    const uint16_t port = free_loopback_port();
    const std::vector<std::string> start_args{"service", "start", "--port", std::to_string(port), "--host", "127.0.0.1",
                                              "--no-web", "--json"};
    auto start = tool(start_args);
    ASSERT_EQ(start.exit_code, 0) << start.out << start.err;
    const Json started = last_json(start.out);
    const fs::path record = state / "primary.json";
    const std::string intact = slurp(record);

    // Three kinds of damage: JSON cut off in the middle, bytes that are no JSON, and valid JSON
    // without the needed fields. The last one shows that parsing alone does not make a record
    // usable.
    for (const std::string& garbled : {std::string("{\"pid\":"), std::string("\x01\x02 not json"), std::string("{}")}) {
        SCOPED_TRACE(garbled);
        // The temporary stream is closed at the end of this statement, so the tool reads the
        // complete damaged content.
        std::ofstream(record, std::ios::trunc) << garbled;
        // The port is passed explicitly because the damaged record cannot supply it, and the
        // default here is the quiet port.
        auto status = tool({"service", "status", "--port", std::to_string(port), "--json"});
        Json s = last_json(status.out);
        EXPECT_EQ(s["status"], "up") << status.err;
        EXPECT_EQ(s["pid"], started["pid"]);
        EXPECT_EQ(s["port"], port);
        EXPECT_EQ(s["web"], false);
        // Parsed values are compared, so this checks the content and not the layout of the file.
        EXPECT_EQ(parse_json(slurp(record)).value_or(Json()), parse_json(intact).value_or(Json()))
            << "the record is written again as start wrote it";
    }

    std::ofstream(record, std::ios::trunc) << "garbled";
    auto plain = tool({"service", "status", "--port", std::to_string(port)});
    EXPECT_EQ(plain.out, "primary: up on port " + std::to_string(port) + "\n");

    std::ofstream(record, std::ios::trunc) << "garbled";
    auto stop = tool({"service", "stop", "--port", std::to_string(port), "--json"});
    EXPECT_EQ(stop.exit_code, 0) << stop.err;
    EXPECT_EQ(loopback_get_status(port, "/api/desktop-workspace/config"), -1) << "stop really stopped it";
    EXPECT_FALSE(fs::exists(record));

    // The daemon is gone by now, so this covers the other half: a damaged record with no owner on
    // the port must read as down and be cleared by stop.
    std::ofstream(record, std::ios::trunc) << "garbled";
    EXPECT_EQ(last_json(tool({"service", "status", "--port", std::to_string(port), "--json"}).out), (Json{{"status", "down"}}))
        << "nothing listens: down";
    EXPECT_EQ(tool({"service", "stop", "--port", std::to_string(port)}).exit_code, 0);
    EXPECT_FALSE(fs::exists(record)) << "a garbled record nothing answers for is removed";
}

// Whatever happened to the record (garbled, gone, a folder in its place), the daemon the program uses
// is found as its port's owner, reported up, stopped by stop, and its record is a file again.
TEST_F(ServiceTool, DaemonIsFoundWhateverHappenedToItsRecord) {
    const uint16_t port = free_loopback_port();
    const std::vector<std::string> start_args{"service", "start", "--port", std::to_string(port), "--role", "primary",
                                              "--peer-browse", "--host", "127.0.0.1", "--no-web", "--json"};
    auto start = tool(start_args);
    ASSERT_EQ(start.exit_code, 0) << start.out << start.err;
    const Json started = last_json(start.out);
    const fs::path record = state / "primary.json";
    const Json intact = parse_json(slurp(record)).value_or(Json());

    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    // The cases run in order against one live daemon. Each relies on the status call of the case
    // before it having restored the record, because the damage functions expect a regular file
    // there.
    const std::vector<Case> cases{
        {"garbled", [&] { std::ofstream(record, std::ios::trunc) << "{\"pid\":"; }},
        {"missing", [&] { fs::remove(record); }},
        {"naming a process that is no daemon", [&] {
             Json stale = intact;
             // Process 1 exists but is not this daemon, so checking only that the recorded process
             // is alive would accept the stale record.
             stale["pid"] = 1;
             std::ofstream(record, std::ios::trunc) << dump_json(stale);
         }},
        {"a folder", [&] {
             // The file has to go first, since a directory cannot be created below it. The inner
             // folder makes the directory non-empty, so a plain remove could not clear it.
             fs::remove(record);
             fs::create_directories(record / "inside");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        auto status = tool({"service", "status", "--port", std::to_string(port), "--json"});
        EXPECT_EQ(status.exit_code, 0) << status.err;
        Json s = last_json(status.out);
        EXPECT_EQ(s["status"], "up") << status.err;
        EXPECT_EQ(s["pid"], started["pid"]);
        EXPECT_TRUE(fs::is_regular_file(record));
        EXPECT_EQ(parse_json(slurp(record)).value_or(Json()), intact) << "the record is written again as start wrote it";
        auto again = tool(start_args);
        EXPECT_EQ(last_json(again.out)["pid"], started["pid"]) << "a start with the same options keeps it";
    }
    bool kept_folder = false;
    // Looks for the folder from the last case under its new name, with its content intact: the
    // tool renames what it cannot read and does not delete it.
    for (const auto& entry : fs::directory_iterator(state))
        kept_folder |= entry.path().filename().string().starts_with("primary.json.unreadable-") &&
                       fs::exists(entry.path() / "inside");
    EXPECT_TRUE(kept_folder) << "what stood in the record's place is kept aside";

    fs::remove(record);
    auto stop = tool({"service", "stop", "--port", std::to_string(port), "--json"});
    EXPECT_EQ(stop.exit_code, 0) << stop.err;
    EXPECT_EQ(loopback_get_status(port, "/api/desktop-workspace/config"), -1) << "stop found and stopped it";

    // Repeats the folder case with no daemon running. Status must report down, stop must still
    // succeed, and the next start must be able to write its record as a file.
    fs::create_directories(record / "inside");
    auto down = tool({"service", "status", "--port", std::to_string(port)});
    EXPECT_EQ(down.out, "primary: down\n");
    EXPECT_EQ(down.exit_code, 3) << "down is exit 3, as service tools say it";
    EXPECT_EQ(tool({"service", "status", "--port", std::to_string(port), "--json"}).exit_code, 3);
    EXPECT_EQ(tool({"service", "stop", "--port", std::to_string(port)}).exit_code, 0);
    EXPECT_FALSE(fs::exists(record)) << "a folder nothing answers for is moved out of the way";
    auto restart = tool(start_args);
    EXPECT_EQ(restart.exit_code, 0) << restart.err;
    EXPECT_TRUE(fs::is_regular_file(record));
}

// Without --port the tool looks where the program does: KEL_PORT, else 4900.
TEST_F(ServiceTool, KelPortNamesTheSharedDaemonsPort) {
    const uint16_t port = free_loopback_port();
    // The leading plus sign is deliberate: with port 5000 the variable holds "+5000", and the tool
    // must still read it as 5000.
    const std::map<std::string, std::optional<std::string>> on_port{{"KEL_PORT", "+" + std::to_string(port)}};
    auto start = tool({"service", "start", "--host", "127.0.0.1", "--no-web", "--json"}, on_port);
    ASSERT_EQ(start.exit_code, 0) << start.out << start.err;
    EXPECT_EQ(last_json(start.out)["port"], port);
    EXPECT_EQ(loopback_get_status(port, "/api/desktop-workspace/config"), 200);

    // Without the record, KEL_PORT is the only thing left that names the port.
    fs::remove(state / "primary.json");
    auto status = tool({"service", "status", "--json"}, on_port);
    EXPECT_EQ(last_json(status.out)["status"], "up") << status.err;
    EXPECT_EQ(last_json(status.out)["port"], port);
    // The status call before this one wrote the record again, so an unusable KEL_PORT does not
    // matter here.
    EXPECT_EQ(tool({"service", "status", "--json"}, {{"KEL_PORT", "not a port"}}).exit_code, 0)
        << "the record still names it";

    // The record is removed again so that the bad value decides. 70000 is above 65535, the highest
    // port. Only inequality is checked, because some other daemon on the machine may be using
    // 4900.
    fs::remove(state / "primary.json");
    EXPECT_NE(last_json(tool({"service", "status", "--json"}, {{"KEL_PORT", "70000"}}).out)["port"], port)
        << "a value that is no port means 4900";
    // The variable is needed here, as the record was removed and the stop in TearDown looks at the
    // quiet port only.
    EXPECT_EQ(tool({"service", "stop", "--json"}, on_port).exit_code, 0);
    EXPECT_EQ(loopback_get_status(port, "/api/desktop-workspace/config"), -1);
}

// Only a daemon of this name is taken for the record: a listener that runs no daemon, or another
// instance on the port, is not.
TEST_F(ServiceTool, GarbledRecordIsNotRecoveredFromAnotherProgram) {
    const auto [fd, port] = listen_on_free_port();
    ASSERT_GE(fd, 0);
    // No start has run yet in this test, so the state directory does not exist.
    fs::create_directories(state);
    std::ofstream(state / "primary.json") << "garbled";
    EXPECT_EQ(last_json(tool({"service", "status", "--port", std::to_string(port), "--json"}).out)["status"], "down")
        << "this test process listens there but runs no daemon";
    close(fd);

    // The second half puts a real daemon on the port, but one with an instance name. Status and
    // stop for the shared daemon must both pass it over, and stop still exits 0 because nothing of
    // its own was running.
    const uint16_t instance_port = free_loopback_port();
    ASSERT_EQ(tool(instance_start(instance_port)).exit_code, 0);
    EXPECT_EQ(last_json(tool({"service", "status", "--port", std::to_string(instance_port), "--json"}).out)["status"], "down")
        << "an instance is not the shared daemon";
    EXPECT_EQ(tool({"service", "stop", "--port", std::to_string(instance_port)}).exit_code, 0);
    EXPECT_EQ(loopback_get_status(instance_port, "/api/desktop-workspace/config"), 200) << "and is not stopped as one";
}

// Checks the environment variables that let other tests force awkward tool behaviour: a refused
// start, a call log, text before the status output, and chosen port file content.
TEST_F(ServiceTool, SwitchesShapeTheToolOutput) {
    const fs::path log = dir.path() / "tool.log";
    // KEL_HOME is set here against the fixture's default of removing it, so that the log entry has
    // something to report in kelHome.
    auto refused = tool({"service", "start", "--port", std::to_string(free_loopback_port()), "--json"},
                        {{"KEL_STANDIN_REFUSE_START", "1"}, {"KEL_STANDIN_TOOL_LOG", log.string()}, {"KEL_HOME", "/somewhere"}});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(last_json(refused.out)["ok"], false);
    // The log is parsed as a single JSON value, which works because only one tool run has written
    // to it.
    Json logged = parse_json(slurp(log)).value_or(Json());
    EXPECT_EQ(logged["argv"][0], "service");
    EXPECT_EQ(logged["argv"][1], "start");
    EXPECT_EQ(logged["kelHome"], true);

    auto prefixed = tool({"service", "status", "--json"},
                         {{"KEL_STANDIN_STATUS_PREFIX", "booting\nstill booting"}, {"KEL_STANDIN_STATUS_JSON", R"({"status":"up","port":4900.0})"}});
    // The output is compared as text, since parsing would hide whether 4900.0 was passed through
    // unchanged. The two prefix lines come first, then the given JSON and a newline.
    EXPECT_EQ(prefixed.out, "booting\nstill booting\n{\"status\":\"up\",\"port\":4900.0}\n");

    const uint16_t port = free_loopback_port();
    auto start = tool(instance_start(port, "desktop-port-file"), {{"KEL_STANDIN_PORT_FILE", "+4901"}});
    ASSERT_EQ(start.exit_code, 0) << start.err;
    // The given text replaces the real port number and gets no newline, unlike the port file of an
    // ordinary start.
    EXPECT_EQ(slurp(home / ".hox/daemon.port"), "+4901");
}

// Covers both ends of start's waiting: a delayed start must hold the caller back at least the 400
// ms asked for, and an unwaited one may return before the daemon answers.
TEST_F(ServiceTool, SlowAndUnwaitedStarts) {
    const uint16_t slow_port = free_loopback_port();
    auto slow = tool(instance_start(slow_port, "desktop-slow"), {{"KEL_STANDIN_START_DELAY_MS", "400"}});
    EXPECT_EQ(slow.exit_code, 0);
    EXPECT_GE(slow.seconds, 0.4);
    EXPECT_EQ(loopback_get_status(slow_port, "/api/desktop-workspace/config"), 200) << "still serving when start returns";

    const uint16_t port = free_loopback_port();
    auto quick = tool({"service", "start", "--port", std::to_string(port), "--host", "127.0.0.1", "--no-web", "--json"},
                      {{"KEL_STANDIN_START_NO_WAIT", "1"}});
    EXPECT_EQ(quick.exit_code, 0);
    int status = -1;
    // Since start did not wait, the test polls: up to 200 tries with 20 ms pauses, so at least
    // about 4 seconds before it gives up. The loop ends at the first 200.
    for (int i = 0; i < 200 && status != 200; ++i) {
        status = loopback_get_status(port, "/api/desktop-workspace/config");
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, 200) << "the daemon comes up after an unwaited start";
}

// The script prints its last two arguments joined by a bar. "a b" must arrive as one argument,
// giving "a b|c"; had it been split at the space, the last two would be "b" and "c".
TEST(RuntimeMode, HandsArgumentsToTheJavaScriptRuntime) {
    auto run = run_tool({"-e", "console.log(process.argv.slice(-2).join('|'))", "--", "a b", "c"}, {{"BUN_BE_BUN", "1"}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "a b|c\n");
    // Any other value keeps the tool: these arguments are then a usage error.
    auto tool = run_tool({"-e", "1"}, {{"BUN_BE_BUN", "true"}});
    EXPECT_EQ(tool.exit_code, 2);
}

}  // namespace
}  // namespace kel::testing
