#pragma once

#include <atomic>
#include <cstdint>

namespace quenlo {

// The engine's incarnations: counters that each begin something afresh. A value stamped with an
// older count of one of them is stale in the way said here, and only in that way.
//
// - NodeEpoch: per stop of a player node (PlayerNode::stop, which the model calls for every load,
//   seek and stop). Held by the node (PlayerNode::State::epoch): the main thread increments it; the
//   decoder, audio and completion threads read it. Invalidates the decoded chunks in the node's ring
//   (SegmentChunk::epoch: the audio thread drops older ones), the decoder's current segment, the
//   node's clock (its low 16 bits travel with the clock), and the audio kept over a cut for a resume
//   (HeardAccount). Not changed by a pause or a play.
// - OutputRun: per start of the engine's output (AudioEngine::start; the model starts the engine
//   again for every track). The main thread increments it while nothing renders; the audio thread
//   stamps each rendered segment end with it (SegmentRendered::outputRun). Invalidates output frame
//   numbers: each run's timeline counts from 0, so a segment end of a run that has finished is not
//   compared by frame; it counts as heard (EngineCompletions' finished run).
// - CutCount: per rewrite of unheard audio (a render from before the end of what was rendered: a
//   pause, a seek's flush, a resume). The audio thread increments it, with the frame of the cut; the
//   completion thread reads both. Invalidates the segment ends rendered before the cut that lie
//   beyond it: they were not heard to their end, and complete only once their node plays again.
//   Also clears the processor's history and, unless the cut joins a segment's end, the filters.
//
// The model's generation (MusicPlayer's playback generation) is not the engine's: the model counts
// its own schedules (a load, a seek, a stop, a lost output) and drops completions stamped with an
// older one. Each new generation comes with a node stop (a new epoch) or an engine start (a new run),
// so an engine-side staleness never reaches the model as a current completion; a pause and a play
// change none of the four.
using NodeEpoch = uint64_t;
using OutputRun = uint64_t;
using CutCount = uint64_t;

// The engine-wide two of them, owned by the engine and shared by its parts.
struct EngineIncarnations {
    // Main thread increments (while nothing renders); any thread reads.
    std::atomic<OutputRun> outputRun{0};
    // Audio thread writes (cutFrame first, then cuts, released); the completion thread reads (cuts
    // acquired, then cutFrame).
    std::atomic<CutCount> cuts{0};
    std::atomic<int64_t> cutFrame{0};
};

}  // namespace quenlo
