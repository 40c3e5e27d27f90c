#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "exec_actions.hpp"

namespace kel {

namespace {

constexpr size_t kMaxAudioChars = 8'388'608;
constexpr const char* kSttModel = "standin-stt-1";

bool is_language_tag(const Json& v) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    return !s.empty() && s.size() <= 32 && std::ranges::all_of(s, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

size_t utf8_length(const std::string& s) {
    return size_t(std::ranges::count_if(s, [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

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
    if (le32(wav, 16) != 16 || le16(wav, 20) != 1 || le16(wav, 22) != 1 || le32(wav, 24) != 16000 ||
        le16(wav, 34) != 16)
        return std::nullopt;
    uint32_t data_size = le32(wav, 40);
    if (data_size > wav.size() - 44 || data_size % 2 != 0) return std::nullopt;
    return std::string_view(wav).substr(44, data_size);
}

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

Json ai_failure(const std::string& message, const char* code = "AI_ERROR") {
    return Json{{"ok", false}, {"code", code}, {"error", {{"message", message}, {"code", code}}}};
}

// A scripted step: the base settings under `ai.<action>`, with the next `sequence` element over
// them.
Json scripted_step(DaemonContext& daemon, const char* action, const char* scalar_key) {
    Json base = daemon.script.value({"ai", action});
    if (!base.is_object()) base = Json::object();
    if (auto next = daemon.script.next_in_sequence({"ai", action, "sequence"})) {
        if (next->is_object())
            base.merge_patch(*next);
        else
            base[scalar_key] = *next;
    }
    base.erase("sequence");
    if (auto delay = base.find("delayMs"); delay != base.end() && delay->is_number_unsigned())
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<uint64_t>(delay->get<uint64_t>(), 60'000)));
    return base;
}

std::optional<std::string> check_transcribe_args(const Json& args) {
    if (!args.is_object()) return "args must be an object";
    if (!args.contains("audio") || !args["audio"].is_string())
        return "audio must be a base64 string";
    auto n = args["audio"].get_ref<const std::string&>().size();
    if (n == 0 || n > kMaxAudioChars) return "audio must hold 1 to 8388608 characters";
    if (args.value("mimeType", Json()) != "audio/wav") return "mimeType must be \"audio/wav\"";
    if (args.contains("language") &&
        (!is_language_tag(args["language"]) || args["language"] == "auto"))
        return "language must be 1 to 32 of [A-Za-z0-9_-] and not \"auto\"";
    if (args.contains("prompt") &&
        (!args["prompt"].is_string() || utf8_length(args["prompt"].get<std::string>()) > 320))
        return "prompt must be a string of at most 320 characters";
    return std::nullopt;
}

}  // namespace

Reply run_transcribe(DaemonContext& daemon, const Json& args) {
    if (auto problem = check_transcribe_args(args))
        return Reply{400, ai_failure(*problem, "BAD_AUDIO")};
    auto wav = base64_decode(args["audio"].get_ref<const std::string&>());
    std::optional<std::string_view> samples;
    if (wav) samples = wav_samples(*wav);
    if (!samples)
        return Reply{400, ai_failure("audio must be a 16 kHz mono 16-bit PCM WAV", "BAD_AUDIO")};

    Json step = scripted_step(daemon, "transcribe", "text");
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
    std::string digest = sha256_hex(*wav);
    if (auto by_hash = step.value("bySha256", Json::object());
        by_hash.is_object() && by_hash.contains(digest) && by_hash[digest].is_string()) {
        text = by_hash[digest].get<std::string>();
    } else if (rms_of(*samples) < 0.001) {
        return Reply{422, ai_failure("No speech detected.", "NO_SPEECH")};
    } else if (step.contains("text") && step["text"].is_string()) {
        text = step["text"].get<std::string>();
    } else {
        text = "[speech " + std::to_string(samples->size() / 2 / 16) + " ms]";
    }
    // A scripted step may name the reply's language and model.
    std::string language = args.contains("language") ? args["language"].get<std::string>() : "en";
    if (step.contains("language") && step["language"].is_string())
        language = step["language"].get<std::string>();
    std::string model = kSttModel;
    if (step.contains("model") && step["model"].is_string())
        model = step["model"].get<std::string>();
    return ok_reply(Json{{"text", text},
                         {"language", language},
                         {"model", model},
                         {"provenance", {{"model", model}}}});
}

namespace {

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
    if (args.value("recordTrace", Json()) != false) return "recordTrace must be false";
    return std::nullopt;
}

Json place_choice(const Json& choice, const std::string& form) {
    if (form == "answers.value")
        return Json{{"answers", {{"utteranceAction", {{"value", choice}}}}}};
    if (form == "answers.string") return Json{{"answers", {{"utteranceAction", choice}}}};
    if (form == "decisions.value")
        return Json{{"decisions", {{"utteranceAction", {{"value", choice}}}}}};
    if (form == "top") return Json{{"utteranceAction", choice}};
    return Json{{"answers", {{"utteranceAction", {{"choice", choice}}}}}};
}

}  // namespace

Reply run_decide(DaemonContext& daemon, const Json& args) {
    if (auto problem = check_decide_args(args)) return error_reply(bad_request(*problem));
    Json step = scripted_step(daemon, "decide", "choice");
    if (step.value("drop", false) == true)
        return Reply{.status = 200, .body = Json(), .drop = true};
    if (step.contains("error")) {
        Json error = step["error"];
        return Reply{500,
                     ai_failure(error.is_string() ? error.get<std::string>() : dump_json(error))};
    }
    Json choice = step.contains("choice") ? step["choice"] : Json("send");
    std::string form =
        step.value("form", Json()).is_string() ? step["form"].get<std::string>() : "answers.choice";
    return ok_reply(place_choice(choice, form));
}

}  // namespace kel
