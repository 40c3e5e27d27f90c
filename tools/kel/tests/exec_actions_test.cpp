/*
 * Starts development daemons and sends them exec requests over HTTP, checking the JSON answers for
 * channel chat, dictation, acquire-from, photo views and social sharing. Most requests pass
 * through exec; control changes beforehand, by a script, how the daemon will answer. Messages,
 * scripts and half-used sequences live in the daemon and carry over from one request to the next,
 * so the order of calls inside a test matters. Each test builds its own daemon and so starts clean
 * of the others. The photo tests write their fixture files first and then start a daemon pointed
 * at them.
 */
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "daemon_client.hpp"

namespace kel::testing {
namespace {

namespace fs = std::filesystem;

// Port 0 goes through rpc to the daemon's main port. Any other port gets a bare client that sends
// no login, so passing daemon.port() explicitly is not the same as leaving the argument out:
// behind the sign-in gate it is answered with 401.
Answer exec(const test_support::DevDaemon& daemon, const std::string& path, const Json& args,
            uint16_t port = 0) {
    Json body = {{"type", "exec"}, {"path", path}, {"args", args}};
    if (port == 0) return rpc(daemon, body);
    httplib::Client client("127.0.0.1", port);
    return to_answer(client.Post("/api/hox/rpc", dump_json(body), "application/json"));
}

// Posts to a control path with the daemon's own token in the header; scripts and the request log
// are both set this way.
Answer control(const test_support::DevDaemon& daemon, const std::string& path, const Json& body) {
    auto client = client_for(daemon);
    return to_answer(client.Post(path.c_str(), {{"x-standin-control", daemon.control_token()}}, dump_json(body),
                                 "application/json"));
}

// A canonical 44-byte-header WAV of 16 kHz mono 16-bit samples.
std::string wav(size_t samples, double amplitude, uint32_t rate = 16000) {
    // Writes the lowest byte first: le(16000, 4) takes 0x3E80 to the bytes 80 3E 00 00.
    auto le = [](uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
        return s;
    };
    // A sine wave whose peak is amplitude times 32767, so 0.5 peaks at 16383 and 0.0 gives pure
    // silence. Amplitude has to stay within -1 to 1 for the value to fit in 16 bits. Each sample
    // takes two bytes: 1600 samples are 3200 bytes, or 0.1 s at the default rate.
    std::string data;
    for (size_t i = 0; i < samples; ++i)
        data += le(uint16_t(int16_t(amplitude * 32767 * std::sin(i * 0.1))), 2);
    // The RIFF size leaves out its own first 8 bytes, hence 36 plus the data: 3236 for 1600
    // samples. The byte rate is rate * 2 because a mono sample has two bytes. A different rate
    // changes only the header, not the samples.
    return "RIFF" + le(uint32_t(36 + data.size()), 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) +
           le(1, 2) + le(rate, 4) + le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" +
           le(uint32_t(data.size()), 4) + data;
}

// Does not look at the bytes it encodes, so malformed recordings can be sent through it as well.
Json transcribe_args(const std::string& audio) {
    return {{"audio", base64_encode(audio)}, {"mimeType", "audio/wav"}};
}

TEST(ChannelChat, PostsAndReadsNewestMessagesOldestFirst) {
    // The port is picked first and then handed to the daemon, so the test knows where to post.
    const uint16_t chat_port = test_support::free_loopback_port();
    test_support::DevDaemon daemon({"--chat-port", std::to_string(chat_port)});
    const std::string post = "/tinkets/channel-chat/io/main/general/.actions/post";
    // These three go to the chat port and the fourth to the main port. Its seq of 4 shows that
    // both listeners write to one channel.
    for (const char* text : {"one", "two", "three"}) {
        auto a = exec(daemon, post, {{"text", text}}, chat_port);
        ASSERT_EQ(a.body["ok"], true) << a.raw;
    }
    // The fallback path names the same channel.
    EXPECT_EQ(
        exec(daemon, "/channels/general/.actions/post", {{"text", "four"}}).body["data"]["seq"], 4);

    // With four messages stored, a limit of 2 picks the newest two, seq 3 and 4, and returns them
    // in ascending order.
    auto read = exec(daemon, "/tinkets/channel-chat/io/main/general/.actions/read-messages",
                     {{"limit", 2}});
    ASSERT_EQ(read.body["ok"], true);
    const Json& messages = read.body["data"]["messages"];
    // Has to be an ASSERT: the elements are read through a const reference, where an index past
    // the end is undefined.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["seq"], 3);
    EXPECT_EQ(messages[0]["text"], "three");
    EXPECT_EQ(messages[1]["seq"], 4);
    EXPECT_EQ(messages[1]["actorType"], "human");
    EXPECT_TRUE(messages[1]["replyToSeq"].is_null());
    EXPECT_TRUE(fs::exists(daemon.home() / "chat/general.jsonl"))
        << "messages live in files under the home";
    // A channel nobody has posted to reads as an empty list, not as an error.
    EXPECT_EQ(exec(daemon, "/channels/other/.actions/read-messages", {{"limit", 5}})
                  .body["data"]["messages"],
              Json::array());
}

// The shared daemon as `./dev run` starts it serves chat on the port the environment names; a
// second daemon finding that port taken still serves, and says chat is off.
TEST(ChannelChat, ADevelopmentStartServesChatOnTheEnvironmentsPort) {
    // The variable belongs to the whole test process, so it is set before both daemons start and
    // removed right after, to keep it from reaching later tests. The order of the two declarations
    // decides which daemon gets the port.
    const uint16_t chat_port = test_support::free_loopback_port();
    ::setenv("KEL_STANDIN_CHAT_PORT", std::to_string(chat_port).c_str(), 1);
    // Behind the sign-in gate, as `./dev run` starts it: the chat listener takes channel chat from
    // a loopback caller without a login, as the program's chat client sends it, and nothing else.
    test_support::DevDaemon first({}, test_support::DevDaemon::Access::SignedIn);
    test_support::DevDaemon second;
    ::unsetenv("KEL_STANDIN_CHAT_PORT");
    const std::string post = "/tinkets/channel-chat/io/main/general/.actions/post";
    auto a = exec(first, post, {{"text", "over the chat port"}}, chat_port);
    ASSERT_EQ(a.body["ok"], true) << a.raw;
    auto read = exec(first, "/tinkets/channel-chat/io/main/general/.actions/read-messages", {{"limit", 5}},
                     chat_port);
    ASSERT_EQ(read.body["data"]["messages"].size(), 1u) << read.raw;
    EXPECT_EQ(read.body["data"]["messages"][0]["text"], "over the chat port");
    httplib::Client chat("127.0.0.1", chat_port);
    // The last path begins like a chat path but climbs out of it with "..", so comparing the
    // prefix alone would let it through.
    for (const char* other : {R"({"type":"list","path":"/"})", R"({"type":"read","path":"/notes.txt"})",
                              R"({"type":"exec","path":"/tinkets/channel-chat/../notes/.actions/delete"})"}) {
        auto refused = chat.Post("/api/hox/rpc", other, "application/json");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401) << other;
    }
    // The main port keeps its gate.
    EXPECT_EQ(exec(first, post, {{"text", "no login"}}, first.port()).status, 401);

