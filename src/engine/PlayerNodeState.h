#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/AudioFile.h"
#include "engine/AudioFormat.h"
#include "engine/EqualizerUnit.h"
#include "engine/FormatConverter.h"
#include "engine/PlayerNode.h"
#include "engine/SpscRing.h"
#include "engine/core/Incarnations.h"

namespace quenlo {

// A run of decoded frames in the ring, all from one segment.
struct SegmentChunk {
    NodeEpoch epoch = 0;  // when decoded; chunks of an older epoch were discarded by stop()
    uint64_t segmentId = 0;
    int32_t frames = 0;
    int32_t channels = 0;
    bool endsSegment = false;
};

// A segment whose last frame the audio thread has handed to the output.
struct SegmentRendered {
    uint64_t segmentId = 0;
    int64_t outputFrame = 0;  // the output's frame count just after that last frame
    OutputRun outputRun = 0;  // which start() of the output the count belongs to
    CutCount cuts = 0;        // how many times the output had replaced unheard audio by then
};

// Where the last few segments rendered end on the output's timeline, newest last. One thread only.
class RecentSegmentEnds {
public:
    void clear() noexcept { m_count = 0; }
    void add(int64_t outputFrame) noexcept {
        if (m_count == m_frames.size()) {
            std::copy(m_frames.begin() + 1, m_frames.end(), m_frames.begin());
            --m_count;
        }
        m_frames[m_count++] = outputFrame;
    }
    // Ends after `outputFrame` were replaced before they were heard.
    void forgetAfter(int64_t outputFrame) noexcept {
        while (m_count > 0 && m_frames[m_count - 1] > outputFrame) --m_count;
    }
    std::optional<int64_t> lastAtOrBefore(int64_t outputFrame) const noexcept {
        for (std::size_t index = m_count; index-- > 0;)
            if (m_frames[index] <= outputFrame) return m_frames[index];
        return std::nullopt;
    }

private:
    std::array<int64_t, 4> m_frames{};
    std::size_t m_count = 0;
};

// Where a render() call's frames go on the output's timeline (see AudioRenderSource::render).
struct RenderPosition {
    int64_t outputFrame = 0;
    int64_t framesHeard = 0;
    OutputRun outputRun = 0;
    CutCount cuts = 0;
    // The frame follows the last frame of a segment directly: audio starting there joins it, unfaded.
    bool joinsSegmentEnd = false;
};

// What the nodes need from the engine they are attached to. Main thread, except where noted.
class GraphHost {
public:
    // Any thread.
    virtual void wakeDecoder() = 0;
    // Any thread. Runs the handlers soon on an engine thread.
    virtual void postCompletions(std::vector<PlayerNode::CompletionHandler> handlers) = 0;
    virtual bool isRunning() const = 0;
    // The node's transport changed: the output plays, fades out and corks, or drops what it buffered.
    virtual void nodePlays(PlayerNode::State& node) = 0;
    virtual void nodePauses(PlayerNode::State& node) = 0;
    virtual void nodeStops(PlayerNode::State& node) = 0;
    // A unit's setting changed: what the output holds unheard is rendered again with it.
    virtual void settingsChanged(EqualizerUnit& unit) = 0;
    // The node or unit is going away: the engine lets go of it and stops rendering it.
    virtual void detach(PlayerNode::State& node) = 0;
    virtual void detach(EqualizerUnit& unit) = 0;

protected:
    ~GraphHost() = default;
};

enum class DecodeProgress { Decoded, RingFull, NothingToDo };

// Shared by the main thread (schedule, play, pause, stop), the decoder thread (decodeStep), the audio
// thread (render) and the completion thread (takeHandler). The mutex is never taken by the audio
// thread: it meets the decoder through the two rings and the atomics.
struct PlayerNode::State {
    State();

    // Main thread, while nothing renders the node: sizes the decode-ahead ring for `ringFormat`. Only
    // once the ring holds nothing still to be played, as after a stop(): the allocation stays off the
    // audio thread, and a ring too small for a format only shortens the decode-ahead.
    void sizeRingFor(const AudioFormat& ringFormat);

    // Decoder thread: decodes the next chunk of the current segment into the rings, converted to the
    // stream's format.
    DecodeProgress decodeStep(std::vector<float>& scratch);

