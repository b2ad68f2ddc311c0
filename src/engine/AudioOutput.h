#pragma once

#include <cstdint>
#include <string>

#include "engine/AudioFormat.h"

namespace quenlo {

// What an output pulls audio from; implemented by the engine.
class AudioRenderSource {
public:
    virtual ~AudioRenderSource() = default;

    // Audio thread: fills `frameCount` interleaved float frames of the started format into
    // `destination`. Never blocks, allocates, locks or touches a file.
    virtual void render(float* destination, int64_t frameCount) noexcept = 0;

    // Non-real-time outputs only (NullOutput's caller thread): blocks until a render() of
    // `frameCount` frames would be served from decoded audio, or nothing more is scheduled.
    virtual void waitUntilReady(int64_t frameCount) = 0;

    // Audio thread: whether a render() now would begin with decoded audio rather than silence. A
    // stream that has just opened may hold its first write back briefly while this is false, so that
    // the first sound is not queued behind a buffer of silence.
    virtual bool hasAudioReady() noexcept { return true; }
};

// The device side of the engine: one backend per file (PulseOutput, NullOutput).
// Frames, not bytes; one frame holds one sample per channel.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Main thread, mandatory. Opens one stream in `format` and starts pulling from `source` on the
    // output's own thread. Returns false with a user-readable `error` (for example no sound server).
    virtual bool start(const AudioFormat& format, AudioRenderSource& source, std::string* error) = 0;

    // Main thread, mandatory. Stops pulling; returns once no render() call is in progress.
    // Safe to call when not started.
    virtual void stop() = 0;

    // Any thread: frames of the current stream that have been heard so far, that is rendered frames
    // minus those still inside the output's latency. Counts from 0 at each start().
    virtual int64_t framesHeard() const = 0;

    // Any thread: how often the device ran dry since start() (an audible glitch each).
    virtual int64_t underrunCount() const = 0;
};

}  // namespace quenlo
