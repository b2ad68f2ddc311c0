#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <string>

#include "engine/AudioOutput.h"
#include "engine/output/OutputTimeline.h"
#include "engine/output/TimelineDevice.h"

namespace quenlo {

// Plays through the desktop's sound server (PulseAudio, or PipeWire's PulseAudio service) on a libpulse
// threaded main loop, whose thread is the audio thread. What is written where, and what is replaced,
// is the timeline's business; this is the server's side: the connection, the stream, its clock,
// writes at a frame, corks and events.
//
// The connection is made at the first start() and kept until it fails; the stream is kept across
// start()s of the same format and replaced for another. The stream is opened corked and corks again
// on pause, so an idle player keeps no device awake. It is not pinned to a device: the server may move
// it (headphones, Bluetooth), which is not a failure.
class PulseOutput final : public AudioOutput, private TimelineDevice {
public:
    PulseOutput() = default;
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    void setEventHandler(EventHandler handler) override { m_handler = std::move(handler); }
    bool start(const AudioFormat& format, AudioRenderSource& source, std::string* error) override;
    void stop() override;
    void resume() override;
    void pause() override;
    void flush() override;
    void refresh() override;
    double fadeSeconds() const override;
    double completionLeadSeconds() const override;
    void keepUntil(int64_t outputFrame) override;
    void setStreamTitle(const std::string& title) override;
    int64_t framesHeard() const override { return m_timeline.framesHeard(); }
    int64_t underrunCount() const override { return m_underruns.load(std::memory_order_acquire); }

private:
    // Main thread, loop locked. Waits for the loop thread's signal until `isSettled` holds or the
    // time is up; false on timeout.
    template <typename Predicate>
    bool waitUntil(Predicate isSettled);
    bool connectContext(std::string* error);
    bool openStream(const AudioFormat& format, std::string* error);
    void closeStream();
    // A stream being heard fades out and is let go once that is heard; another is closed at once.
    // Returns how long until the old stream is silent, in microseconds.
    uint64_t retireStream();
    void releaseRetired();
    void closeContext();
    // Main thread: runs `action` on the timeline with the loop locked, if there is a stream.
    template <typename Action>
    void withTimeline(Action action);

    // TimelineDevice, on the loop thread or with the loop locked.
    int64_t readFrame() noexcept override;
    int64_t heardFrame() noexcept override;
    int64_t writableFrames() noexcept override;
    void write(int64_t frame, const float* interleaved, int64_t count) noexcept override;
    void setCorked(bool corked) noexcept override;
    uint64_t nowMicros() noexcept override;
    void wakeAt(uint64_t micros) noexcept override;

    // Loop thread.
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onStreamEvent(pa_stream* stream, const char* name, pa_proplist* properties, void* self);
    static void onWritable(pa_stream* stream, std::size_t bytes, void* self);
    static void onUnderflow(pa_stream* stream, void* self);
    static void onTimingUpdate(pa_stream* stream, void* self);
    static void onTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* time, void* self);
    static void onRetired(pa_mainloop_api* api, pa_time_event* event, const struct timeval* time, void* self);
    void reportLoss(const char* cause);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    pa_time_event* m_timer = nullptr;
    pa_stream* m_retiring = nullptr;  // the last format's stream, fading out
    pa_time_event* m_retireTimer = nullptr;
    EventHandler m_handler;
    std::string m_title;
    AudioFormat m_streamFormat;

    // Guarded by the loop's lock.
    OutputTimeline m_timeline{*this};
    std::size_t m_bytesPerFrame = 0;
    double m_sampleRate = 0;
    int64_t m_streamEnd = 0;  // frames: the stream's own write index
    bool m_contextReady = false;
    bool m_streamReady = false;
    bool m_hasRead = false;  // the server has read from the stream
    bool m_lossReported = false;

    std::atomic<int64_t> m_underruns{0};
};

}  // namespace quenlo