    // Audio thread: fills up to `frames` frames of `channels` channels, returns how many it filled.
    // Audio that follows a play() or a stop() fades in over `rampFrames`.
    int64_t render(float* destination, int64_t frames, int channels, const RenderPosition& position) noexcept;
    // Audio thread: what the node rendered from `outputFrame` on was replaced before it was heard;
    // the clock goes back to it.
    void rewindClock(int64_t outputFrame, int64_t framesHeard) noexcept;
    // Audio thread: the engine played `frames` of the node's replaced audio again at `outputFrame`,
    // as the node itself would have: the clock counts them and the node's fade-in is under way.
    void countReplayed(int64_t outputFrame, int64_t frames, int64_t framesHeard) noexcept;
    // Consumer side (the audio thread, or an untimed output's caller acting as it): decoded frames of the
    // current epoch ready to render, dropping what stop() discarded.
    int64_t framesReady() noexcept;
    // Audio thread, after render(): true once when the decoder, which found the ring full, should be
    // woken because the ring has drained to its refill mark.
    bool takeRoomRequest() noexcept {
        if (!m_roomWanted.load(std::memory_order_acquire)) return false;
        if (samples.readable() > m_refillBelowSamples.load(std::memory_order_relaxed)) return false;
        return m_roomWanted.exchange(false, std::memory_order_acq_rel);
    }
    // True while scheduled frames are still to come from the decoder.
    bool isDecoding() const { return m_segmentsDecoding.load(std::memory_order_acquire) > 0; }

    // Completion thread: the handler of a segment not yet completed, its failure handler bound to
    // the description when reading it failed; empty once completed.
    CompletionHandler takeHandler(uint64_t segmentId);

    // A scheduled segment's handlers, and why reading it failed, if it did.
    struct Unfinished {
        CompletionHandler onCompletion;
        FailureHandler onFailure;
        std::optional<FileFailure> failure;
    };

    struct Segment {
        uint64_t id = 0;
        NodeEpoch epoch = 0;
        std::shared_ptr<const AudioFile> file;
        AudioFormat streamFormat;  // the node's connection when scheduled: what the ring carries
        int64_t startFrame = 0;
        int64_t framesLeft = 0;  // of the file
        std::unique_ptr<FrameReader> reader;
        std::unique_ptr<FormatConverter> converter;  // none where the file's format is the stream's
        bool readerOpened = false;
    };

    std::mutex mutex;
    GraphHost* host = nullptr;                  // main thread
    AudioFormat format;                         // main thread: the format of the node's connection
    std::deque<Segment> undecoded;              // guarded by mutex
    std::optional<Segment> decoding;            // guarded by mutex; the decoder's current segment
    std::map<uint64_t, Unfinished> unfinished;  // guarded by mutex
    uint64_t nextSegmentId = 1;                 // guarded by mutex
    double clockFileRate = 0;                   // main thread: the rate of the file scheduled last

    std::atomic<NodeEpoch> epoch{0};  // see Incarnations.h
    std::atomic<bool> playing{false};
    std::atomic<bool> playedSinceStop{false};
    // The heard clock as (frames << 16) | (epoch & 0xffff), so a reader never pairs a count with a
    // newer stop(). Frames played since play() began that have been heard, not merely rendered.
    std::atomic<uint64_t> clock{0};
    int64_t rampFrames = 0;         // fixed while the engine runs
    RecentSegmentEnds segmentEnds;  // audio thread; cleared by the engine while it does not render

    SpscRing<float> samples;
    SpscRing<SegmentChunk> chunks;
    SpscRing<SegmentRendered> rendered;

private:
    void discardStale(NodeEpoch currentEpoch) noexcept;
    bool holdsCurrentAudio() const;
    // Decoder thread, with mutex held: why reading the segment stopped early, if it did.
    void recordFailure(uint64_t segmentId, std::optional<FileFailure> failure);
    // Decoder thread: samples of `segmentEpoch` in the ring. Samples of an older epoch still wait for
    // the audio thread to drop them; they must not hold back the first chunk after a stop.
    std::size_t samplesAheadFor(NodeEpoch segmentEpoch) const;
    bool hasRoomFor(NodeEpoch segmentEpoch, std::size_t aheadSamples, std::size_t chunkSamples);
    // Decoder thread, with mutex held: opens the segment's reader and converter, unlocking meanwhile;
    // false when a stop() discarded the segment in between.
    bool openSegment(std::unique_lock<std::mutex>& lock);
    void pushChunk(const Segment& segment, std::span<const float> decoded, int32_t channels,
                   bool endsSegment);
    void publishClock(int64_t framesHeard) noexcept;
    void rampIn(float* destination, int64_t frames, int channels) noexcept;

    std::atomic<int> m_segmentsDecoding{0};
    std::atomic<bool> m_roomWanted{false};
    std::atomic<std::size_t> m_refillBelowSamples{0};

    // Decoder thread only: where the ring's samples of the newest epoch begin.
    NodeEpoch m_pushedEpoch = 0;
    uint64_t m_epochStartPushed = 0;

    // Audio thread only.
    SegmentChunk m_chunk;
    int64_t m_chunkFramesLeft = 0;
    bool m_hasChunk = false;
    bool m_segmentEndPending = false;
    NodeEpoch m_renderEpoch = 0;
    int64_t m_clockFrames = 0;  // rendered
    // The output frame just after the last frame the clock counted; unset before the first. Frames
    // before an output's start() count below 0, so no negative value can stand for unset.
    std::optional<int64_t> m_clockOutputEnd;
    bool m_wasPlaying = false;
    int64_t m_rampDone = 0;  // frames of the current fade-in rendered

    friend class PlayerNode;
};

}  // namespace quenlo
