// The channel-chat client: slugs, references, reply records, the wire form of its requests
// (against a recording loopback server) and the agent identity file.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "net/chat_client/agent_identity.hpp"
#include "net/chat_client/channel_chat.hpp"
#include "core/json.hpp"
#include "support/json_text.hpp"

namespace {

using test_support::json;

}  // namespace

// The limits are 1 to 64 characters. Letters, digits, "_" and "-" pass; a dot, a space and the
// UTF-8 bytes of an accented letter do not, so length and alphabet are both judged on plain bytes.
TEST(ChannelChat, SlugRule) {
    EXPECT_TRUE(chat::is_channel_slug(std::string(64, 'a')));
    EXPECT_TRUE(chat::is_channel_slug("Kel_desk-2"));
    for (std::string bad : {std::string(65, 'a'), std::string(), std::string("a.b"),
                            std::string("a b"), std::string("caf\xc3\xa9")})
        EXPECT_FALSE(chat::is_channel_slug(bad)) << bad;
}

TEST(ChannelChat, ContextReferences) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    // The order of the steps shows in the cases. Characters outside the accepted set are dropped
    // first, so "é/x" becomes "/x" and then starts with a slash as it must. The ".." check comes
    // after that: "/a.?.b" loses its "?" and turns into "/a..b", which is refused. The last case
    // has 300 characters and is cut to 128, the slash plus 127 letters.
    const Case cases[] = {
        {"  /home#node-3 \n", "/home#node-3"},
        {"/", std::nullopt},
        {"home", std::nullopt},
        {"/../x", std::nullopt},
        {"/pa ge", "/page"},
        {"\xc3\xa9/x", "/x"},
        {"/a.?.b", std::nullopt},
        {"/" + std::string(299, 'a'), "/" + std::string(127, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(chat::sanitize_context_ref(c.in), c.out) << c.in;
    EXPECT_EQ(chat::text_with_context("hi", std::string("/home#b")), "[context: `/home#b`]\nhi");
    // A reference that cleans up to nothing adds no context line; the message goes out unchanged
    // and the post is not refused.
    EXPECT_EQ(chat::text_with_context("hi", std::string("/")), "hi");
}

TEST(ChannelChat, PostReplyRule) {
    // Either `ok` or `success` may carry the result, and one of them being true is enough even
    // when the other is false.
    EXPECT_TRUE(chat::post_succeeded(json(R"({"ok":true})")));
    EXPECT_TRUE(chat::post_succeeded(json(R"({"ok":false,"success":true})")));
    // Only the JSON boolean true counts. The string "true", the number 1, a missing member and a
    // reply that is not an object all mean failure.
    for (auto text : {R"({"ok":"true"})", R"({"ok":1})", R"({})", R"(true)", R"([true])"})
        EXPECT_FALSE(chat::post_succeeded(json(text))) << text;
}

// One bad record or a malformed envelope rejects the whole reply, so a caller never gets a partial
// list. An empty list is a valid answer and differs from nullopt.
TEST(ChannelChat, ReadRepliesAcceptOnlyCompleteRecords) {
    using Messages = std::vector<chat::ChatMessage>;
    auto read = [](std::string_view text) { return chat::read_messages_reply(text); };
    EXPECT_EQ(read(R"({"success":true,"data":{"messages":[]}})"), Messages{});
    // A missing `messages` reads as an empty list, while `messages` set to null, further down, is
    // refused.
    EXPECT_EQ(read(R"({"ok":true,"data":{}})"), Messages{});
    EXPECT_EQ(read(R"({"ok":true})"), std::nullopt);
    EXPECT_EQ(read(R"({"ok":true,"data":null})"), std::nullopt);
    // The success flag is judged before the list: good data under a false `ok`, or under the
    // string "yes", is not used.
    EXPECT_EQ(read(R"({"ok":false,"data":{"messages":[]}})"), std::nullopt);
    EXPECT_EQ(read(R"({"ok":"yes","data":{"messages":[]}})"), std::nullopt);
    // A repeated member makes the reply ambiguous and is refused, as is text left over after the
    // closing brace.
    EXPECT_EQ(read(R"({"ok":true,"ok":true,"data":{"messages":[]}})"), std::nullopt);
    EXPECT_EQ(read(R"({"ok":true,"data":{"messages":[]}} x)"), std::nullopt);
    // `seq` is the one member a record must have, and it must be a non-negative number: missing,
    // -1 and "1" each fail.
    EXPECT_EQ(read(R"({"ok":true,"data":{"messages":[{"author":"a"}]}})"), std::nullopt);
    EXPECT_EQ(read(R"({"ok":true,"data":{"messages":[{"seq":-1}]}})"), std::nullopt);
    EXPECT_EQ(read(R"({"ok":true,"data":{"messages":[{"seq":"1"}]}})"), std::nullopt);
    // `text` may be left out but not be null. `actorType` and `replyToSeq`, in the full reply
    // below, may be null.
    EXPECT_EQ(read(R"({"ok":true,"data":{"messages":[{"seq":1,"text":null}]}})"), std::nullopt);
    EXPECT_EQ(read(R"({"ok":true,"data":{"messages":null}})"), std::nullopt);

    // Records may be objects or arrays by position: seq, author, actor type, text, replied-to seq.
    // The array [3,"b",null,"t",1] therefore becomes message 3 by "b" in answer to 1. Unknown
    // members are ignored in the object form.
    auto full = read(
        R"({"extra":1,"ok":true,"data":{"more":[],"messages":[)"
        R"({"seq":1,"author":"owner","actorType":"human","text":"hi","replyToSeq":null,"x":{}},)"
        R"({"seq":2,"actorType":null},[3,"b",null,"t",1]]}})");
    ASSERT_TRUE(full);
    ASSERT_EQ(full->size(), 3u);
    EXPECT_EQ((*full)[0], (chat::ChatMessage{1, "owner", "human", "hi", std::nullopt}));
    // Left-out `author` and `text` become empty strings, while a null `actorType` stays absent.
    EXPECT_EQ((*full)[1], (chat::ChatMessage{2, "", std::nullopt, "", std::nullopt}));
    EXPECT_EQ((*full)[2], (chat::ChatMessage{3, "b", std::nullopt, "t", 1}));
    // The array form: `data` must be there, extra elements reject.
    EXPECT_EQ(read(R"([true,false,{"messages":[]}])"), Messages{});
    EXPECT_EQ(read(R"([true,false])"), std::nullopt);
    EXPECT_EQ(read(R"([true,false,{"messages":[]},1])"), std::nullopt);
    // Positional records are as strict as the outer array: a sixth element has no meaning and
    // rejects the reply.
    EXPECT_EQ(read(R"({"ok":true,"data":{"messages":[[1,"a",null,"t",null,5]]}})"), std::nullopt);
    // A parsed value (the peer path) reads the same way.
    EXPECT_EQ(chat::read_messages_reply(json(R"({"ok":true,"data":{"messages":[{"seq":7}]}})"))
                  ->front()
                  .seq,
              7u);
}

// Counts requests as well as checking their form, because the count is what proves where the
// client fell back to the second path and where it stopped.
TEST(ChannelChat, LocalRequestsOnTheWire) {
    test_support::LoopbackServer server;
    ASSERT_TRUE(server.bound());
    // Atomic because the server answers on its own threads while the test runs on this one.
    std::atomic<int> posts{0};
    // The first path is unknown (404), the second accepts; after that every post is refused
    // with "ok" as a string, which ends a post on its first path.
    server.on("POST", "/api/hox/rpc", [&](const httplib::Request& req, httplib::Response& res) {
        auto body = core::JsonValue::parse(req.body);
        const std::string path = body ? body->find("path")->as_string() : "";
        if (path.ends_with("/.actions/post")) {
            // The number picks the answer: 1 gets a 404, 2 is accepted, and from 3 on the status
            // is 200 but `ok` is a string, which does not count as success.
            const int n = ++posts;
            if (n == 1) res.status = 404;
            res.set_content(n == 2 ? R"({"ok":true})" : R"({"ok":"true"})", "application/json");
        } else if (path.starts_with("/tinkets/")) {
            // The body looks like a good empty reply, but the 500 must win. Reading from the first
            // path would give no messages, so the `seq` 4 seen below proves the second path was
            // used.
            res.status = 500;
            res.set_content(R"({"ok":true,"data":{"messages":[]}})", "application/json");
        } else {
            res.set_content(
                R"({"ok":true,"data":{"messages":[{"seq":4,"author":"x","text":"y"}]}})",
                "application/json");
        }
    });
    const chat::LocalChatIdentity identity{"agent-1", "key-1", {}};
    // Text and reference arrive with stray white space; the exact body checked below shows both
    // trimmed.
    EXPECT_TRUE(chat::post_channel_message(server.port(), "general", &identity, " \n hi \n",
                                           std::string(" /home#b ")));
    auto messages =
        chat::fetch_channel_messages_optional_auth(server.port(), "general", nullptr, 25);
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->at(0).seq, 4u);

    auto requests = server.requests();
    // Two for the post (404, then accepted) and two for the read (500, then accepted). A read may
    // fall back after a 500, since repeating it changes nothing, whereas a post falls back only on
    // a 404.
    ASSERT_EQ(requests.size(), 4u);
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    for (const auto& r : requests) {
        // The origin is the daemon's own loopback address with its port.
        EXPECT_EQ(r.header("Origin"), origin);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        // No credentials travel in headers; the agent's id and key appear only inside the body's
        // `args`.
        EXPECT_FALSE(r.has("Authorization"));
        EXPECT_FALSE(r.has("Cookie"));
    }
    // Compared as text, so the order of the members is fixed too. The identity's id is sent twice,
    // as `id` and as `agentId`.
    EXPECT_EQ(
        requests[0].body,
        R"({"type":"exec","tinket":"channel-chat","path":"/tinkets/channel-chat/io/main/general/.actions/post",)"
        R"("args":{"text":"[context: `/home#b`]\nhi","id":"agent-1","agentId":"agent-1","agentKey":"key-1"}})");
    EXPECT_EQ(json(requests[1].body).find("path")->as_string(), "/channels/general/.actions/post");
    // With no identity the arguments hold the limit alone, with no empty id or key members.
    EXPECT_EQ(
        requests[2].body,
        R"({"type":"exec","tinket":"channel-chat","path":"/tinkets/channel-chat/io/main/general/.actions/read-messages",)"
        R"("args":{"limit":25}})");

    // A refusal on the first path is final: the daemon may have stored the message.
    EXPECT_EQ(chat::post_channel_message(server.port(), "general", nullptr, "hi", std::nullopt)
                  .error(),
              "the chat service did not accept the message");
    // One more than before: the refused post did not try the second path.
    EXPECT_EQ(server.request_count(), 5u);

    // Refused input sends nothing.
    for (auto [slug, text] : {std::pair{"a b", "hi"}, std::pair{"general", " \t"}})
        EXPECT_EQ(chat::post_channel_message(server.port(), slug, nullptr, text, std::nullopt).error(),
                  "invalid channel or empty message")
            << slug;
    // A read with a refused slug gives nullopt, so its caller cannot tell it from an unreachable
    // daemon.
    EXPECT_FALSE(chat::fetch_channel_messages_optional_auth(server.port(), "", nullptr, 25));
    // Still five, so the slug and the trimmed text are checked before a connection is used.
    EXPECT_EQ(server.request_count(), 5u);
}

namespace {

// A temporary HOME holding an agent identity file.
class IdentityFile : public ::testing::Test {
protected:
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    test_support::ScopedEnv agent_env{"KEL_CHANNEL_AGENT_ID", std::nullopt};

    // Each call replaces the former file, so a test can go through several versions. The temporary
    // stream closes at the end of the statement, before the next load.
    void write(std::string_view text) {
        std::filesystem::create_directories(home.path() / ".kel");
        std::ofstream(home.path() / ".kel" / "agent-identity.json") << text;
    }
    // The key is made from the id: record("desk") gives id "desk" with key "k-desk". `extra` lands
    // before the closing brace and must begin with a comma.
    static std::string record(std::string_view id, std::string_view extra = "") {
        return R"({"id":")" + std::string(id) + R"(","agentKey":"k-)" + std::string(id) + '"' +
               std::string(extra) + "}";
    }
};

}  // namespace

