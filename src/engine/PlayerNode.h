#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/AudioFile.h"

namespace quenlo {

// The node's clock: frames played since play() began, told in the frames of the file scheduled last
// and at its rate (the stream plays them converted to the device's), so that positions and seeks are
// the file's.
struct PlayerTime {
    int64_t sampleTime = 0;
    double sampleRate = 0;
};

// Plays scheduled segments of files. Main-thread API; the engine renders it on the audio thread.
class PlayerNode {
public:
    // Runs once per segment on an engine thread (never the caller's, never the audio thread).
    using CompletionHandler = std::function<void()>;
    // Runs instead of the completion when the file could no longer be read, on the same thread and
    // just as late: once the frames decoded before the failure have been heard. Gets what failed.
    using FailureHandler = std::function<void(FileFailure failure)>;

    PlayerNode();
    ~PlayerNode();
    PlayerNode(const PlayerNode&) = delete;
    PlayerNode& operator=(const PlayerNode&) = delete;

    // Queues frames [startFrame, startFrame + frameCount) of `file` after anything already scheduled;
    // nothing is heard until play(). `onCompletion` fires once the segment's last frame has been
    // heard (after the output's latency, not merely handed to it), or when stop() discards it;
    // `onFailure`, when given, in its place if reading the file fails for good.
    void scheduleSegment(std::shared_ptr<const AudioFile> file, int64_t startFrame, uint32_t frameCount,
                         CompletionHandler onCompletion, FailureHandler onFailure = {});

    // Starts or resumes the scheduled audio.
    void play();
    // Holds the schedule and the clock; play() resumes where it paused.
    void pause();
    // Discards every scheduled segment (their completions still fire) and resets the clock,
    // which counts from 0 again at the next play().
    void stop();

    bool isPlaying() const;

    // The node's clock; absent while the engine is not running or the node has not played since
    // its last stop().
    std::optional<PlayerTime> playerTime() const;

    // The node as the engine's threads use it (engine/PlayerNodeState.h: the schedule, the rings,
    // the clock), for the engine it is attached to; the type is opaque elsewhere.
    struct State;
    State& engineSide() { return *m_state; }

private:
    std::unique_ptr<State> m_state;
};

}  // namespace quenlo
