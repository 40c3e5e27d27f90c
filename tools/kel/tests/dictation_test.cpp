// The transcribe and decide actions a person dictates through: the packaged recognizer, its limits,
// the per-session turns and the live decision rules.

#include <chrono>
#include <future>
#include <sstream>

#include "ai_actions.hpp"
#include "recognizer.hpp"
#include "spoken_phrase.hpp"

namespace kel::testing {
namespace {

using namespace std::chrono_literals;

// Four distinct words; the tests that speak them accept three or more, so one misheard word does
// not fail a run.
constexpr const char* kPhrase = "two three four five";

// How many of the phrase's words the text holds, each counted once.
size_t words_heard(const std::string& phrase, const std::string& text) {
    // Splits both strings on whitespace and compares whole words exactly, in any order: "two tree
    // four five" scores 3 against kPhrase. Case and punctuation are not folded.
    std::istringstream wanted(phrase), got(text);
    std::vector<std::string> heard{std::istream_iterator<std::string>(got), {}};
    size_t n = 0;
    for (std::string word; wanted >> word;)
        if (std::ranges::find(heard, word) != heard.end()) ++n;
    return n;
}

// Scales the length by 16000 samples a second, so 1.0 gives 16000 zero samples. The encoder's
// result is dereferenced unchecked, so the input has to be something it accepts.
std::string zeros_wav(double seconds) {
    std::vector<float> silence(size_t(seconds * 16000), 0.0f);
    return voice::encode_wav16k_mono(silence, 16000)->bytes;
}

struct DecideRuleRow {
    std::string text;
    std::string_view choice;
};

TEST(LiveDecisionRules, ATranscriptDecidesByItsLastWords) {
    // Trailing filler is skipped before the last words are looked at, so "send it um" still sends,
    // and text that is only filler is ignored. The match is on whole words at the end: "resend"
    // and "send it to Anna" keep waiting. When both commands occur, the later one wins.
    const std::vector<DecideRuleRow> rows = {
        {"", "ignore"},
        {"um", "ignore"},
        {"Uh, hmm...", "ignore"},
        {"嗯嗯，呃", "ignore"},
        {"book the room send", "send"},
        {"Book the room, send it.", "send"},
        {"SEND IT!", "send"},
        {"book the room send it um", "send"},
        {"wait, send it", "send"},
        {"book the room", "wait_more"},
        {"send it to Anna", "wait_more"},
        {"resend", "wait_more"},
        {"blend it", "wait_more"},
        {"send it, no wait", "wait_more"},
        {"Wait.", "wait_more"},
        {"我们走吧 send", "send"},
    };
    for (const auto& row : rows) EXPECT_EQ(decide_from_transcript(row.text), row.choice) << row.text;
}

// The steps build on each other: the turn taken first stays held while a timeout, a full queue and
// a refusal are provoked, and only then is it released.
TEST(TranscriptionTurns, OneRecognitionAtATimePerCallerWithAFewWaiting) {
    TranscriptionTurns turns;
    // An optional, so that reset() can give the turn back in the middle of the test.
    std::optional<TranscriptionTurns::Turn> first;
    {
        // The block destroys the moved-from turn before anything else is tried. Caller "a" must
        // still count as busy afterwards, so a move has to hand over the release as well.
        auto taken = turns.take("a", 0ms);
        ASSERT_TRUE(taken);
        first.emplace(std::move(*taken));
    }
    EXPECT_TRUE(turns.take("b", 0ms)) << "another caller is not held up";

    // The lower bound on the elapsed time shows that the call really waited out its 100 ms instead
    // of failing at once.
    const auto start = std::chrono::steady_clock::now();
    auto late = turns.take("a", 100ms);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "an earlier transcription of this session is still running");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

    // Each waiter needs a thread of its own, since take blocks. The turn it gets is a temporary
    // inside the lambda, so it ends there and the next waiter can go on. The futures are declared
    // after turns, and their destructors wait for the threads, so turns outlives its users even
    // when an assertion ends the test early.
    std::vector<std::future<bool>> waiters;
    for (size_t i = 0; i < TranscriptionTurns::kMaxWaiting; ++i)
        waiters.push_back(std::async(std::launch::async, [&] { return turns.take("a", 10s).has_value(); }));
    // Polls until the whole queue has formed; trying the extra caller sooner could find a free
    // place. The deadline keeps a lost waiter from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (turns.waiting("a") < TranscriptionTurns::kMaxWaiting && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(turns.waiting("a"), TranscriptionTurns::kMaxWaiting);
    auto refused = turns.take("a", 10s);
    ASSERT_FALSE(refused) << "the queue is full: refused at once";
    EXPECT_EQ(refused.error(), "too many transcriptions are waiting for this session; try again when they are done");