TEST_F(IdentityFile, PreferenceOrder) {
    // The records are deliberately written out of name order, with "zeta" first, so a pick by
    // position in the file would show. The inspector record is unfit because of its `autoJoin`
    // false.
    auto file = [&](std::string_view desktop_extra) {
        write(R"({"agents":{"zeta":)" + record("zeta") + R"(,"zududoduzur-inspector":)" +
              record("insp", R"(,"autoJoin":false)") + R"(,"alpha":)" + record("alpha") +
              R"(,"zududoduzur-desktop":)" + record("desk", desktop_extra) + "}}");
    };
    file("");
    EXPECT_EQ(chat::load_local_chat_identity_for_port(4995)->id, "desk");
    file(R"(,"assignedId":"x")");
    // A non-blank `assignedId` makes the desktop record unfit. The inspector is unfit too, and of
    // the two left "alpha" wins over "zeta" by name although it is written later.
    EXPECT_EQ(chat::load_local_chat_identity_for_port(4995)->id, "alpha");
    {
        // A preferred id that matches no record does not fall back to the desktop record. It takes
        // the place of that default, and the choice goes on by name to "alpha".
        test_support::ScopedEnv preferred("KEL_CHANNEL_AGENT_ID", "nobody");
        file("");
        EXPECT_EQ(chat::load_local_chat_identity_for_port(4995)->id, "alpha");
    }
    // A fitting first record without a key ends the search.
    write(R"({"agents":{"zududoduzur-desktop":{"id":"d","agentKey":"  "},"alpha":)" +
          record("alpha") + "}}");
    // A key made of spaces is empty after trimming. The good record "alpha" is not tried in its
    // place.
    EXPECT_EQ(chat::load_local_chat_identity_for_port(4995), std::nullopt);
    // A wrong root type, a wrong `agents` type, broken JSON and an empty file all read as having
    // no identity, without an exception.
    for (auto bad : {"[]", R"({"agents":[]})", "{not json", ""}) {
        write(bad);
        EXPECT_EQ(chat::load_local_chat_identity_for_port(4995), std::nullopt) << bad;
    }
}

