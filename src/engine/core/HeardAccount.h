#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "engine/AudioFormat.h"
#include "engine/PlayerNodeState.h"
#include "engine/core/EngineProcessor.h"
#include "engine/core/Incarnations.h"

namespace quenlo {

// What the completion thread knows when it asks whether a segment has been heard.
struct HeardMoment {
    OutputRun outputRun = 0;    // the output's current run
    OutputRun finishedRun = 0;  // every segment rendered in this run or before counts as heard
    int64_t framesHeard = 0;    // of the current run's timeline
    CutCount cuts = 0;          // rewrites so far
    int64_t cutFrame = 0;       // where the last one began
    int64_t leadFrames = 0;     // a playing segment counts as heard this long before its end is
    bool playing = false;       // the segment's node plays
};

// The account of what is heard: where the output replaced unheard audio (the cuts), the node's audio
// kept over such a cut to be played first when the node plays (a pause's resume), the filters taken up
// again at a segment's end for what joins it, and the one rule that decides when a segment has been heard
// (isHeard, and completedUntil on the audio thread's side of the same rule).
//
// Threads:
// - main thread, while nothing renders: begin();
// - audio thread, while the output runs: everything else, and every field not marked otherwise; it
//   counts the cuts (EngineIncarnations);
// - completion thread: isHeard().
class HeardAccount {
public:
    HeardAccount(EngineProcessor& processor, EngineIncarnations& incarnations)
        : m_processor(processor), m_incarnations(incarnations) {}

    // Main thread, after the processor's begin(), while nothing renders: accounts for `node` in
    // `format`, keeping up to `keptFrames` over a cut; a playing segment counts as heard `leadFrames`
    // before its end is.
    void begin(PlayerNode::State& node, const AudioFormat& format, int64_t keptFrames, int64_t leadFrames);

    // Audio thread: unheard audio from `outputFrame` on is being replaced.
    void noteCut(int64_t outputFrame, int64_t framesHeard) noexcept;
    // Audio thread: plays what noteCut() kept, once the node plays again; returns the frames.
    int64_t replay(float* destination, int64_t frameCount, int64_t outputFrame, int64_t framesHeard) noexcept;
    // Audio thread: the node rendered `frames` frames at `outputFrame` in its epoch `epoch`.
    void noteNodeAudio(NodeEpoch epoch, int64_t outputFrame, int64_t frames) noexcept;
    // Audio thread: see AudioRenderSource::completedUntil and joinsSegmentEnd.
    std::optional<int64_t> completedUntil(int64_t framesHeard) const noexcept;
    void joinsSegmentEnd(int64_t outputFrame) noexcept;

    // Completion thread: the rule. A segment counts as heard once the output has stopped after
    // rendering it, or, in the current run, once its last frame is heard; while its node plays, within
    // the lead of that. A segment whose end was rendered past a later cut was not heard to its end: it
    // counts once its node plays again (its audio is then played again from the cut).
    static bool isHeard(const SegmentRendered& segment, const HeardMoment& now) noexcept;

private:
    // Audio thread: the filters as they were at the segment end that `outputFrame` joins; false when
    // that is no longer known.
    bool continueFiltersAtJoin(int64_t outputFrame) noexcept;
    void keepForResume(int64_t outputFrame, int64_t framesHeard) noexcept;

    EngineProcessor& m_processor;
    EngineIncarnations& m_incarnations;

    // Fixed while the output runs (set by begin()).
    PlayerNode::State* m_node = nullptr;
    int m_channels = 0;
    int64_t m_leadFrames = 0;

    // Audio thread: the node's audio in its current epoch.
    int64_t m_nodeAudioStart = 0;    // the output frame of the node's first audio in its epoch
    int64_t m_nodeAudioEnd = 0;      // the output frame just after the node's last audio
    NodeEpoch m_nodeAudioEpoch = 0;  // the node's epoch when it rendered that audio
    // Audio thread: what the node had rendered beyond a pause's cut, unheard, sized by begin().
    std::vector<float> m_resumeAudio;
    int64_t m_resumeFrames = 0;  // 0: nothing kept
    int64_t m_resumeDone = 0;
    NodeEpoch m_resumeEpoch = 0;
    bool m_resumeFadesIn = false;  // false: the kept audio starts where the node's own did, faded or joined
    // Audio thread: the filters as they were where the kept audio begins, sized by begin(), so that
    // it continues as it would have without the pause.
    EngineProcessor::Bands m_resumeBands;
    bool m_resumeBandsKept = false;
    // Audio thread: where fresh audio joins a segment's end (joinsSegmentEnd).
    int64_t m_joinFrame = std::numeric_limits<int64_t>::min();
};

}  // namespace quenlo