    // Has to come before the get() calls: with the first turn still held, the waiters would run
    // out of their 10 s and report false.
    first.reset();
    for (auto& waiter : waiters) EXPECT_TRUE(waiter.get());
    EXPECT_EQ(turns.waiting("a"), 0u);
    EXPECT_TRUE(turns.take("a", 0ms));
}

TEST(Recognizer, EnglishTagsHaveTheModelAndNoOtherLanguageHasOne) {
    // Case is ignored, and either "-" or "_" may end the language part. "eng" and "e" rule out a
    // loose prefix match, "fr_en" a match further along the tag.
    for (const char* tag : {"en", "EN", "en-US", "en_gb", "en-Latn-US"})
        EXPECT_EQ(recognizer_model_for(tag), "en-us") << tag;
    for (const char* tag : {"zh", "zh-CN", "de", "eng", "e", "", "fr_en"})
        EXPECT_EQ(recognizer_model_for(tag), std::nullopt) << tag;
}

TEST(Recognizer, HearsTheWordsOfASpokenPhrase) {
    // The recognizer takes bare samples, so the 44-byte WAV header is cut off. The size check
    // makes sure that something is left after it.
    const std::string wav = spoken_wav(kPhrase);
    ASSERT_GT(wav.size(), 44u);
    auto words = recognize_speech("en-us", std::string_view(wav).substr(44), {.program = KEL_DAEMON_BINARY});
    ASSERT_TRUE(words) << words.error();
    EXPECT_GE(words_heard(kPhrase, *words), 3u) << *words;
    EXPECT_EQ(words->find("  "), std::string::npos) << *words;

    // The temporary string lives until the end of the full expression, so the view into it stays
    // valid during the call.
    auto nothing = recognize_speech("en-us", std::string_view(zeros_wav(1.0)).substr(44), {.program = KEL_DAEMON_BINARY});
    ASSERT_TRUE(nothing) << nothing.error();
    // Silence is a success with empty text at this level; the transcribe action is what turns it
    // into a NO_SPEECH error.
    EXPECT_EQ(*nothing, "");
}

TEST(Recognizer, ARecognitionOverItsTimeOrMemoryIsStoppedWithTheReason) {
    const std::string wav = spoken_wav("the dog is running fast across the green field near the old house");
    const auto samples = std::string_view(wav).substr(44);

    const auto start = std::chrono::steady_clock::now();
    // The limit is given in milliseconds but reported in seconds, 300 ms as "0.3 s". The 5 s bound
    // below is loose on purpose of load: it only shows that the run was cut short.
    auto slow = recognize_speech("en-us", samples, {.wall = 300ms, .program = KEL_DAEMON_BINARY});
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error(), "speech recognition took longer than 0.3 s and was stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // 100u << 20 is 104857600 bytes, which the message reports as 100 MiB.
    auto large = recognize_speech("en-us", samples, {.address_space_bytes = 100u << 20, .program = KEL_DAEMON_BINARY});
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error(), "speech recognition needed more than its 100 MiB and was stopped");

    // Exit status 127 is the shell convention for a command that could not be found.
    auto missing = recognize_speech("en-us", samples, {.program = "/nonexistent/kel-linux-x64"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "speech recognition failed (exit 127)");
}

class Dictation : public ::testing::Test {
protected:
    // The token has to match the header that script() sends. The fixture is built anew for each
    // test, so a script set in one does not reach the next.
    test_support::DevDaemon daemon{{"--control-token", "ctl"}};

