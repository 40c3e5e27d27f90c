/*
 * Cuts a stream of mono samples into speech segments. Samples collect in a frame and in the
 * current segment at once; each full frame is measured, updates the speech and silence counters,
 * and yields a decision to go on, cut or finish. A cut empties the segment and resets the
 * counters, then emits the audio or reports it dropped. After a finish or `stop`, further samples
 * are ignored, and `stop` hands over what is left.
 */
#include "voice/segmenter.hpp"

#include <algorithm>
#include <cmath>

#include "voice/wav.hpp"

namespace voice {

namespace {

// Samples within this distance of zero have no sign, so faint noise around zero adds no crossings.
constexpr float kDeadZone = 0.008f;
// A chat cut without enough speech is still kept when it holds this much sound.
constexpr double kKeepRms = 0.0012;
constexpr double kKeepPeak = 0.0035;
constexpr std::uint32_t kInputMinSpeechMs = 250;
constexpr std::uint32_t kInputKeepSpeechMs = 80;

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return b > UINT32_MAX - a ? UINT32_MAX : a + b;
}

// The frame must not be empty, as its size is the divisor; `push` passes full frames of at least
// one sample.
float frame_rms(std::span<const float> frame) {
    double sum = 0;
    for (float x : frame) sum += static_cast<double>(x) * x;
    return static_cast<float>(std::sqrt(sum / static_cast<double>(frame.size())));
}

}  // namespace

// Gives sign changes per step between samples, from 0 to 1. For 0.1, 0.001, -0.1, 0.1 the second
// value is skipped, leaving 2 changes over 3 steps, about 0.67.
float zero_crossing_rate(std::span<const float> frame) {
    if (frame.size() < 2) return 0;
    int last_sign = 0;
    std::size_t crossings = 0;
    for (float x : frame) {
        int sign = x > kDeadZone ? 1 : x < -kDeadZone ? -1 : 0;  // NaN compares false: no sign
        if (sign == 0) continue;
        if (last_sign != 0 && sign != last_sign) ++crossings;
        last_sign = sign;
    }
    return static_cast<float>(crossings) / static_cast<float>(frame.size() - 1);
}

// The rate and the frame length are at least 1, which avoids division by zero later and frames
// that hold nothing. At 16000 Hz, 20 ms make 320 samples.
Segmenter::Segmenter(const VadParams& params, bool live, std::uint32_t rate,
                     std::size_t level_count)
    : params_(params),
      rate_(std::max<std::uint32_t>(rate, 1)),
      frame_len_(
          std::max<std::uint64_t>(static_cast<std::uint64_t>(rate_) * params.frame_ms / 1000, 1)),
      levels_(level_count, 0.0f),
      live_(live) {
    frame_.reserve(frame_len_);
}

// Unrolls the ring from oldest to newest: `level_head_` is the next slot to be overwritten and so
// the oldest. An empty ring skips the loop and its modulo.
std::vector<float> Segmenter::levels() const {
    std::vector<float> out;
    out.reserve(levels_.size());
    for (std::size_t i = 0; i < levels_.size(); ++i)
        out.push_back(levels_[(level_head_ + i) % levels_.size()]);
    return out;
}

std::vector<SegmenterEvent> Segmenter::push_at_rate(std::span<const float> samples,
                                                    std::uint32_t rate) {
    if (samples.empty() || finished_) return {};
    // A rate of 0 means the samples are taken to be at the segmenter's own rate.
    if (rate != 0 && rate != rate_) {
        auto converted = resample_mono(samples, rate, rate_);
        return push(converted);
    }
    return push(samples);
}

std::vector<SegmenterEvent> Segmenter::push(std::span<const float> samples) {
    std::vector<SegmenterEvent> events;
    if (finished_) return events;
    for (float x : samples) {
        frame_.push_back(x);
        segment_.push_back(x);
        ++total_samples_;
        if (frame_.size() < frame_len_) continue;
        Verdict verdict = analyse_frame();
        if (verdict.decision == Decision::Cut) {
            events.push_back(cut(verdict.reason));
        } else if (verdict.decision == Decision::Finish) {
            // The rest of this input is discarded, but the segment collected so far stays in place
            // for `stop` to return.
            finished_ = true;
            events.push_back(
                {SegmenterEvent::Kind::MaxTotalReached, std::nullopt, CutReason::Stop});
            break;
        }
    }
    return events;
}

float Segmenter::frame_level(float rms) const {
    if (params_.chat) return std::min(std::pow(rms * 4.5f, 0.72f), 1.0f);
    return std::clamp(rms * 90.0f * 0.0625f, 0.0f, 1.0f);
}

