#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <string>

#include "engine/AudioOutput.h"

namespace quenlo {

// Plays through the desktop's sound server (PulseAudio, or PipeWire's PulseAudio service) on a libpulse
// threaded main loop, whose thread is the audio thread. One stream per start(), in the connected format;
// the server converts it to the device's rate and layout.
class PulseOutput final : public AudioOutput {
public:
    PulseOutput() = default;
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    bool start(const AudioFormat& format, AudioRenderSource& source, std::string* error) override;
    void stop() override;
    int64_t framesHeard() const override { return m_framesHeard.load(std::memory_order_acquire); }
    int64_t underrunCount() const override { return m_underruns.load(std::memory_order_acquire); }

private:
    // Waits, with the loop locked, until `isSettled` holds or the time is up; false on timeout.
    template <typename Predicate>
    bool waitUntil(Predicate isSettled);
    bool connectContext(std::string* error);
    bool connectStream(const AudioFormat& format, std::string* error);
    void updateFramesHeard();

    static void onWritable(pa_stream* stream, std::size_t bytes, void* self);
    static void onUnderflow(pa_stream* stream, void* self);
    static void onTimingUpdate(pa_stream* stream, void* self);
    static void onFirstWriteTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* time,
                                  void* self);
    // Audio thread: false while the stream's first write is held back for audio to arrive.
    bool firstWriteDue();

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    AudioRenderSource* m_source = nullptr;
    std::size_t m_bytesPerFrame = 0;
    double m_sampleRate = 0;
    int64_t m_framesWritten = 0;  // audio thread
    pa_time_event* m_firstWriteTimer = nullptr;
    pa_usec_t m_holdFirstWriteUntil = 0;  // audio thread; 0 until the first request
    bool m_firstWriteDone = false;        // audio thread
    std::atomic<int64_t> m_framesHeard{0};
    std::atomic<int64_t> m_underruns{0};
};

}  // namespace quenlo
