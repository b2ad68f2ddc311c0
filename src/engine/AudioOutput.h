#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/AudioFormat.h"

namespace quenlo {

// What an output pulls audio from; implemented by the engine.
class AudioRenderSource {
public:
    virtual ~AudioRenderSource() = default;

    // Audio thread: fills `frameCount` interleaved float frames of the started format into
    // `destination`. `outputFrame` is where the first of them will sit on the output's timeline (frames
    // since start(); it steps back when unheard audio is replaced) and `framesHeard` is how much of
    // that timeline has been heard. Returns how many of the frames, from the first, carry audio: the
    // rest is silence. Never blocks, allocates, locks or touches a file.
    virtual int64_t render(float* destination, int64_t frameCount, int64_t outputFrame,
                           int64_t framesHeard) noexcept = 0;

    // Audio thread: renders the last `frameCount` frames before the end of what was rendered, from
    // `outputFrame` on, again with the volume and equalizer as they are set now, so that a change is
    // heard without waiting for the output's buffer to play out. False when that audio is no longer
    // kept; then nothing is written.
    virtual bool rerender(float* destination, int64_t outputFrame, int64_t frameCount) noexcept = 0;

    // Audio thread: true while a render() of `frameCount` frames now would run short of audio that is
    // still being decoded. An output may hold a write back while this holds, so that new audio is not
    // queued behind silence: a device with a clock briefly, an output without one until it no longer
    // holds (holdWhileAudioPending). The source decodes at least 6,144 frames and 0.4 s ahead: an
    // output asks for no more than that at once, or it waits for audio that will not come.
    virtual bool isAudioPending(int64_t frameCount) noexcept = 0;

    // Audio thread: where the last segment that counts as heard once `framesHeard` frames are ends
    // (its completion may already be told, and what it scheduled joins that end), if one does. An
    // output keeps the audio before it when it replaces what is unheard.
    virtual std::optional<int64_t> completedUntil(int64_t framesHeard) noexcept = 0;

    // Audio thread: what is rendered next, from `outputFrame` on, follows directly the end of such a
    // segment (completedUntil), of this start() or of the one before with the same format: it joins
    // that end as one signal, unfaded and through filters that go on from their state there.
    virtual void joinsSegmentEnd(int64_t outputFrame) noexcept = 0;
};

// Why an output calls its event handler.
enum class OutputEvent {
    Lost,           // the device or sound server went away; the output plays nothing until start()
    CorkRequested,  // the desktop asks the player to pause (for example during a call)
};

// Why an output was lost (OutputEvent::Lost); the playback layer words it for a user.
enum class OutputLoss {
    None,          // not a loss: the event is CorkRequested
    ServerGone,    // the sound server stopped or closed the connection
    StreamEnded,   // the sound server ended the stream
    DeviceGone,    // the device went away (an output without a server)
    NoDeviceLeft,  // the stream was moved onto a stand-in sink: no real device is left
};

// The device side of the engine: one backend per file (PulseOutput, NullOutput).
// Frames, not bytes; one frame holds one sample per channel.
//
// States: closed -> (start) corked -> (resume) playing -> (pause) corked -> ... -> (stop) closed.
// A lost output is closed; the next start() connects again.
class AudioOutput {
public:
    // Runs on the output's own thread (never the caller's of start()); `loss` says why for Lost, and
    // is None for CorkRequested. Must not block or allocate.
    using EventHandler = std::function<void(OutputEvent event, OutputLoss loss)>;

    virtual ~AudioOutput() = default;

    // Main thread, before start().
    virtual void setEventHandler(EventHandler handler) = 0;

    // Main thread: the format every track is converted to, the default device's rate and channel
    // count, so that one stream plays them all. Connects first if needed, waiting at most a few
    // seconds; nullopt with a user-readable `error` when no device can be had.
    virtual std::optional<AudioFormat> deviceFormat(std::string* error) = 0;

    // Main thread, mandatory. Opens a stream in `format`, corked, and pulls from `source` on the
    // output's own thread once resumed. A connection and a stream of the same format are kept from
    // the last start(), so that this does not wait for a sound server; otherwise it waits at most a
    // few seconds. Returns false with a user-readable `error` (for example no sound server).
    virtual bool start(const AudioFormat& format, AudioRenderSource& source, std::string* error) = 0;

    // Main thread, mandatory. Stops pulling; returns once no render() call is in progress. The
    // connection and the stream may be kept for the next start(). Safe to call when not started.
    virtual void stop() = 0;

    // Main thread; none of these waits on the audio thread.
    // Lets the device play (uncorks), replacing what is buffered but not yet heard by fresh audio.
    virtual void resume() = 0;
    // Fades out within a few milliseconds of what is being heard, then corks, so that the device may
    // sleep. framesHeard() stands still while corked.
    virtual void pause() = 0;
    // Replaces what is buffered but not yet heard by what the source renders next, fading the old
    // audio out: a seek or a new track is heard at once, however long the buffer.
    virtual void flush() = 0;
    // Renders what is buffered but not yet heard again (AudioRenderSource::rerender), crossfading
    // into it: a change of volume or equalizer is heard at once, however long the buffer. Calls that
    // come faster than the output can use are merged.
    virtual void refresh() = 0;

    // Any thread: how long audio fades in after a start, a seek or a resume, in seconds; 0 for an
    // output nobody listens to, which then renders the file's own samples exactly.
    virtual double fadeSeconds() const = 0;

    // Any thread: how long before its last frame is heard a segment counts as played, in seconds, so
    // that what its completion schedules next can be joined to it without a gap; 0 for an output
    // nobody listens to.
    virtual double completionLeadSeconds() const = 0;
    // Main thread: the name desktop mixers show for the stream (the track's title).
    virtual void setStreamTitle(const std::string& title) = 0;

    // Any thread: frames of the output's timeline heard so far (rendered frames minus those still
    // inside the output's latency). Counts from 0 at each start().
    virtual int64_t framesHeard() const = 0;

    // Any thread: how often the device ran dry while playing since start() (an audible glitch each).
    virtual int64_t underrunCount() const = 0;

    // Any thread: the kernel's id (tid) of the thread that renders, so that the desktop can give it
    // real-time priority; 0 before the first start(), and for an output that renders on its caller's
    // thread.
    virtual long renderThreadId() const { return 0; }
};

}  // namespace quenlo