    // The daemon that lost the port still takes channel chat on its main port; only the extra
    // listener is off.
    EXPECT_EQ(rpc(second, {{"type", "exec"}, {"path", post}, {"args", {{"text", "main port"}}}}).body["ok"], true);
    EXPECT_NE(second.log_text().find("chat listener: "), std::string::npos) << second.log_text();
    EXPECT_NE(second.log_text().find("channel chat is not served"), std::string::npos) << second.log_text();
    // The first daemon got its port, so the phrase must be absent from its log; that makes it a
    // sign of failure in the second one's.
    EXPECT_EQ(first.log_text().find("chat listener"), std::string::npos) << first.log_text();
}

TEST(ChannelChat, AgentsPostUnderTheirIdOnlyWithTheirKey) {
    test_support::DevDaemon daemon({test_support::DevDaemon::kControlApi});
    // Registers the agent "scout" with its key; the posts below are checked against this entry.
    control(daemon, "/_standin/script", {{"chat", {{"agents", {{"scout", "k-123"}}}}}});
    const std::string post = "/channels/ops/.actions/post";
    auto agent =
        exec(daemon, post,
             {{"text", "hi"}, {"id", "scout"}, {"agentId", "scout"}, {"agentKey", "k-123"}});
    EXPECT_EQ(agent.body["ok"], true) << agent.raw;
    // Differs from the accepted post in the key alone, so the key is what gets it refused.
    auto forged =
        exec(daemon, post,
             {{"text", "hi"}, {"id", "scout"}, {"agentId", "scout"}, {"agentKey", "guess"}});
    EXPECT_EQ(forged.body["ok"], false);
    EXPECT_EQ(forged.body["code"], "FORBIDDEN");
    auto read = exec(daemon, "/channels/ops/.actions/read-messages", {{"limit", 10}});
    // Only the genuine post was stored; the forged one left no message behind.
    ASSERT_EQ(read.body["data"]["messages"].size(), 1u);
    EXPECT_EQ(read.body["data"]["messages"][0]["author"], "scout");
    EXPECT_EQ(read.body["data"]["messages"][0]["actorType"], "agent");
}

// A question on an agent channel is answered by the stand-in agent, as its script says: the same
// sentence by default, a scripted reply, one held back until it is due, or none.
TEST(ChannelChat, TheStandInAgentAnswersQuestionsOnAgentChannels) {
    test_support::DevDaemon daemon({test_support::DevDaemon::kControlApi});
    const std::string post = "/channels/agent-helper/.actions/post";
    auto messages = [&] {
        return exec(daemon, "/channels/agent-helper/.actions/read-messages", {{"limit", 20}}).body["data"]["messages"];
    };
    // The question gets seq 1, and the answer is already there at the next read, pointing back to
    // it. The leading context line is not part of the question, so the answer quotes only "what is
    // here".
    ASSERT_EQ(exec(daemon, post, {{"text", "[context: `/notes`]\nwhat is here"}}).body["data"]["seq"], 1);
    Json read = messages();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1]["author"], "helper");
    EXPECT_EQ(read[1]["actorType"], "agent");
    EXPECT_EQ(read[1]["replyToSeq"], 1);
    EXPECT_EQ(read[1]["text"],
              "This is the development daemon's stand-in agent, which answers every question alike. "
              "You asked: \u201cwhat is here\u201d");
    // The time at which an answer falls due stays inside the daemon and is not shown to readers.
    EXPECT_FALSE(read[1].contains("dueAt"));

    // Three steps for the next three questions: a plain string as the reply, a reply held back for
    // 400 ms, and no answer at all.
    control(daemon, "/_standin/script", {{"ai", {{"agent", {{"sequence", {"First.", {{"reply", "Later."}, {"delayMs", 400}}, {{"drop", true}}}}}}}}});
    exec(daemon, post, {{"text", "one"}});
    EXPECT_EQ(messages().back()["text"], "First.");
    exec(daemon, post, {{"text", "two"}});
    // Relies on this read arriving within 400 ms of the post. The 500 ms sleep that follows then
    // carries the clock past the due time.
    EXPECT_EQ(messages().back()["text"], "two") << "not due yet";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(messages().back()["text"], "Later.");
    exec(daemon, post, {{"text", "three"}});
    EXPECT_EQ(messages().back()["text"], "three") << "dropped: no answer";
    // Other channels and the agent's own posts get none.
    exec(daemon, "/channels/general/.actions/post", {{"text", "hello"}});
    EXPECT_EQ(exec(daemon, "/channels/general/.actions/read-messages", {{"limit", 5}}).body["data"]["messages"].size(), 1u);
}

