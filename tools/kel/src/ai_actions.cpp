/*
 * Answers two AI actions: turning a recording into text, and deciding whether dictated text should
 * be sent, continued or ignored. Both check their arguments first, then take a scripted step that
 * can delay, drop, fail or fix the answer, and work out an answer themselves if the script gives
 * none. Transcription then uses a packaged speech recognizer, while the decision uses simple word
 * rules. TranscriptionTurns lets one recognition per caller run at a time; its lanes are shared
 * between threads under one mutex, and a Turn object gives its lane back when destroyed.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "ai_actions.hpp"
#include "exec_actions.hpp"
#include "recognizer.hpp"

namespace kel {

namespace {

// Counts base64 characters, not bytes. Four characters carry three bytes, so this admits up to
// 6,291,456 bytes, about 196 seconds at 32,000 bytes a second; the limit on duration is checked
// separately after decoding.
constexpr size_t kMaxAudioChars = 8'388'608;
constexpr const char* kSttModel = "standin-stt-1";
constexpr size_t kSamplesPerSecond = 16000;
// How long a transcription waits for the caller's earlier one before it gives up.
constexpr std::chrono::seconds kTurnPatience{30};

// "auto" passes here. The decide action accepts it, while the transcribe action rules it out
// itself.
bool is_language_tag(const Json& v) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    return !s.empty() && s.size() <= 32 && std::ranges::all_of(s, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

// Counts code points by skipping continuation bytes, which have the form 10xxxxxx. A two-byte "é"
// counts as 1. Validity of the text is not checked.
size_t utf8_length(const std::string& s) {
    return size_t(std::ranges::count_if(s, [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

// The caller must make sure that at + 3 is inside the string. Going through uint8_t first keeps a
// byte above 0x7F from being sign-extended into the higher bits.
uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// The 44-byte canonical header of 16 kHz mono 16-bit PCM; returns the sample bytes.
std::optional<std::string_view> wav_samples(const std::string& wav) {
    if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0 ||
        wav.compare(12, 4, "fmt ") != 0 || wav.compare(36, 4, "data") != 0)
        return std::nullopt;
    // In order: length of the format chunk, PCM format, one channel, sample rate, and 16 bits per
    // sample. The byte rate and block size fields are not compared.
    if (le32(wav, 16) != 16 || le16(wav, 20) != 1 || le16(wav, 22) != 1 || le32(wav, 24) != 16000 ||
        le16(wav, 34) != 16)
        return std::nullopt;
    uint32_t data_size = le32(wav, 40);
    // The size check above keeps the subtraction from wrapping. Bytes after the declared data are
    // ignored, but a declared size beyond the end, or half a sample, is refused.
    if (data_size > wav.size() - 44 || data_size % 2 != 0) return std::nullopt;
    // The view points into wav, so the string must outlive the result.
    return std::string_view(wav).substr(44, data_size);
}

// Gives the loudness on a scale from 0 to 1. A steady sample value of 32 gives 32 / 32768, about
// 0.00098, which run_transcribe takes as silence; 33 gives about 0.00101 and passes.
double rms_of(std::string_view samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        auto v = int16_t(uint16_t(uint8_t(samples[i])) | uint16_t(uint8_t(samples[i + 1])) << 8);
        double x = v / 32768.0;
        sum += x * x;
    }
    return std::sqrt(sum / double(samples.size() / 2));
}

// The code appears both at the top level and inside "error", so a client can read either place.
Json ai_failure(const std::string& message, const char* code = "AI_ERROR") {
    return Json{{"ok", false}, {"code", code}, {"error", {{"message", message}, {"code", code}}}};
}

// A scripted step: the base settings under `ai.<action>`, with the next `sequence` element over
// them.
Json scripted_step(DaemonContext& daemon, const char* action, const char* scalar_key) {
    Json base = daemon.script.value({"ai", action});
    if (!base.is_object()) base = Json::object();
    if (auto next = daemon.script.next_in_sequence({"ai", action, "sequence"})) {
        // An object is laid over the base as a merge patch, in which a null removes a member. Any
        // other value is stored under scalar_key: "hello" for transcribe becomes {"text":
        // "hello"}.
        if (next->is_object())
            base.merge_patch(*next);
        else
            base[scalar_key] = *next;
    }
    base.erase("sequence");
    // The wait blocks the calling thread, for at most 60 seconds, and comes before the caller
    // looks at the step, so scripted errors and drops are delayed as well. A negative or
    // fractional delay is ignored.
    if (auto delay = base.find("delayMs"); delay != base.end() && delay->is_number_unsigned())
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<uint64_t>(delay->get<uint64_t>(), 60'000)));
    return base;
}

std::optional<std::string> check_transcribe_args(const Json& args) {
    if (!args.is_object()) return "args must be an object";
    // Presence and type are tested before the string is taken by reference, since get_ref throws
    // on another type.
    if (!args.contains("audio") || !args["audio"].is_string())
        return "audio must be a base64 string";
    auto n = args["audio"].get_ref<const std::string&>().size();
    if (n == 0 || n > kMaxAudioChars) return "audio must hold 1 to 8388608 characters";
    // A missing member reads as null, which differs from the string, so it is refused too.
    if (args.value("mimeType", Json()) != "audio/wav") return "mimeType must be \"audio/wav\"";
    if (args.contains("language") &&
        (!is_language_tag(args["language"]) || args["language"] == "auto"))
        return "language must be 1 to 32 of [A-Za-z0-9_-] and not \"auto\"";
    if (args.contains("prompt") &&
        (!args["prompt"].is_string() || utf8_length(args["prompt"].get<std::string>()) > 320))
        return "prompt must be a string of at most 320 characters";
    return std::nullopt;
}

Json transcript_reply(const std::string& text, const std::string& language, const std::string& model) {
    return Json{{"text", text}, {"language", language}, {"model", model}, {"provenance", {{"model", model}}}};
}

Reply no_speech() { return Reply{422, ai_failure("No speech detected.", "NO_SPEECH")}; }

// The words of a recording nobody scripted, from the packaged recognizer of its language.
Reply recognize_recording(DaemonContext& daemon, const Json& args, std::string_view samples,
                          const std::string& caller) {
    const std::string language = args.contains("language") ? args["language"].get<std::string>() : "en";
    auto model = recognizer_model_for(language);
    // The model is looked up before taking a turn, so an unsupported language is refused without
    // waiting.
    if (!model) return Reply{422, ai_failure("no recognizer for " + language, "NO_RECOGNIZER")};
    // The variable must stay in scope until the function returns: its destructor frees the
    // caller's lane, and freeing it earlier would let a second recognition start beside this one.
    auto turn = daemon.transcriptions.take(caller, kTurnPatience);
    if (!turn) return Reply{429, ai_failure(turn.error(), "BUSY")};
    auto words = recognize_speech(*model, samples);
    if (!words) return Reply{500, ai_failure(words.error())};
    // The recognizer ran but found no words, which gets the same reply as a silent recording.
    if (words->empty()) return no_speech();
    return ok_reply(transcript_reply(*words, language, "pocketsphinx-" + *model));
}

}  // namespace

// The answer comes from the first source that applies: a scripted text for this exact recording,
// the silence check, a general scripted text, and last the recognizer.
Reply run_transcribe(DaemonContext& daemon, const Json& args, const std::string& caller) {
    if (auto problem = check_transcribe_args(args))
        return Reply{400, ai_failure(*problem, "BAD_AUDIO")};
    auto wav = base64_decode(args["audio"].get_ref<const std::string&>());
    // Views the bytes held by wav, which therefore has to stay unchanged until the end of the
    // function.
    std::optional<std::string_view> samples;
    if (wav) samples = wav_samples(*wav);
    if (!samples)
        return Reply{400, ai_failure("audio must be a 16 kHz mono 16-bit PCM WAV", "BAD_AUDIO")};
    // Bytes become samples, then tenths of a second, rounded down. 1,000,000 bytes are 500,000
    // samples; divided by 1600 that is 312, shown as 31.2 s. Integers avoid rounding surprises in
    // the message.
    const size_t tenths = samples->size() / 2 / (kSamplesPerSecond / 10);
    if (tenths > size_t(kMaxTranscribeAudio.count()) * 10)
        return Reply{400, ai_failure("the recording is " + std::to_string(tenths / 10) + "." +
                                         std::to_string(tenths % 10) + " s long; transcription takes at most " +
                                         std::to_string(kMaxTranscribeAudio.count()) + " s at a time",
                                     "AUDIO_TOO_LONG")};

    Json step = scripted_step(daemon, "transcribe", "text");
    // Tested before "error", so a step with both is dropped.
    if (step.value("drop", false) == true)
        return Reply{.status = 200, .body = Json(), .drop = true};
    if (step.contains("error")) {
        Json error = step["error"];
        std::string message = error.is_string() ? error.get<std::string>() : dump_json(error);
        return Reply{500, ai_failure(message)};
    }
    if (step.value("notConfigured", false) == true)
        return error_reply(not_found("action /dev/ai/.actions/transcribe not found"));

    std::string text;
    // The digest covers the decoded file including its header, not the base64 text.
    std::string digest = sha256_hex(*wav);
    if (auto by_hash = step.value("bySha256", Json::object());
        by_hash.is_object() && by_hash.contains(digest) && by_hash[digest].is_string()) {
        // Taken before the silence check, so a listed recording gets its text even if it is
        // silent.
        text = by_hash[digest].get<std::string>();
    } else if (rms_of(*samples) < 0.001) {
        // A general scripted text comes after this, so a silent recording still yields NO_SPEECH
        // when the script has one.
        return no_speech();
    } else if (step.contains("text") && step["text"].is_string()) {
        text = step["text"].get<std::string>();
    } else {
        // Returns directly, so a language or model named by the script does not affect a
        // recognized recording.
        return recognize_recording(daemon, args, *samples, caller);
    }
    // A scripted step may name the reply's language and model.
    std::string language = args.contains("language") ? args["language"].get<std::string>() : "en";
    if (step.contains("language") && step["language"].is_string())
        language = step["language"].get<std::string>();
    std::string model = kSttModel;
    if (step.contains("model") && step["model"].is_string())
        model = step["model"].get<std::string>();
    return ok_reply(transcript_reply(text, language, model));
}

namespace {

// Returns the first problem found, or nothing when the request is acceptable. The type of each
// value is tested before it is read as a string or number.
std::optional<std::string> check_decide_args(const Json& args) {
    if (!args.is_object()) return "args must be an object";
    const Json state = args.value("state", Json());
    if (!state.is_object()) return "state must be an object";
    if (state.value("modality", Json()) != "live-voice-dictation")
        return "state.modality must be \"live-voice-dictation\"";
    if (!state.value("accumulatedText", Json()).is_string() ||
        utf8_length(state["accumulatedText"].get<std::string>()) > 8000)
        return "state.accumulatedText must be a string of at most 8000 characters";
    if (state.contains("latestSegment") &&
        (!state["latestSegment"].is_string() ||
         utf8_length(state["latestSegment"].get<std::string>()) > 2000))
        return "state.latestSegment must be a string of at most 2000 characters";
    if (!is_language_tag(state.value("language", Json())))
        return "state.language must be a language tag or \"auto\"";
    // The unsigned test already refuses negative numbers and fractions, so just the upper bound is
    // left to compare.
    const Json silence = state.value("silenceMs", Json());
    if (!silence.is_number_unsigned() || silence.get<uint64_t>() > 0xFFFFFFFFu)
        return "state.silenceMs must be an unsigned 32-bit integer";
    const Json question = args.value("questions", Json()).value("utteranceAction", Json());
    if (!question.is_object() || question.value("type", Json()) != "choice" ||
        !question.value("instructions", Json()).is_string())
        return "questions.utteranceAction must be a choice with instructions";
    const Json criteria = question.value("criteria", Json());
    if (!criteria.is_object() || !criteria.contains("send") || !criteria.contains("wait_more") ||
        !criteria.contains("ignore"))
        return "questions.utteranceAction.criteria must hold send, wait_more and ignore";
    if (args.value("fallback", Json()) != "any") return "fallback must be \"any\"";
    if (args.value("domain", Json()) != "ui.voice-live-listen")
        return "domain must be \"ui.voice-live-listen\"";
    // The flag has to be present: a missing one reads as null, which is not equal to false.
    if (args.value("recordTrace", Json()) != false) return "recordTrace must be false";
    return std::nullopt;
}

// Wraps the same choice in one of several reply shapes. A form not listed here, including the
// default "answers.choice", gets the last one. The choice is passed through as JSON, so a scripted
// value need not be a string.
Json place_choice(const Json& choice, const std::string& form) {
    if (form == "answers.value")
        return Json{{"answers", {{"utteranceAction", {{"value", choice}}}}}};
    if (form == "answers.string") return Json{{"answers", {{"utteranceAction", choice}}}};
    if (form == "decisions.value")
        return Json{{"decisions", {{"utteranceAction", {{"value", choice}}}}}};
    if (form == "top") return Json{{"utteranceAction", choice}};
    return Json{{"answers", {{"utteranceAction", {{"choice", choice}}}}}};
}

// The code point at `at` of UTF-8 text, and how many bytes it takes; a stray byte counts as itself.
std::pair<char32_t, size_t> code_point_at(std::string_view s, size_t at) {
    const auto b = uint8_t(s[at]);
    // The leading bits of the first byte give the length. A continuation byte in this position
    // counts as length 1.
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is also returned as a single byte, so the loop
    // below cannot read past the end.
    if (n == 1 || at + n > s.size()) return {b, 1};
    // The mask strips the length bits from the first byte, and each further byte adds six bits. E5
    // 97 AF gives 5, 0x17 and 0x2F, which make U+55EF.
    char32_t c = b & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) c = c << 6 | (uint8_t(s[at + i]) & 0x3F);
    return {c, n};
}

// Spaces and punctuation, ASCII and the general and CJK punctuation blocks, end a word.
bool separates_words(char32_t c) {
    // The apostrophe is kept, so "don't" stays one word.
    if (c < 0x80) return !(std::isalnum(int(c)) || c == '\'');
    // The gaps between the last ranges leave full-width digits and letters inside words.
    return (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F) ||
           (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

std::vector<std::string> lower_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (size_t at = 0; at < text.size();) {
        auto [c, n] = code_point_at(text, at);
        if (separates_words(c)) {
            // The test for an empty word makes a run of separators, such as a comma and a space,
            // end one word and not add blank ones.
            if (!word.empty()) words.push_back(std::exchange(word, {}));
        } else {
            // All bytes of a character are copied together, so a multi-byte character is not split
            // between words.
            for (size_t i = 0; i < n; ++i) word += char(std::tolower(static_cast<unsigned char>(text[at + i])));
        }
        at += n;
    }
    // Text that does not end in a separator still has its last word pending here.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool is_filler(const std::string& word) {
    static constexpr std::array<std::string_view, 17> kEnglish{"um", "umm", "uh", "uhh", "uhm", "er", "erm", "err", "hm",
                                                                "hmm", "mm", "mhm", "ah", "ahh", "oh", "eh", "huh"};
    if (std::ranges::find(kEnglish, word) != kEnglish.end()) return true;
    // Chinese hesitation sounds, alone or repeated.
    static constexpr std::u32string_view kChinese = U"嗯啊呃额哦唔";
    // Every character must be a hesitation sound: "嗯嗯" is filler, but "嗯好" is not. An empty word
    // would count as filler, though lower_words produces none.
    for (size_t at = 0; at < word.size();) {
        auto [c, n] = code_point_at(word, at);
        if (kChinese.find(c) == std::u32string_view::npos) return false;
        at += n;
    }
    return true;
}

}  // namespace

// Looks at the end of the text once fillers are gone. "Um, send it." becomes "send", "it" and
// gives "send"; "send it, um" gives the same. Text with nothing but fillers, or none at all, gives
// "ignore", and other endings give "wait_more".
std::string_view decide_from_transcript(std::string_view text) {
    std::vector<std::string> words = lower_words(text);
    std::erase_if(words, is_filler);
    if (words.empty()) return "ignore";
    if (words.back() == "wait") return "wait_more";
    if (words.back() == "send" || (words.size() >= 2 && words[words.size() - 2] == "send" && words.back() == "it"))
        return "send";
    return "wait_more";
}

Reply run_decide(DaemonContext& daemon, const Json& args) {
    // Checked before the script is asked, so a refused request does not use up a step of the
    // sequence.
    if (auto problem = check_decide_args(args)) return error_reply(bad_request(*problem));
    Json step = scripted_step(daemon, "decide", "choice");
    if (step.value("drop", false) == true)
        return Reply{.status = 200, .body = Json(), .drop = true};
    if (step.contains("error")) {
        Json error = step["error"];
        return Reply{500,
                     ai_failure(error.is_string() ? error.get<std::string>() : dump_json(error))};
    }
    // A scripted choice wins; the word rules run just when the step has none.
    Json choice = step.contains("choice")
                      ? step["choice"]
                      : Json(std::string(decide_from_transcript(args["state"]["accumulatedText"].get<std::string>())));
    std::string form =
        step.value("form", Json()).is_string() ? step["form"].get<std::string>() : "answers.choice";
    return ok_reply(place_choice(choice, form));
}

// Waits for the caller's lane and returns a Turn that holds it, or an error when too many already
// wait or patience runs out. Callers do not block each other, as each has its own lane.
std::expected<TranscriptionTurns::Turn, std::string> TranscriptionTurns::take(const std::string& caller,
                                                                             std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    Lane& lane = lanes_[caller];
    if (lane.busy) {
        // Refused at once, without waiting, so the number of blocked threads per caller stays
        // bounded.
        if (lane.waiting >= kMaxWaiting)
            return std::unexpected("too many transcriptions are waiting for this session; try again when they are done");
        // Besides enforcing the limit, this count keeps release from erasing the lane while
        // someone waits on it.
        ++lane.waiting;
        // The wait gives up the mutex, so release can run. The condition is tested again on each
        // wake, because the wake may be meant for another caller or another waiter may have taken
        // the lane first.
        const bool free = changed_.wait_for(lock, patience, [&] { return !lanes_[caller].busy; });
        --lanes_[caller].waiting;
        if (!free) return std::unexpected("an earlier transcription of this session is still running");
    }
    // Set under the same lock as the test, so two threads cannot both find the lane free.
    lanes_[caller].busy = true;
    return Turn(*this, caller);
}

std::size_t TranscriptionTurns::waiting(const std::string& caller) {
    std::lock_guard lock(mutex_);
    // Uses find, because indexing would create a lane for a caller that has none.
    auto lane = lanes_.find(caller);
    return lane == lanes_.end() ? 0 : lane->second.waiting;
}

void TranscriptionTurns::release(const std::string& caller) {
    {
        std::lock_guard lock(mutex_);
        auto lane = lanes_.find(caller);
        if (lane == lanes_.end()) return;
        lane->second.busy = false;
        // Idle lanes are removed so that the map does not grow with each caller seen.
        if (lane->second.waiting == 0) lanes_.erase(lane);
    }
    // Callers share one condition variable, so waking a single thread could pick a waiter from
    // another lane and leave the right one asleep. The lock is already released, so woken threads
    // can take it.
    changed_.notify_all();
}

// A Turn without a turns_ pointer holds no lane and releases nothing. Otherwise the
// TranscriptionTurns object must still exist at this point.
TranscriptionTurns::Turn::~Turn() {
    if (turns_) turns_->release(caller_);
}

}  // namespace kel
