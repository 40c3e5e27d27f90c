// The channel-chat client against the development daemon: local posts and reads with and without
// the agent identity, and the same channel through a fixture mesh peer.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>

#include <filesystem>
#include <fstream>

#include "support/dev_daemon.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "net/chat_client/agent_identity.hpp"
#include "net/chat_client/channel_chat.hpp"
#include "core/json.hpp"

namespace {
}

// One daemon serves the whole walk and the steps build on each other: the reads count the posts
// made before them, the peer steps go through the same daemon, and stopping it comes last because
// nothing can be posted afterwards.
TEST(ChannelChatIntegration, PostsAndReadsLocallyAndThroughAPeer) {
    test_support::TempDir home;
    std::filesystem::create_directories(home.path() / ".kel");
    // HOME is redirected before the identity is loaded, so the lookup finds the file written below
    // and not the one of whoever runs the test.
    test_support::ScopedEnv home_env("HOME", home.path().string());
    // Without a preferred agent id from the caller's environment the lookup prefers the
    // `zududoduzur-desktop` record; a set variable would change which record is picked.
    test_support::ScopedEnv agent_env("KEL_CHANNEL_AGENT_ID", std::nullopt);
    test_support::DevDaemon daemon(
        {"--peer", std::string(test_support::kFixturePeerHost) + "=" + test_support::fixture("mesh_peer").string()});
    // Written after the daemon starts because `hubUrl` must carry its port: a record that names
    // another port does not fit and would be passed over. The stream is a temporary, so the file
    // is flushed and closed at the end of this statement, before the load reads it.
    std::ofstream(home.path() / ".kel" / "agent-identity.json")
        << R"({"agents":{"zududoduzur-desktop":{"id":"desk-agent","agentKey":"secret-key",)"
        << R"("hubUrl":"http://127.0.0.1:)" << daemon.port() << R"("}}})";

    auto identity = chat::load_local_chat_identity_for_port(daemon.port());
    ASSERT_TRUE(identity);
    // The text is trimmed and the reference goes in front of it on a line of its own, so " as
    // agent " is stored as the two-line text checked below.
    EXPECT_TRUE(chat::post_channel_message(daemon.port(), "general", &*identity, " as agent ",
                                           std::string("/home#hero")));
    // A null identity posts without agent credentials, and the daemon records the author as a
    // human.
    EXPECT_TRUE(
        chat::post_channel_message(daemon.port(), "general", nullptr, "as owner", std::nullopt));
    // The id is the right one and only the key differs, so the 403 below can come only from the
    // key check.
    const chat::LocalChatIdentity wrong{"desk-agent", "not-the-key", {}};
    // A refusal says why, in the daemon's words.
    auto refused = chat::post_channel_message(daemon.port(), "general", &wrong, "x", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the chat service refused it (HTTP 403): agent key is not valid");

    auto messages =
        chat::fetch_channel_messages_optional_auth(daemon.port(), "general", &*identity, 25);
    ASSERT_TRUE(messages) << daemon.log_text();
    // Two and not three: the refused "x" was not stored. The agent's post was made first and comes
    // first.
    ASSERT_EQ(messages->size(), 2u);
    EXPECT_EQ(messages->at(0).author, "desk-agent");
    EXPECT_EQ(messages->at(0).text, "[context: `/home#hero`]\nas agent");
    EXPECT_EQ(messages->at(1).actor_type, std::optional<std::string>("human"));
    // A bad key fails the read as well, although a read with no identity at all is answered. Wrong
    // credentials are not downgraded to an anonymous read.
    EXPECT_FALSE(chat::fetch_channel_messages_optional_auth(daemon.port(), "general", &wrong, 25));
    // A channel nobody has posted to reads as a present, empty list, which callers can tell apart
    // from a failed read.
    EXPECT_EQ(
        chat::fetch_channel_messages_optional_auth(daemon.port(), "empty", nullptr, 25)->size(),
        0u);

    // The peer is addressed by the host name given to `--peer`, but the request still goes to the
    // local daemon's port.
    const PeerTarget peer{test_support::kFixturePeerHost, daemon.port(), "notes"};
    auto posted = chat::post_peer_channel_message(peer, "peer-room", "from afar", std::nullopt);
    EXPECT_TRUE(posted) << posted.error();
    auto peer_messages = chat::fetch_peer_channel_messages(peer, "peer-room", 25);
    ASSERT_TRUE(peer_messages);
    ASSERT_EQ(peer_messages->size(), 1u);
    EXPECT_EQ(peer_messages->at(0).text, "from afar");
    // The peer post applies the same slug rule as the local one and reports it in the same words.
    EXPECT_EQ(chat::post_peer_channel_message(peer, "bad slug", "x", std::nullopt).error(),
              "invalid channel or empty message");

    // A daemon that is gone: reads are absent, posts fail.
    const std::uint16_t port = daemon.port();
    daemon.stop();
    // With nothing listening the error names the port, unlike a refusal, which quotes the HTTP
    // status and the daemon's reason.
    EXPECT_EQ(chat::post_channel_message(port, "general", nullptr, "x", std::nullopt).error(),
              "no chat service answers on port " + std::to_string(port));
    EXPECT_FALSE(chat::fetch_channel_messages_optional_auth(port, "general", nullptr, 25));
    EXPECT_FALSE(chat::post_peer_channel_message(peer, "peer-room", "x", std::nullopt));
}

namespace {

// The development daemon with its control API, for fault rules and the request log.
class ChatFaults : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the directory must exist before
    // HOME points at it, and it outlives both the variable and the daemon.
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    test_support::DevDaemon daemon{
        {test_support::DevDaemon::kControlApi, "--peer",
         std::string(test_support::kFixturePeerHost) + "=" + test_support::fixture("mesh_peer").string()}};

    // Request keeping is switched on before each test body, because `posts_logged` counts from
    // that log.
    void SetUp() override { control("/_standin/requests", R"({"keep":true})"); }
    // Control calls carry the daemon's token in a header. A failed ASSERT here returns from this
    // helper only; the test is marked failed but its body goes on.
    void control(const std::string& path, const std::string& body) {
        httplib::Client client("127.0.0.1", daemon.port());
        auto res = client.Post(path, {{"x-standin-control", daemon.control_token()}}, body, "application/json");
        ASSERT_TRUE(res && res->status == 200) << path;
    }
    // `effect` is spliced in as bare JSON members, so it comes without braces, for example
    // "delayMs":3000. The rule is limited to one use, which leaves later requests to the same path
    // with their normal answer.
    void fault_on(const std::string& rpc_path, const std::string& effect) {
        control("/_standin/faults",
                R"([{"match":{"rpcPath":")" + rpc_path + R"("},"times":1,)" + effect + "}]");
    }
    // Logged file-service posts to this action path, read until at least `at_least` show
    // (bounded: the log is written as each answer goes out).
    int posts_logged(const std::string& rpc_path, int at_least) {
        int count = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        do {
            httplib::Client client("127.0.0.1", daemon.port());
            auto res = client.Get("/_standin/requests", {{"x-standin-control", daemon.control_token()}});
            // `continue` in a do/while jumps to the condition, so a failed or unreadable log
            // answer is retried and still bounded by the deadline.
            if (!res) continue;
            // Each answer holds the log from its start, so the count begins again; adding up
            // across reads would count one post several times.
            count = 0;
            auto log = core::JsonValue::parse(res->body);
            if (!log || !log->find("requests")) continue;
            for (const auto& entry : log->find("requests")->as_array()) {
                // The logged body is a string holding JSON text, so the path is searched with its
                // quotes around it. That way a longer path that merely contains this one does not
                // count.
                const auto* body = entry.find("body");
                if (body && body->is_string() &&
                    body->as_string().find("\"" + rpc_path + "\"") != std::string::npos)
                    ++count;
            }
        } while (count < at_least && std::chrono::steady_clock::now() < deadline);
        return count;
    }
    // A failed read counts as 0, the same as an empty channel, so callers can poll with it while a
    // message is still on its way.
    std::size_t stored(const std::string& slug) {
        auto read = chat::fetch_channel_messages_optional_auth(daemon.port(), slug, nullptr, 50);
        return read ? read->size() : 0;
    }
    // The client's first choice of path; for "slow" it is
    // /tinkets/channel-chat/io/main/slow/.actions/post. The fault rules are set on this one.
    static std::string first_path(const std::string& slug) {
        return "/tinkets/channel-chat/io/main/" + slug + "/.actions/post";
    }
    // The fallback path. It carries no fault here, so a post that reaches it is handled normally.
    static std::string second_path(const std::string& slug) {
        return "/channels/" + slug + "/.actions/post";
    }
};

TEST_F(ChatFaults, APostTakesTheSecondPathOnlyWhenTheFirstIsUnknown) {
    struct Case {
        const char* slug;
        const char* effect;
        bool posted;
        int second_requests;
        const char* why;  // the reason a failed post gives
    };
    // Only the 404 moves on: "missing" is stored through the second path with one request there.
    // The others stop at the first answer. An `error` string is quoted after the HTTP status, an
    // `error` object's `message` is used alone, and with neither the client gives its general
    // sentence.
    for (auto c :
         {Case{"missing", R"("status":404,"body":{"ok":false})", true, 1, ""},
          Case{"broken", R"("status":500,"body":{"ok":false,"error":"disk full"})", false, 0,
               "the chat service refused it (HTTP 500): disk full"},
          Case{"refused", R"("status":200,"body":{"ok":false})", false, 0,
               "the chat service did not accept the message"},
          Case{"muted", R"("status":200,"body":{"ok":false,"error":{"message":"channel muted"}})",
               false, 0, "channel muted"}}) {
        // Each case has its own slug, so messages and logged requests from one case cannot count
        // towards the next.
        fault_on(first_path(c.slug), c.effect);
        auto posted =
            chat::post_channel_message(daemon.port(), c.slug, nullptr, "once", std::nullopt);
        EXPECT_EQ(bool(posted), c.posted) << c.slug;
        EXPECT_EQ(posted ? std::string() : posted.error(), c.why) << c.slug;
        // A reported success must mean exactly one stored message, and a reported failure none.
        EXPECT_EQ(stored(c.slug), c.posted ? 1u : 0u) << c.slug;
        EXPECT_EQ(posts_logged(second_path(c.slug), c.second_requests), c.second_requests)
            << c.slug;
    }
}

// A timeout leaves it unknown whether the message was stored. Sending again could store it twice,
// so the client reports the timeout and stops.
TEST_F(ChatFaults, APostPastItsDeadlineIsNotSentAgain) {
    // The delay must be longer than the client waits for an answer, or the post would simply
    // succeed.
    fault_on(first_path("slow"), R"("delayMs":3000)");
    auto late = chat::post_channel_message(daemon.port(), "slow", nullptr, "late", std::nullopt);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(),
              "the chat service on port " + std::to_string(daemon.port()) + " did not answer in time");
    // The daemon stores it when the delay is over; the second path was never asked.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    // Six seconds leave room for the three-second delay, and the loop ends as soon as the message
    // shows.
    while (stored("slow") == 0 && std::chrono::steady_clock::now() < deadline) {
    }
    // Exactly one: a resend on either path would have left a second copy.
    EXPECT_EQ(stored("slow"), 1u);
    EXPECT_GE(posts_logged(first_path("slow"), 1), 1);
    EXPECT_EQ(posts_logged(second_path("slow"), 0), 0);
}