TEST_F(IdentityFile, ChannelsAndTrimming) {
    // Of the four channel entries only "ok" survives: "a b" has a space, 3 is not a string, and
    // the last is 65 characters long, one over the slug limit. Bad entries are dropped one by one
    // and do not spoil the record.
    write(R"({"agents":{"a":{"id":" me ","agentKey":"\tkey ","channels":["ok","a b",3,")" +
          std::string(65, 'x') + R"("]}}})");
    auto identity = chat::load_local_chat_identity_for_port(4995);
    ASSERT_TRUE(identity);
    EXPECT_EQ(*identity, (chat::LocalChatIdentity{"me", "key", {"ok"}}));
    write(R"({"agents":{"a":{"id":"me","agentKey":"k","channels":["a b"]}}})");
    // When no listed channel is valid the built-in list is used, so the result is never a record
    // with no channels to show.
    EXPECT_EQ(chat::load_local_chat_identity_for_port(4995)->channels,
              (std::vector<std::string>{"KelDesktop", "Kel", "factory", "kel-agent-research"}));
}

// Decides whether a record's key may go to the daemon on this port. A non-blank `hubUrl` must name
// that port on the loopback host; without one, a record can fit only port 4995.
TEST(AgentIdentity, DestinationFit) {
    auto fits = [](std::string_view record, std::uint16_t port) {
        return chat::is_destination_compatible_record(json(record).as_object(), port);
    };
    EXPECT_TRUE(fits(R"({"hubUrl":"http://localhost:4900/"})", 4900));
    EXPECT_FALSE(fits(R"({"hubUrl":"http://localhost:4900/"})", 4995));
    // Each URL breaks one rule: another scheme, an upper-case scheme, a space inside, a letter
    // after the port, a sign without digits, ports just outside 1 to 65535, and a host that is not
    // loopback.
    for (auto url : {"https://localhost:4900/", "HTTP://localhost:4900/", "http://localhost: 4900/",
                     "http://localhost:4900x", "http://localhost:+", "http://localhost:0",
                     "http://localhost:65536", "http://example.com:4900"})
        EXPECT_FALSE(fits(R"({"hubUrl":")" + std::string(url) + R"("})", 4900)) << url;
    // Outer spaces, a plus sign, leading zeros, and a query or fragment right after the port are
    // tolerated: ":+4900?x" and ":04900#a" both read as 4900.
    EXPECT_TRUE(fits(R"({"hubUrl":" http://127.0.0.1:+4900?x "})", 4900));
    EXPECT_TRUE(fits(R"({"hubUrl":"http://[::1]:04900#a"})", 4900));
    EXPECT_TRUE(fits(R"({})", 4995));
    // A blank `hubUrl` counts as absent, and the instance name is trimmed before it is compared
    // with "channel-chat".
    EXPECT_TRUE(fits(R"({"hubUrl":"  ","instanceName":" channel-chat "})", 4995));
    EXPECT_FALSE(fits(R"({"instanceName":"other"})", 4995));
    EXPECT_FALSE(fits(R"({})", 4900));
    // A blank `assignedId` counts as unset, and only the JSON boolean false turns `autoJoin` off;
    // the string "false" does not.
    EXPECT_TRUE(fits(R"({"assignedId":" ","autoJoin":"false"})", 4995));
    EXPECT_TRUE(fits(R"({"autoJoin":true})", 4995));
    EXPECT_FALSE(fits(R"({"assignedId":"x"})", 4995));
    EXPECT_FALSE(fits(R"({"autoJoin":false})", 4995));
}