    // An ASSERT here returns from this helper only; the calling test runs on after a failure.
    void script(const Json& patch) {
        auto client = client_for(daemon);
        auto res = client.Post("/_standin/script", {{"x-standin-control", "ctl"}}, dump_json(patch), "application/json");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
    }
    // Waits as long as a queued recognition may take on a busy machine.
    Answer transcribe(const std::string& wav, Json extra = Json::object()) {
        // Arguments in extra are merged last, so they add to the defaults or replace them.
        Json args = {{"audio", base64_encode(wav)}, {"mimeType", "audio/wav"}};
        args.update(extra);
        auto client = client_for(daemon);
        client.set_read_timeout(std::chrono::seconds(90));
        return to_answer(client.Post("/api/hox/rpc",
                                     dump_json(Json{{"type", "exec"}, {"path", "/dev/ai/.actions/transcribe"}, {"args", args}}),
                                     "application/json"));
    }
    // Reads through a non-const body, where an absent key gives null, so an error answer shows up
    // as a failed comparison.
    Json decide(const std::string& text) {
        auto a = rpc(daemon, {{"type", "exec"}, {"path", "/dev/ai/.actions/decide"}, {"args", decide_args(text)}});
        return a.body["data"]["answers"]["utteranceAction"]["choice"];
    }
};

TEST_F(Dictation, SpeechIsTranscribedInTheAnswersUsualShape) {
    const std::string wav = spoken_wav(kPhrase);
    auto heard = transcribe(wav);
    ASSERT_EQ(heard.status, 200) << heard.raw;
    const Json& data = heard.body["data"];
    EXPECT_GE(words_heard(kPhrase, data["text"].get<std::string>()), 3u) << data;
    EXPECT_EQ(data["language"], "en");
    EXPECT_EQ(data["model"], "pocketsphinx-en-us");
    EXPECT_EQ(data["provenance"], (Json{{"model", "pocketsphinx-en-us"}}));

    // The answer repeats the requested tag as it was sent, not the name of the model that served
    // it.
    EXPECT_EQ(transcribe(wav, {{"language", "en-GB"}}).body["data"]["language"], "en-GB");

    // Set last, because the script stays in force and would hide the recognizer from the checks
    // above.
    script({{"ai", {{"transcribe", {{"text", "scripted words"}}}}}});
    EXPECT_EQ(transcribe(wav).body["data"]["text"], "scripted words") << "a script beats the recognizer";
}

struct TranscribeRuleRow {
    std::string name;
    std::string wav;
    Json extra;
    int status;
    std::string code;
    std::string message;
};

TEST_F(Dictation, RecordingsTheRecognizerCannotTakeAnswerWithTheReason) {
    const std::string speech = spoken_wav(kPhrase);
    // 60.0 s passes the length check and fails only for being silent, while 60.1 s fails for its
    // length, which pins the limit between them. The language rows use real speech, so silence
    // cannot be their reason.
    const std::vector<TranscribeRuleRow> rows = {
        {"silence", zeros_wav(1.0), Json::object(), 422, "NO_SPEECH", "No speech detected."},
        {"a minute of silence", zeros_wav(60.0), Json::object(), 422, "NO_SPEECH", "No speech detected."},
        {"over a minute", zeros_wav(60.1), Json::object(), 400, "AUDIO_TOO_LONG",
         "the recording is 60.1 s long; transcription takes at most 60 s at a time"},
        {"Chinese", speech, {{"language", "zh"}}, 422, "NO_RECOGNIZER", "no recognizer for zh"},
        {"German", speech, {{"language", "de-DE"}}, 422, "NO_RECOGNIZER", "no recognizer for de-DE"},
    };
    for (const auto& row : rows) {
        auto a = transcribe(row.wav, row.extra);
        EXPECT_EQ(a.status, row.status) << row.name;
        // The code sits at the top level of the body, the message under "error".
        EXPECT_EQ(a.body["code"], row.code) << row.name;
        EXPECT_EQ(a.body["error"]["message"], row.message) << row.name;
    }
}

TEST_F(Dictation, OneSessionsRecognitionsRunOneAtATimeAndAFewWait) {
    // Each recognition loads its model for most of a second, so all of these arrive while the
    // first still runs: one runs, four wait, the last is refused at once. On a loaded machine a
    // waiting one may give up after its patience; none runs beside another.
    const std::string wav = spoken_wav("two");
    std::vector<std::future<Answer>> calls;
    // One running, kMaxWaiting waiting and one too many make kMaxWaiting + 2 calls.
    for (size_t i = 0; i < TranscriptionTurns::kMaxWaiting + 2; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return transcribe(wav); }));
    size_t recognised = 0, refused = 0, gave_up = 0;
    std::string answers;
    for (auto& call : calls) {
        Answer a = call.get();
        answers += std::to_string(a.status) + " " + a.raw + "\n";
        // For a successful answer this is null, which equals neither of the messages compared
        // below.
        const Json message = a.body["error"]["message"];
        // NO_SPEECH counts too: the recognizer had its turn even if it did not make out the single
        // word.
        if (a.status == 200 || a.body["code"] == "NO_SPEECH") ++recognised;
        if (a.status == 429 && message == "too many transcriptions are waiting for this session; try again when they are done")
            ++refused;
        if (a.status == 429 && message == "an earlier transcription of this session is still running") ++gave_up;
    }
    EXPECT_EQ(refused, 1u) << answers;
    // Two or more means that at least one call that had to wait was served after the first.
    EXPECT_GE(recognised, 2u) << answers;
    EXPECT_EQ(recognised + gave_up, TranscriptionTurns::kMaxWaiting + 1) << answers;
}

TEST_F(Dictation, DecideFollowsTheTranscriptUnlessAScriptChooses) {
    EXPECT_EQ(decide("book the room for friday send it"), "send");
    EXPECT_EQ(decide("book the room for friday"), "wait_more");
    EXPECT_EQ(decide("book the room, wait"), "wait_more");
    EXPECT_EQ(decide("um uh"), "ignore");
    // The same "um uh" that was just ignored now sends, so the script overrides the rule.
    script({{"ai", {{"decide", {{"choice", "send"}}}}}});
    EXPECT_EQ(decide("um uh"), "send");
}

}  // namespace
}  // namespace kel::testing
