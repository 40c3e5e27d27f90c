// The channel-chat client against the development daemon: local posts and reads with and without
// the agent identity, and the same channel through a fixture mesh peer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/dev_daemon.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "vop_engine/chat_client/agent_identity.hpp"
#include "vop_engine/chat_client/channel_chat.hpp"

namespace {
// The daemon's --peer argument and the PeerTarget further down both use this name, so they must
// stay the same string for the peer to be found.
constexpr const char* kPeerHost = "0m-box-0123456789abcdef.localhost";
}

TEST(ChannelChatIntegration, PostsAndReadsLocallyAndThroughAPeer) {
    test_support::TempDir home;
    std::filesystem::create_directories(home.path() / ".kel");
    // HOME is redirected before the daemon starts and before the identity is loaded, so the file
    // written below is found and not one in the developer's real home.
    test_support::ScopedEnv home_env("HOME", home.path().string());
    test_support::ScopedEnv agent_env("KEL_CHANNEL_AGENT_ID", std::nullopt);
    test_support::DevDaemon daemon(
        {"--peer", std::string(kPeerHost) + "=" + test_support::fixture("mesh_peer").string()});
    // Written only after the daemon is up, because hubUrl needs its port. The stream is a
    // temporary, so the file is flushed and closed at the end of this statement, before the
    // identity is loaded.
    std::ofstream(home.path() / ".kel" / "agent-identity.json")
        << R"({"agents":{"zududoduzur-desktop":{"id":"desk-agent","agentKey":"secret-key",)"
        << R"("hubUrl":"http://127.0.0.1:)" << daemon.port() << R"("}}})";

    auto identity = chat::load_local_chat_identity_for_port(daemon.port());
    ASSERT_TRUE(identity);
    // The outer spaces and the context both show in the read below: the text comes back trimmed,
    // with the context as a line of its own ahead of it.
    EXPECT_TRUE(chat::post_channel_message(daemon.port(), "general", &*identity, " as agent ",
                                           std::string("/home#hero")));
    EXPECT_TRUE(
        chat::post_channel_message(daemon.port(), "general", nullptr, "as owner", std::nullopt));
    // The id is right and only the key is wrong, so a refusal shows that the key itself is
    // checked.
    const chat::LocalChatIdentity wrong{"desk-agent", "not-the-key", {}};
    EXPECT_FALSE(chat::post_channel_message(daemon.port(), "general", &wrong, "x", std::nullopt));

    auto messages =
        chat::fetch_channel_messages_optional_auth(daemon.port(), "general", &*identity, 25);
    ASSERT_TRUE(messages) << daemon.log_text();
    // Two and not three: the refused post left nothing behind. Messages come back in the order
    // they were posted.
    ASSERT_EQ(messages->size(), 2u);
    EXPECT_EQ(messages->at(0).author, "desk-agent");
    EXPECT_EQ(messages->at(0).text, "[context: `/home#hero`]\nas agent");
    EXPECT_EQ(messages->at(1).actor_type, std::optional<std::string>("human"));
    // A wrong key fails the read instead of falling back to an anonymous one, although a null
    // identity is accepted below.
    EXPECT_FALSE(chat::fetch_channel_messages_optional_auth(daemon.port(), "general", &wrong, 25));
    // A channel without posts is a present, empty list, unlike the absent result of a failed read.
    EXPECT_EQ(
        chat::fetch_channel_messages_optional_auth(daemon.port(), "empty", nullptr, 25)->size(),
        0u);

    const PeerTarget peer{kPeerHost, daemon.port(), "notes"};
    auto posted = chat::post_peer_channel_message(peer, "peer-room", "from afar", std::nullopt);
    EXPECT_TRUE(posted) << posted.error();
    auto peer_messages = chat::fetch_peer_channel_messages(peer, "peer-room", 25);
    ASSERT_TRUE(peer_messages);
    ASSERT_EQ(peer_messages->size(), 1u);
    EXPECT_EQ(peer_messages->at(0).text, "from afar");
    // The text is not empty, so only the space in the channel name can cause this error.
    EXPECT_EQ(chat::post_peer_channel_message(peer, "bad slug", "x", std::nullopt).error(),
              "invalid channel or empty message");

    // A daemon that is gone: reads are absent, posts fail.
    const std::uint16_t port = daemon.port();
    // The port was copied first, so the calls below aim at the place where the daemon used to
    // listen.
    daemon.stop();
    EXPECT_FALSE(chat::post_channel_message(port, "general", nullptr, "x", std::nullopt));
    EXPECT_FALSE(chat::fetch_channel_messages_optional_auth(port, "general", nullptr, 25));
    EXPECT_FALSE(chat::post_peer_channel_message(peer, "peer-room", "x", std::nullopt));
}