TEST(ChannelChat, RepliesNameAnEarlierMessage) {
    test_support::DevDaemon daemon;
    const std::string post = "/channels/general/.actions/post";
    ASSERT_EQ(exec(daemon, post, {{"text", "question"}}).body["ok"], true);
    auto reply = exec(daemon, post, {{"text", "answer"}, {"replyToSeq", 1}});
    ASSERT_EQ(reply.body["ok"], true) << reply.raw;
    // Only seq 1 and 2 exist here, so 0 and -1 lie before the first message and 3 after the last.
    // The string "1" and the fraction 1.5 are refused for their type, although 1 itself would be a
    // valid target.
    for (Json bad : {Json(0), Json(3), Json(-1), Json("1"), Json(1.5)}) {
        auto refused = exec(daemon, post, {{"text", "x"}, {"replyToSeq", bad}});
        EXPECT_EQ(refused.body["code"], "HOX_BAD_REQUEST") << dump_json(bad);
    }
    auto read = exec(daemon, "/channels/general/.actions/read-messages", {{"limit", 10}});
    const Json& messages = read.body["data"]["messages"];
    ASSERT_EQ(messages.size(), 2u) << "refused replies store nothing";
    EXPECT_TRUE(messages[0]["replyToSeq"].is_null());
    EXPECT_EQ(messages[1]["replyToSeq"], 1);
}