Segmenter::Verdict Segmenter::analyse_frame() {
    const float zcr = zero_crossing_rate(frame_);
    const float rms = frame_rms(frame_);
    frame_.clear();
    if (!levels_.empty()) {
        levels_[level_head_] = frame_level(rms);
        level_head_ = (level_head_ + 1) % levels_.size();
    }
    bool voiced = rms >= params_.threshold && !std::isnan(zcr);  // NaN compares false
    if (params_.zcr_max && !(zcr <= *params_.zcr_max)) voiced = false;
    last_voiced_ = voiced;
    if (voiced) {
        speech_ms_ = saturating_add(speech_ms_, params_.frame_ms);
        // Silence is counted only once speech has begun, so a quiet start is not taken for a
        // pause.
        silence_ms_ = 0;
    } else if (speech_ms_ > 0) {
        silence_ms_ = saturating_add(silence_ms_, params_.frame_ms);
    }
    // Times come from sample counts: 8000 samples at 16000 Hz are 500 ms. The segment time starts
    // again after a cut, the total does not.
    const std::uint64_t seg_ms = segment_.size() * 1000ull / rate_;
    const std::uint64_t total_ms = total_samples_ * 1000 / rate_;
    if (!params_.chat) return decide_input(seg_ms);
    return params_.rollover ? decide_chat_rollover(seg_ms, total_ms)
                            : decide_chat_single(seg_ms, total_ms);
}

std::uint32_t Segmenter::min_speech_ms() const {
    if (params_.min_speech_ms) return *params_.min_speech_ms;
    return live_ ? 420 : 260;
}

Segmenter::Verdict Segmenter::decide_chat_rollover(std::uint64_t seg_ms,
                                                   std::uint64_t total_ms) const {
    const std::uint32_t pause = live_ ? params_.silence_cut_ms : params_.dictation_pause_ms;
    // A pause is tested before the total limit, so a frame that meets both still delivers its
    // segment as a cut.
    if (speech_ms_ >= min_speech_ms() && silence_ms_ >= pause)
        return {Decision::Cut, CutReason::ChatPause};
    if (params_.max_total_ms != 0 && total_ms >= params_.max_total_ms) return {Decision::Finish};
    // The reason matters later: `keep` does not let a `SilentRecycle` cut pass on its speech time.
    if (seg_ms >= params_.chunk_max_ms)
        return {Decision::Cut, speech_ms_ > 0 ? CutReason::ChunkMax : CutReason::SilentRecycle};
    if (speech_ms_ == 0 && seg_ms >= params_.silent_recycle_ms)
        return {Decision::Cut, CutReason::SilentRecycle};
    return {};
}

// Does not cut at pauses or at a maximum length. Before the first voiced frame the segment is
// recycled; after that it grows until the total limit or `stop`.
Segmenter::Verdict Segmenter::decide_chat_single(std::uint64_t seg_ms,
                                                 std::uint64_t total_ms) const {
    if (params_.max_total_ms != 0 && total_ms >= params_.max_total_ms) return {Decision::Finish};
    if (speech_ms_ == 0 && seg_ms >= params_.silent_recycle_ms)
        return {Decision::Cut, CutReason::SilentRecycle};
    return {};
}

// Pauses cut in live mode alone, while the length limit applies in both modes and regardless of
// speech. The total limit is not checked here.
Segmenter::Verdict Segmenter::decide_input(std::uint64_t seg_ms) const {
    if (speech_ms_ >= kInputMinSpeechMs && live_ && silence_ms_ >= params_.silence_cut_ms)
        return {Decision::Cut, CutReason::InputPause};
    if (seg_ms >= params_.chunk_max_ms) return {Decision::Cut, CutReason::ChunkMax};
    return {};
}

// Outside chat, 80 ms of speech are enough. In chat, enough sound by RMS or peak keeps the cut
// even if no frame was voiced, so a peak of 0.004 passes; otherwise the speech time decides.
bool Segmenter::keep(const std::vector<float>& samples, std::uint32_t speech,
                     CutReason reason) const {
    if (samples.empty()) return false;
    if (!params_.chat) return speech >= kInputKeepSpeechMs;
    double sum = 0;
    double peak = 0;
    for (float x : samples) {
        sum += static_cast<double>(x) * x;
        if (std::abs(x) > peak) peak = std::abs(x);  // NaN never becomes the peak
    }
    const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
    if (rms >= kKeepRms || peak >= kKeepPeak) return true;
    return reason != CutReason::SilentRecycle && speech >= min_speech_ms();
}

SegmenterEvent Segmenter::cut(CutReason reason) {
    std::vector<float> samples = std::move(segment_);
    segment_ = {};
    const std::uint32_t speech = speech_ms_;
    speech_ms_ = 0;
    silence_ms_ = 0;
    if (!keep(samples, speech, reason))
        return {SegmenterEvent::Kind::Dropped, std::nullopt, reason};
    Segment seg;
    // Must be computed before the samples are moved out on the next line. For example, 24000
    // samples at 16000 Hz give 1500 ms.
    seg.duration_ms = samples.size() * 1000ull / rate_;
    seg.samples = std::move(samples);
    seg.rate = rate_;
    seg.speech_ms = speech;
    seg.reason = reason;
    return {SegmenterEvent::Kind::Segment, std::move(seg), reason};
}

// Returns the remaining audio without the `keep` test, however short or quiet it is. A second call
// finds the segment empty and returns none.
std::optional<Segment> Segmenter::stop() {
    finished_ = true;
    if (segment_.empty()) return std::nullopt;
    Segment seg;
    seg.samples = std::move(segment_);
    segment_ = {};
    seg.duration_ms = seg.samples.size() * 1000ull / rate_;
    seg.rate = rate_;
    seg.speech_ms = speech_ms_;
    seg.reason = CutReason::Stop;
    return seg;
}

}  // namespace voice
