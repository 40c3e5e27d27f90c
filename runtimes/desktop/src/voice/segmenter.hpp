#pragma once

// Cuts the mono sample stream of one voice run into speech segments: fixed frames are measured
// (RMS and zero-crossing rate), speech and trailing silence are counted, and the cut rules of
// chat and input runs decide where a segment ends.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "voice/voice_settings.hpp"

namespace voice {

enum class CutReason : std::uint8_t {
    ChatPause = 0,
    InputPause = 1,
    ChunkMax = 2,
    SilentRecycle = 3,
    Stop = 4,
};

struct Segment {
    std::vector<float> samples;
    std::uint64_t duration_ms = 0;
    std::uint32_t rate = 1;
    std::uint32_t speech_ms = 0;
    CutReason reason = CutReason::Stop;
};

struct SegmenterEvent {
    enum class Kind : std::uint8_t { Segment, Dropped, MaxTotalReached };
    Kind kind = Kind::Segment;
    // Kind::Segment only.
    std::optional<voice::Segment> segment;
    // Kind::Segment and Kind::Dropped.
    CutReason reason = CutReason::Stop;
};

// Zero-crossing rate of one frame; samples within ±0.008 (and NaN) carry no sign.
float zero_crossing_rate(std::span<const float> frame);

class Segmenter {
public:
    // A rate of 0 counts as 1.
    Segmenter(const VadParams& params, bool live, std::uint32_t rate, std::size_t level_count);

    // Resamples a chunk whose non-zero rate differs from the segmenter's first.
    std::vector<SegmenterEvent> push_at_rate(std::span<const float> samples, std::uint32_t rate);
    std::vector<SegmenterEvent> push(std::span<const float> samples);
    // Ends the run: the open segment, when it holds samples, with reason 4 and no keep test.
    std::optional<Segment> stop();

    const VadParams& params() const { return params_; }
    std::uint32_t rate() const { return rate_; }
    std::size_t frame_len() const { return frame_len_; }
    // Oldest first.
    std::vector<float> levels() const;
    std::uint64_t total_samples() const { return total_samples_; }
    std::uint64_t elapsed_ms() const { return total_samples_ * 1000 / rate_; }
    std::size_t segment_len() const { return segment_.size(); }
    std::uint32_t speech_ms() const { return speech_ms_; }
    std::uint32_t silence_ms() const { return silence_ms_; }
    // The last whole frame measured was speech.
    bool last_frame_voiced() const { return last_voiced_; }
    bool live() const { return live_; }
    void set_live(bool live) { live_ = live; }
    bool finished() const { return finished_; }

private:
    enum class Decision : std::uint8_t { None, Cut, Finish };
    struct Verdict {
        Decision decision = Decision::None;
        CutReason reason = CutReason::Stop;
    };

    // Measures the full frame and gives what the cut rules decide.
    Verdict analyse_frame();
    float frame_level(float rms) const;
    Verdict decide_chat_rollover(std::uint64_t seg_ms, std::uint64_t total_ms) const;
    Verdict decide_chat_single(std::uint64_t seg_ms, std::uint64_t total_ms) const;
    Verdict decide_input(std::uint64_t seg_ms) const;
    SegmenterEvent cut(CutReason reason);
    bool keep(const std::vector<float>& samples, std::uint32_t speech, CutReason reason) const;
    std::uint32_t min_speech_ms() const;

    VadParams params_;
    std::uint32_t rate_;
    std::size_t frame_len_;
    std::vector<float> frame_;
    std::vector<float> segment_;
    std::vector<float> levels_;  // ring; `level_head_` is the oldest
    std::size_t level_head_ = 0;
    std::uint64_t total_samples_ = 0;
    std::uint32_t speech_ms_ = 0;
    std::uint32_t silence_ms_ = 0;
    bool live_;
    bool finished_ = false;
    bool last_voiced_ = false;
};

}  // namespace voice