TEST(ChannelChat, BadArgumentsAreRefused) {
    test_support::DevDaemon daemon;
    // Compares only the code, so the wording of the messages may change freely.
    struct Case {
        std::string path;
        Json args;
        std::string code;
    };
    // Faulty arguments answer HOX_BAD_REQUEST, but a channel name with a space in it answers
    // HOX_NOT_FOUND, because there the path itself names nothing.
    const std::vector<Case> cases = {
        {"/channels/general/.actions/post", Json::object(), "HOX_BAD_REQUEST"},
        {"/channels/general/.actions/post", {{"text", 5}}, "HOX_BAD_REQUEST"},
        {"/channels/general/.actions/read-messages", {{"limit", -1}}, "HOX_BAD_REQUEST"},
        {"/channels/general/.actions/read-messages", {{"limit", "3"}}, "HOX_BAD_REQUEST"},
        {"/channels/bad slug/.actions/post", {{"text", "x"}}, "HOX_NOT_FOUND"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exec(daemon, c.path, c.args).body["code"], c.code) << c.path << dump_json(c.args);
}

// Gives each test a daemon with the control API switched on. A test sets a script and then calls
// the action; the script stays in force until another replaces it or, for a sequence, its steps
// are used up.
class AiActions : public ::testing::Test {
protected:
    test_support::DevDaemon daemon{{test_support::DevDaemon::kControlApi}};
    // A failed ASSERT leaves this helper only, not the test that called it.
    void script(const Json& patch) {
        ASSERT_EQ(control(daemon, "/_standin/script", patch).status, 200);
    }
    // Keys in extra are merged over the defaults, so a test can add a language or replace the MIME
    // type.
    Answer transcribe(const std::string& audio, Json extra = Json::object()) {
        Json args = transcribe_args(audio);
        args.update(extra);
        return exec(daemon, "/dev/ai/.actions/transcribe", args);
    }
};

TEST_F(AiActions, TranscribeAnswersFromTheScriptInOrder) {
    // Both are 0.1 s long and differ only in amplitude; the zero one is what the silence check
    // catches.
    const std::string speech = wav(1600, 0.5), silence = wav(1600, 0.0);
    // Unscripted audio goes to the recognizer, which has no German model.
    EXPECT_EQ(transcribe(speech, {{"language", "de"}}).body["error"]["message"], "no recognizer for de");
    EXPECT_EQ(transcribe(silence).body["error"]["message"], "No speech detected.");

    script({{"ai", {{"transcribe", {{"text", "hello there"}}}}}});
    EXPECT_EQ(transcribe(speech).body["data"]["text"], "hello there");
    // The script names no language and neither does the request, so the answer falls back to "en".
    // The second call also shows that a plain text entry is not used up.
    EXPECT_EQ(transcribe(speech).body["data"]["language"], "en");

    // The key is the hash of the decoded WAV bytes, not of the base64 text that travels in the
    // request.
    script({{"ai", {{"transcribe", {{"bySha256", {{sha256_hex(silence), "quiet words"}}}}}}}});
    EXPECT_EQ(transcribe(silence).body["data"]["text"], "quiet words")
        << "a known recording beats the silence check";

    // Makes the daemon answer as though the action did not exist at all, with the action's path in
    // the message.
    script({{"ai", {{"transcribe", {{"notConfigured", true}}}}}});
    auto missing = transcribe(speech);
    EXPECT_EQ(missing.body["error"]["message"], "action /dev/ai/.actions/transcribe not found");

    // The scripted error text comes back word for word, and it takes effect even though the script
    // before it had switched the action off.
    script({{"ai", {{"transcribe", {{"error", "model m1 not found"}}}}}});
    EXPECT_EQ(transcribe(speech).body["error"]["message"], "model m1 not found");
}

TEST_F(AiActions, ATranscribeStepNamesTheReplysLanguageAndModel) {
    script(
        {{"ai", {{"transcribe", {{"text", "hola"}, {"language", "es"}, {"model", "stt-test"}}}}}});
    // Asks for German, for which there is no model, yet the script answers before that matters.
    // Its "es" wins over the requested "de", and its model name appears both in the data and in
    // the provenance.
    auto answer = transcribe(wav(1600, 0.5), {{"language", "de"}});
    EXPECT_EQ(answer.body["data"], (Json{{"text", "hola"},
                                         {"language", "es"},
                                         {"model", "stt-test"},
                                         {"provenance", {{"model", "stt-test"}}}}));
}

TEST_F(AiActions, TheRequestLogShortensAnExecsAudioAndKeepsItsOtherArguments) {
    // Request bodies are wanted from the log below, so keeping is switched on before the call that
    // is to be examined.
    ASSERT_EQ(control(daemon, "/_standin/requests", Json{{"keep", true}}).status, 200);
    // 48000 samples make 96044 bytes with the header, which is 128060 base64 characters against a
    // cap of 65536.
    const std::string audio = base64_encode(wav(48000, 0.5));  // well over the 64 KiB body cap
    transcribe(wav(48000, 0.5), {{"language", "de"}, {"prompt", "names"}});
    auto log = get(daemon, "/_standin/requests", {{"x-standin-control", daemon.control_token()}});
    // The pointer refers to parsed, which is therefore declared outside the loop so that it is
    // still alive for the checks after it.
    const Json* body = nullptr;
    Json parsed;
    for (const auto& e : log.body["requests"]) {
        if (!e["body"].is_string()) continue;
        // The last argument turns exceptions off: a body that is not JSON gives a discarded value,
        // which the is_object test then skips.
        parsed = Json::parse(e["body"].get<std::string>(), nullptr, false);
        if (parsed.is_object() && parsed.value("path", "") == "/dev/ai/.actions/transcribe")
            body = &parsed;
    }
    ASSERT_NE(body, nullptr) << log.raw.substr(0, 2000);
    // Length and hash are taken from the base64 text as sent, unlike the bySha256 key of a
    // transcribe script, which uses the decoded bytes. Only the first 16 hex digits are kept, and
    // the other arguments must come through unchanged.
    EXPECT_EQ((*body)["args"],
              (Json{{"audio", "<" + std::to_string(audio.size()) +
                                  " base64 chars, sha256:" + sha256_hex(audio).substr(0, 16) + ">"},
                    {"mimeType", "audio/wav"},
                    {"language", "de"},
                    {"prompt", "names"}}));
}

TEST_F(AiActions, TranscribeSequenceIsConsumedOnePerRequest) {
    // A bare string in the sequence is a reply, an object can be an error. Once both steps are
    // consumed, the "text" beside the sequence answers, which is why the third request gets
    // "after".
    script(
        {{"ai",
          {{"transcribe",
            {{"text", "after"}, {"sequence", Json::array({"first", {{"error", "silence"}}})}}}}}});
    const std::string speech = wav(800, 0.5);
    EXPECT_EQ(transcribe(speech).body["data"]["text"], "first");
    EXPECT_EQ(transcribe(speech).body["error"]["message"], "silence");
    EXPECT_EQ(transcribe(speech).body["data"]["text"], "after");
}

TEST_F(AiActions, DecideSequenceCanDelayAndDrop) {
    // The first request uses up the drop, the second the delayed choice, so the calls below must
    // stay in this order.
    script({{"ai",
             {{"decide",
               {{"sequence",
                 Json::array({{{"drop", true}}, {{"delayMs", 300}, {"choice", "ignore"}}})}}}}}});
    auto dropped = exec(daemon, "/dev/ai/.actions/decide", decide_args());
    // A dropped request gets no usable answer: either the client reports a failed call as -1 or
    // the body is empty.
    EXPECT_TRUE(dropped.status == -1 || dropped.raw.empty()) << dropped.raw;
    auto start = std::chrono::steady_clock::now();
    auto slow = exec(daemon, "/dev/ai/.actions/decide", decide_args());
    // Checks only the lower bound, so a slow machine cannot fail it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(slow.body["data"]["answers"]["utteranceAction"]["choice"], "ignore");
    // With the sequence used up, the transcript decides: "send the report" does not end in "send".
    EXPECT_EQ(exec(daemon, "/dev/ai/.actions/decide", decide_args())
                  .body["data"]["answers"]["utteranceAction"]["choice"],
              "wait_more");
}

TEST_F(AiActions, TranscribeRefusesBadAudio) {
    // Each row is wrong in its own way. The first has the RIFF and WAVE marks but no chunks; the 8
    // kHz one is well formed and fails on its rate. The MIME type and language rows carry a good
    // recording, so the argument beside it is the reason, and even these answer BAD_AUDIO.
    const std::vector<std::pair<std::string, Json>> cases = {
        {"not a wav", transcribe_args("RIFFxxxxWAVEjunk")},
        {"8 kHz", transcribe_args(wav(100, 0.5, 8000))},
        {"bad base64", {{"audio", "@@@"}, {"mimeType", "audio/wav"}}},
        {"wrong mime", {{"audio", base64_encode(wav(100, 0.5))}, {"mimeType", "audio/mp3"}}},
        {"auto language",
         {{"audio", base64_encode(wav(100, 0.5))},
          {"mimeType", "audio/wav"},
          {"language", "auto"}}},
        {"empty audio", {{"audio", ""}, {"mimeType", "audio/wav"}}},
    };
    for (const auto& [name, args] : cases) {
        auto a = exec(daemon, "/dev/ai/.actions/transcribe", args);
        EXPECT_EQ(a.body["ok"], false) << name;
        EXPECT_EQ(a.body["code"], "BAD_AUDIO") << name;
    }
}

TEST_F(AiActions, DecidePlacesTheScriptedChoice) {
    // With no script the transcript decides, and the choice comes in the default shape, under
    // answers, utteranceAction and choice.
    EXPECT_EQ(exec(daemon, "/dev/ai/.actions/decide", decide_args()).body["data"],
              (Json{{"answers", {{"utteranceAction", {{"choice", "wait_more"}}}}}}));
    // The same choice in four other shapes: under "value", as a bare string, below "decisions"
    // instead of "answers", or at the top level. The form name selects the shape, and the whole
    // data object is compared, so no extra key may appear.
    const std::vector<std::pair<std::string, Json>> forms = {
        {"answers.value", {{"answers", {{"utteranceAction", {{"value", "wait_more"}}}}}}},
        {"answers.string", {{"answers", {{"utteranceAction", "wait_more"}}}}},
        {"decisions.value", {{"decisions", {{"utteranceAction", {{"value", "wait_more"}}}}}}},
        {"top", {{"utteranceAction", "wait_more"}}},
    };
    for (const auto& [form, expected] : forms) {
        script({{"ai", {{"decide", {{"choice", "wait_more"}, {"form", form}}}}}});
        EXPECT_EQ(exec(daemon, "/dev/ai/.actions/decide", decide_args()).body["data"], expected)
            << form;
    }
    script({{"ai", {{"decide", {{"error", "decider offline"}}}}}});
    EXPECT_EQ(exec(daemon, "/dev/ai/.actions/decide", decide_args()).body["error"]["message"],
              "decider offline");

    // Starts from arguments that are accepted and spoils one field at a time. They are built
    // afresh before the second case, so that the wrong domain does not linger and cause the
    // refusal there.
    Json wrong = decide_args();
    wrong["domain"] = "other";
    EXPECT_EQ(exec(daemon, "/dev/ai/.actions/decide", wrong).body["code"], "HOX_BAD_REQUEST");
    wrong = decide_args();
    wrong["state"]["silenceMs"] = -5;
    EXPECT_EQ(exec(daemon, "/dev/ai/.actions/decide", wrong).body["code"], "HOX_BAD_REQUEST");
}

TEST(AcquireFrom, DefaultEntryOrScriptedOne) {
    test_support::DevDaemon daemon({test_support::DevDaemon::kControlApi});
    auto a = exec(daemon, "/dev/web/.actions/acquire-from",
                  {{"from", "news.example"}, {"locale", "en"}});
    // The default entry is built from the "from" argument, which turns up both in the sentence and
    // as the name to open.
    EXPECT_EQ(a.body["data"]["entry"], (Json{{"seen", "Seen at news.example"},
                                             {"openLead", "Open"},
                                             {"openName", "news.example"},
                                             {"openTail", ""},
                                             {"href", "/"}}));
    // Scripted data is keyed by the "from" value and returned exactly as given, without being
    // reshaped: it keeps its openHref, where the default entry has href.
    Json scripted = {{"entry",
                      {{"seen", "Via shelf"},
                       {"openLead", "Open"},
                       {"openName", "Shelf"},
                       {"openTail", "!"},
                       {"openHref", "/shelf"}}}};
    control(daemon, "/_standin/script", {{"acquire", {{"shelf", scripted}}}});
    EXPECT_EQ(exec(daemon, "/dev/web/.actions/acquire-from", {{"from", "shelf"}}).body["data"],
              scripted);
    // Neither argument is "from", so there is nothing to look up.
    EXPECT_EQ(exec(daemon, "/dev/web/.actions/acquire-from", {{"a", "x"}, {"b", "y"}}).body["code"],
              "HOX_BAD_REQUEST");
}

// Members are destroyed in reverse order, so the daemon goes before the fixture directory it was
// started on. The daemon is held by pointer because it may start only after SetUp has written the
// files.
class PhotoViews : public ::testing::Test {
protected:
    test_support::TempDir fixtures;
    std::unique_ptr<test_support::DevDaemon> daemon;
    void SetUp() override {
        Json items = Json::array();
        // Gives p1 to p5 with the years 2021 to 2025. The day is pasted after a literal 0, so the
        // dates are well formed only up to nine items.
        for (int i = 1; i <= 5; ++i)
            items.push_back({{"id", "p" + std::to_string(i)},
                             {"fileName", "p" + std::to_string(i) + ".jpg"},
                             {"year", 2020 + i},
                             {"capturedAt", "2021-05-0" + std::to_string(i) + "T10:00:00Z"}});
        // A fixture's path is views, then the space, then the view's name with .json.
        put(fixtures.path() / "views/trip/photos.json", dump_json(items));
        put(fixtures.path() / "views/default/overview.json",
            R"({"entries":[{"id":"overview","totalPhotos":5,"countriesCount":2,"citiesCount":3,"airportsCount":1,"furthestFromHomeKm":900,"furthestPlaceName":"Oslo"}]})");
        daemon = std::make_unique<test_support::DevDaemon>(
            std::vector<std::string>{"--fixtures", fixtures.path().string()});
    }
};

TEST_F(PhotoViews, QueryViewPagesTheFixture) {
    // The cursor is the index of the next item, written as a string: after two entries it is "2".
    auto first = exec(
        *daemon, "/spaces/.actions/query-view",
        {{"view", "photos"}, {"path", "/spaces/trip/views"}, {"spaceId", "trip"}, {"limit", 2}});
    ASSERT_EQ(first.body["ok"], true) << first.raw;
    EXPECT_EQ(first.body["data"]["entries"].size(), 2u);
    EXPECT_EQ(first.body["data"]["total"], 5);
    EXPECT_EQ(first.body["data"]["nextCursor"], "2");
    // Index 4 is the fifth and last item, so the page is one entry short of its limit and no
    // nextCursor follows.
    auto last = exec(*daemon, "/spaces/.actions/query-view",
                     {{"view", "photos"}, {"spaceId", "trip"}, {"limit", 2}, {"cursor", "4"}});
    EXPECT_EQ(last.body["data"]["entries"][0]["id"], "p5");
    EXPECT_FALSE(last.body["data"].contains("nextCursor"));

    // A bad space id falls back to the default space.
    auto overview =
        exec(*daemon, "/spaces/.actions/query-view", {{"view", "overview"}, {"spaceId", "../etc"}});
    EXPECT_EQ(overview.body["data"]["entries"][0]["totalPhotos"], 5);
    // The space exists but has no file of this name, and a missing view is reported instead of
    // being taken from another space.
    EXPECT_EQ(
        exec(*daemon, "/spaces/.actions/query-view", {{"view", "nothing"}, {"spaceId", "trip"}})
            .body["code"],
        "HOX_NOT_FOUND");
}

TEST(PhotoViewPages, ALimitUpTo2000IsHonouredTheDefaultStays500AndAPlainListHoldsEveryItem) {
    test_support::TempDir fixtures;
    Json items = Json::array();
    // 2100 items exceed the largest page by 100, so even a full page leaves something over. The
    // ids start at p0 here.
    for (int i = 0; i < 2100; ++i) items.push_back({{"id", "p" + std::to_string(i)}});
    put(fixtures.path() / "views/big/photos.json", dump_json(items));
    test_support::DevDaemon daemon({"--fixtures", fixtures.path().string()});
    // Fills in the view and space and takes its arguments by value, so the rows of the table stay
    // untouched. It returns a value, which rules out ASSERT inside it; hence the EXPECT.
    const auto page = [&](Json args) {
        args["view"] = "photos";
        args["spaceId"] = "big";
        auto reply = exec(daemon, "/spaces/.actions/query-view", args);
        EXPECT_EQ(reply.body["ok"], true) << reply.raw.substr(0, 200);
        return reply.body["data"];
    };
    // An empty next stands for an answer without a nextCursor.
    struct Case {
        Json args;
        size_t size;
        std::string next;
    };
    // A limit of 5000 is cut to 2000 and not refused. Starting from cursor 1600, a limit of 1600
    // reaches past the end, so the page holds the remaining 500 and ends the listing.
    for (const auto& c : std::vector<Case>{{Json::object(), 500, "500"},
                                           {{{"limit", 1600}}, 1600, "1600"},
                                           {{{"limit", 2000}}, 2000, "2000"},
                                           {{{"limit", 5000}}, 2000, "2000"},
                                           {{{"limit", 1600}, {"cursor", "1600"}}, 500, ""}}) {
        const Json data = page(c.args);
        EXPECT_EQ(data["entries"].size(), c.size) << c.args.dump();
        EXPECT_EQ(data.value("nextCursor", ""), c.next) << c.args.dump();
        EXPECT_EQ(data["total"], 2100);
    }
    // A plain list of the view that names no page holds the whole library; one that does, its
    // page.
    const auto listed = [&](Json options) {
        auto reply = rpc(daemon, {{"type", "list"},
                                  {"path", "/spaces/big/views/photos"},
                                  {"options", std::move(options)}});
        EXPECT_EQ(reply.body["ok"], true) << reply.raw.substr(0, 200);
        return reply.body["data"];
    };
    // Other options, such as showHidden, do not count as asking for a page.
    const Json whole = listed({{"showHidden", false}});
    ASSERT_EQ(whole.size(), 2100u);
    EXPECT_EQ(whole[2099]["id"], "p2099");
    EXPECT_EQ(listed({{"limit", 1600}}).size(), 1600u);
    // An offset alone does count as a page: skipping 2000 of 2100 leaves 100.
    EXPECT_EQ(listed({{"offset", 2000}}).size(), 100u);
}

TEST_F(PhotoViews, PlainListOfAViewCarriesItemsInContentAndMeta) {
    auto a =
        rpc(*daemon,
            {{"type", "list"}, {"path", "/spaces/trip/views/photos"}, {"options", {{"limit", 3}}}});
    ASSERT_EQ(a.body["ok"], true) << a.raw;
    ASSERT_EQ(a.body["data"].size(), 3u);
    // The second of the three entries is p2, whose year is 2020 + 2. Its path is the view's path
    // with the id added.
    const Json& e = a.body["data"][1];
    EXPECT_EQ(e["id"], "p2");
    EXPECT_EQ(e["path"], "/spaces/trip/views/photos/p2");
    EXPECT_EQ(e["content"]["year"], 2022);
    EXPECT_EQ(e["meta"]["year"], 2022);
    // A photo is a leaf, so it must not carry a count of children.
    EXPECT_FALSE(e["meta"].contains("childrenCount"));
}

TEST(SocialShare, CreatesDropBoxesAndShareSlices) {
    test_support::DevDaemon daemon;
    const std::string action = "/spaces/family/.actions/manage-social-share";
    auto drop = exec(
        daemon, action,
        {{"scope", "family"}, {"op", "create-drop-box"}, {"title", "Classmates Reunion Drop-Box"}});
    ASSERT_EQ(drop.body["ok"], true) << drop.raw;
    std::string drop_path = drop.body["data"]["dropBoxPath"];
    EXPECT_TRUE(drop_path.starts_with("/spaces/family/drop-boxes/"));
    // Asks for the returned path separately, to show that a directory was really created there.
    EXPECT_EQ(rpc(daemon, {{"type", "stat"}, {"path", drop_path}}).body["data"]["meta"]["kind"],
              "fs:dir");

    // The test never creates a.jpg or b.jpg, so item paths are counted without the files having to
    // exist.
    auto slice = exec(daemon, action,
                      {{"scope", "family"},
                       {"op", "create-share-slice"},
                       {"title", "Chronicle · 2021"},
                       {"years", {"2021"}},
                       {"itemPaths", {"a.jpg", "b.jpg"}},
                       {"safeShareRedacted", true}});
    ASSERT_EQ(slice.body["ok"], true) << slice.raw;
    // The title is lowercased, and the run of spaces and the middle dot becomes a single dash.
    // Only the prefix is compared, so whatever follows the last dash is left open.
    EXPECT_TRUE(slice.body["data"]["sharePath"].get<std::string>().starts_with(
        "/spaces/family/shares/chronicle-2021-"));
    EXPECT_EQ(slice.body["data"]["slice"]["photoCount"], 2);

    EXPECT_EQ(
        exec(daemon, action, {{"scope", "family"}, {"op", "delete-everything"}, {"title", "x"}})
            .body["code"],
        "HOX_BAD_REQUEST");
    // The op is a known one this time, so the refusal comes from its arguments: a two-digit year
    // and an empty list of items.
    EXPECT_EQ(exec(daemon, action,
                   {{"scope", "family"},
                    {"op", "create-share-slice"},
                    {"title", "x"},
                    {"years", {"21"}},
                    {"itemPaths", Json::array()}})
                  .body["code"],
              "HOX_BAD_REQUEST");
}

}  // namespace
}  // namespace kel::testing