TEST_F(ChatFaults, APeerPostTakesTheSecondPathOnlyWhenTheFirstIsUnknown) {
    const PeerTarget peer{test_support::kFixturePeerHost, daemon.port(), "notes"};
    // The fault matches the action path inside the request, so it applies to a post meant for the
    // peer just as to a local one.
    fault_on(first_path("peer-a"), R"("status":404,"body":{"ok":false})");
    auto posted = chat::post_peer_channel_message(peer, "peer-a", "hop", std::nullopt);
    EXPECT_TRUE(posted) << posted.error();
    EXPECT_EQ(chat::fetch_peer_channel_messages(peer, "peer-a", 10)->size(), 1u);

    // A new slug keeps the message stored for "peer-a" out of the count below.
    fault_on(first_path("peer-b"),
             R"("status":500,"body":{"ok":false,"error":{"message":"disk full"}})");
    posted = chat::post_peer_channel_message(peer, "peer-b", "hop", std::nullopt);
    ASSERT_FALSE(posted);
    // The `message` of an error object is passed on as it is, without the HTTP status, even though
    // the answer was a 500.
    EXPECT_EQ(posted.error(), "disk full");
    EXPECT_EQ(chat::fetch_peer_channel_messages(peer, "peer-b", 10)->size(), 0u);
    EXPECT_EQ(posts_logged(second_path("peer-b"), 0), 0);
}

}  // namespace
