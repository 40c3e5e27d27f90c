/*
 * Runs the command line tool's channel connect in a temporary home and checks the identity file it
 * leaves there. The tool writes a record with a key and a hub address, and a daemon started on the
 * same port then judges posts by that key. The second test prepares the file first, to see what
 * connect keeps, replaces and refuses.
 */
#include <sys/stat.h>

#include <filesystem>

#include "daemon_client.hpp"
#include "run_tool.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

namespace kel::testing {
namespace {

namespace fs = std::filesystem;

class ChannelConnect : public ::testing::Test {
protected:
    // Declared first because the two members below are built from its path, and members are
    // initialised in order of declaration.
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    fs::path file = home.path() / ".kel" / "agent-identity.json";

    // Extra arguments go after the command words. The two environment variables are passed without
    // a value, so a port or agent id comes from the arguments a test gives.
    ToolRun connect(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"channel", "connect"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_tool(args, {{"HOME", home.path().string()}, {"KEL_CHAT_PORT", std::nullopt},
                               {"KEL_CHANNEL_AGENT_ID", std::nullopt}});
    }
    // A missing or unparsable file gives null instead of an error, so the comparisons on it fail
    // as ordinary expectations.
    Json identity() const { return parse_json(slurp(file)).value_or(Json()); }
    // Masks off the file type and keeps the permission bits with setuid, setgid and sticky. The
    // struct starts zeroed, so a failed stat gives 0, which matches neither expected mode.
    static unsigned mode_of(const fs::path& path) {
        struct stat st{};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
};

// The identity the native Channel Chat window needs is made owner-only, kept on a second run, and
// the daemon takes posts signed with it as the agent's.
TEST_F(ChannelConnect, MakesTheOwnerOnlyIdentityTheDaemonAcceptsAndKeepsIt) {
    // Picked before anything listens on it, because connect writes the port into hubUrl and the
    // daemon below must come up on the same one.
    const uint16_t chat_port = test_support::free_loopback_port();
    auto first = connect({"--port", std::to_string(chat_port), "--json"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const Json said = parse_json(first.out).value_or(Json());
    EXPECT_EQ(said["ok"], true);
    EXPECT_EQ(said["created"], true);
    EXPECT_EQ(first.out.find("agentKey"), std::string::npos) << "the key stays in the file";
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
    const Json record = identity()["agents"]["zududoduzur-desktop"];
    EXPECT_EQ(record["id"], "zududoduzur-desktop");
    EXPECT_EQ(record["hubUrl"], "http://127.0.0.1:" + std::to_string(chat_port));
    const std::string key = record["agentKey"];
    EXPECT_EQ(key.size(), 43u);

    // Run without --json, so the answer is a sentence. The key must equal the one read after the
    // first run.
    auto again = connect({"--port", std::to_string(chat_port)});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.out.find("already connected"), std::string::npos) << again.out;
    EXPECT_EQ(identity()["agents"]["zududoduzur-desktop"]["agentKey"], key);

    // Started after both runs, so connect has done its work with no daemon of this test up.
    test_support::DevDaemon daemon({"--chat-port", std::to_string(chat_port)});
    httplib::Client client("127.0.0.1", chat_port);
    // The two calls differ in nothing but the key, so a different answer can come only from it.
    auto post = [&](const std::string& agent_key) {
        Json body = {{"type", "exec"},
                     {"tinket", "channel-chat"},
                     {"path", "/channels/KelDesktop/.actions/post"},
                     {"args", {{"text", "hello"}, {"agentId", "zududoduzur-desktop"}, {"agentKey", agent_key}}}};
        return to_answer(client.Post("/api/hox/rpc", dump_json(body), "application/json"));
    };
    EXPECT_EQ(post(key).body["ok"], true);
    EXPECT_EQ(post("guessed").body["ok"], false);
}

// Other agents' records stay; a record for another hub is moved to this one with a new key; a
// file that is no identity record is refused and left as it was.
TEST_F(ChannelConnect, KeepsOtherRecordsAndNeverOverwritesAFileItCannotRead) {
    fs::create_directories(file.parent_path());
    // The second record points to port 1 and has a channels list. After connecting to port 4999
    // its hubUrl and key must change while the list stays, and scout must come back exactly as
    // written here.
    put(file, R"({"agents":{"scout":{"id":"scout","agentKey":"k-1"},)"
              R"("zududoduzur-desktop":{"id":"zududoduzur-desktop","agentKey":"old","hubUrl":"http://127.0.0.1:1","channels":["ops"]}}})");
    auto moved = connect({"--port", "4999"});
    ASSERT_EQ(moved.exit_code, 0) << moved.err;
    const Json agents = identity()["agents"];
    EXPECT_EQ(agents["scout"], Json({{"id", "scout"}, {"agentKey", "k-1"}}));
    EXPECT_EQ(agents["zududoduzur-desktop"]["hubUrl"], "http://127.0.0.1:4999");
    EXPECT_NE(agents["zududoduzur-desktop"]["agentKey"], "old");
    EXPECT_EQ(agents["zududoduzur-desktop"]["channels"], Json({"ops"}));

    put(file, "not json {");
    auto refused = connect();
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("is not an agent identity record"), std::string::npos) << refused.err;
    EXPECT_EQ(slurp(file), "not json {");

    // Faulty arguments exit with 2, an unusable file with 1. The file is still unreadable here, so
    // the 2 also shows that the agent id is refused before the file is.
    EXPECT_EQ(connect({"--agent", "a/b"}).exit_code, 2);
    EXPECT_EQ(run_tool({"channel"}).exit_code, 2);
}

}  // namespace
}  // namespace kel::testing
