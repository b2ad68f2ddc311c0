#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/AudioOutput.h"

namespace quenlo {

// Plays through the desktop's sound server (PulseAudio, or PipeWire's PulseAudio service) on a libpulse
// threaded main loop, whose thread is the audio thread.
//
// The connection is made at the first start() and kept until it fails; the stream is kept across
// start()s of the same format and replaced for another. The stream is opened corked and corks again
// on pause, so an idle player keeps no device awake. It is not pinned to a device: the server may move
// it (headphones, Bluetooth), which is not a failure.
//
// Unheard audio is replaced in place rather than dropped: what the server has not yet handed to the
// device is rewritten from a short history of what was written, faded out, followed by fresh audio.
// So the buffer can be long enough for a busy machine while a seek, a new track or a pause is heard
// within the server's own latency, without a click. A change of volume or equalizer renders the
// unheard part again from the source's history instead, crossfading into it. A segment's completion
// is reported shortly before its end is heard, and the next track is written from that end on, so
// that tracks follow each other without a gap.
class PulseOutput final : public AudioOutput {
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
    int64_t framesHeard() const override {
        return m_heardTotal.load(std::memory_order_acquire) - m_startFrame.load(std::memory_order_acquire);
    }
    int64_t underrunCount() const override { return m_underruns.load(std::memory_order_acquire); }

private:
    // Main thread, loop locked. Waits until `isSettled` holds or the time is up; false on timeout.
    template <typename Predicate>
    bool waitUntil(Predicate isSettled);
    bool connectContext(std::string* error);
    bool openStream(const AudioFormat& format, std::string* error);
    void closeStream();
    // Fades out what the stream plays now; returns how long until that is heard, in microseconds (0
    // when nothing is heard).
    pa_usec_t fadeOutNow();
    // A stream being heard fades out and is let go once that is heard; another is closed at once.
    // Returns how long until the old stream is silent, in microseconds.
    pa_usec_t retireStream();
    void releaseRetired();
    // Queues `duration` of silence ahead of all else on a new stream, not to be replaced.
    void holdSilence(pa_usec_t duration);
    void closeContext();
    void requestPause();
    void armTimer(pa_usec_t delay);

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
    void updateFramesHeard();
    // Renders `frames` from the source (silence without one) and writes them at the write index.
    void writeFresh(int64_t frames);
    // The first frame of the stream that the server has not yet handed on, with a safety margin.
    int64_t replaceableFrom() const;
    // Replaces unheard audio if the source is ready for it (or has waited long enough); false to retry.
    bool trySplice();
    void splice();
    // Renders the unheard part of the stream again, crossfading into it; waits out kRefreshInterval.
    void refreshUnheard();
    void corkOnceFaded();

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
    AudioRenderSource* m_source = nullptr;
    std::size_t m_bytesPerFrame = 0;
    int m_channels = 0;
    double m_sampleRate = 0;
    int64_t m_written = 0;          // frames: the write index on the stream's timeline
    std::vector<float> m_history;   // what was written, by frame index modulo its length
    int64_t m_historyFrames = 0;
    std::vector<float> m_fade;      // scratch for the fade, allocated with the stream
    std::vector<float> m_rerendered;  // scratch for refreshUnheard(), as long as the history
    int64_t m_freshFrom = 0;        // frames from here on came from the current source's render()
    int64_t m_silenceFrom = 0;      // from here to the write index, only silence was written
    int64_t m_keepUntil = 0;        // unheard audio before this ends a finished segment: not replaced
    bool m_corked = true;
    bool m_splicePending = false;
    pa_usec_t m_spliceDeadline = 0;  // 0: not waiting for the source yet
    bool m_corkPending = false;
    bool m_refreshPending = false;
    pa_usec_t m_nextRefreshAt = 0;
    int64_t m_corkAt = 0;            // frame after which a pending cork is heard to be silent
    bool m_lossReported = false;

    std::atomic<int64_t> m_heardTotal{0};  // frames of the stream's timeline heard
    std::atomic<int64_t> m_startFrame{0};  // the timeline's frame at the last start()
    std::atomic<int64_t> m_underruns{0};
};

}  // namespace quenlo
