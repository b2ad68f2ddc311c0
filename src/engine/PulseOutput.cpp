#include "engine/PulseOutput.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <pulse/rtclock.h>

namespace quenlo {
namespace {

// A server that does not answer within this long is treated as absent, in seconds.
constexpr auto kConnectTimeout = std::chrono::seconds(3);
// How often start() looks whether the server has answered: it is on the path from a click to sound.
constexpr auto kSettlePoll = std::chrono::microseconds(250);
// The stream's target buffer: short enough that a change is heard promptly, long enough to ride out
// scheduling hiccups on a busy machine. In microseconds.
constexpr pa_usec_t kTargetLatency = 80'000;
constexpr pa_usec_t kRequestSize = 20'000;
// A new stream's first request fills the whole target buffer. Arriving before the track has been
// scheduled, it would queue that much silence ahead of the first frame; so it waits for audio, looking
// this often, but never longer than the hold. In microseconds.
constexpr pa_usec_t kFirstWritePoll = 1'000;
constexpr pa_usec_t kFirstWriteHold = 50'000;

std::string serverError(pa_context* context, const char* what) {
    return std::string(what) + " (" + pa_strerror(pa_context_errno(context)) + ").";
}

}  // namespace

PulseOutput::~PulseOutput() {
    stop();
}

template <typename Predicate>
bool PulseOutput::waitUntil(Predicate isSettled) {
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    while (!isSettled()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pa_threaded_mainloop_unlock(m_loop);
        std::this_thread::sleep_for(kSettlePoll);
        pa_threaded_mainloop_lock(m_loop);
    }
    return true;
}

bool PulseOutput::connectContext(std::string* error) {
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quenlo");
    if (m_context == nullptr || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *error = m_context != nullptr ? serverError(m_context, "No sound server could be reached")
                                      : "No sound server could be reached.";
        return false;
    }
    const bool settled = waitUntil([this] {
        const pa_context_state_t state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) {
        *error = "The sound server did not answer.";
        return false;
    }
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        *error = serverError(m_context, "No sound server could be reached");
        return false;
    }
    return true;
}

bool PulseOutput::connectStream(const AudioFormat& format, std::string* error) {
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(format.sampleRate),
                              static_cast<uint8_t>(format.channelCount)};
    pa_channel_map map;
    // FFmpeg's default layouts follow the WAVE order, which this map names.
    if (!pa_sample_spec_valid(&sampleSpec) ||
        pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_WAVEEX) == nullptr) {
        *error = "The sound server can't play this format.";
        return false;
    }
    m_stream = pa_stream_new(m_context, "Music", &sampleSpec, &map);
    if (m_stream == nullptr) {
        *error = serverError(m_context, "The sound server refused the stream");
        return false;
    }
    pa_stream_set_write_callback(m_stream, &PulseOutput::onWritable, this);
    pa_stream_set_underflow_callback(m_stream, &PulseOutput::onUnderflow, this);
    pa_stream_set_latency_update_callback(m_stream, &PulseOutput::onTimingUpdate, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatency, &sampleSpec));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestSize, &sampleSpec));
    attributes.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    // Made here, disarmed, so that the audio thread only ever re-arms it.
    m_firstWriteTimer =
        pa_context_rttime_new(m_context, PA_USEC_INVALID, &PulseOutput::onFirstWriteTimer, this);
    if (pa_stream_connect_playback(m_stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        *error = serverError(m_context, "The sound server refused the stream");
        return false;
    }
    const bool settled = waitUntil([this] {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        *error = settled ? serverError(m_context, "The sound server refused the stream")
                         : "The sound server did not answer.";
        return false;
    }
    return true;
}

bool PulseOutput::start(const AudioFormat& format, AudioRenderSource& source, std::string* error) {
    stop();
    std::string failure;
    m_source = &source;
    m_bytesPerFrame = sizeof(float) * static_cast<std::size_t>(std::max(1, format.channelCount));
    m_sampleRate = format.sampleRate;
    m_framesWritten = 0;
    m_holdFirstWriteUntil = 0;
    m_firstWriteDone = false;
    m_framesHeard.store(0, std::memory_order_release);
    m_underruns.store(0, std::memory_order_release);

    m_loop = pa_threaded_mainloop_new();
    if (m_loop == nullptr || pa_threaded_mainloop_start(m_loop) < 0) {
        failure = "The sound system could not be started.";
    } else {
        pa_threaded_mainloop_lock(m_loop);
        const bool connected = connectContext(&failure) && connectStream(format, &failure);
        pa_threaded_mainloop_unlock(m_loop);
        if (connected) return true;
    }
    stop();
    if (error != nullptr) *error = failure;
    return false;
}

void PulseOutput::stop() {
    if (m_loop == nullptr) return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_firstWriteTimer != nullptr) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_firstWriteTimer);
        m_firstWriteTimer = nullptr;
    }
    if (m_stream != nullptr) {
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context != nullptr) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Joins the loop's thread: no render() is in progress after this.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    m_source = nullptr;
}

// Audio thread. The server's clock says how much of the stream has left the speakers.
void PulseOutput::updateFramesHeard() {
    pa_usec_t played = 0;
    if (m_stream == nullptr || pa_stream_get_time(m_stream, &played) < 0) return;
    const auto frames = static_cast<int64_t>(static_cast<double>(played) * m_sampleRate / 1e6);
    const int64_t heard = std::min(frames, m_framesWritten);
    if (heard > m_framesHeard.load(std::memory_order_relaxed))
        m_framesHeard.store(heard, std::memory_order_release);
}

bool PulseOutput::firstWriteDue() {
    if (m_firstWriteDone || m_firstWriteTimer == nullptr) return true;
    const pa_usec_t now = pa_rtclock_now();
    if (m_holdFirstWriteUntil == 0) m_holdFirstWriteUntil = now + kFirstWriteHold;
    if (!m_source->hasAudioReady() && now < m_holdFirstWriteUntil) {
        pa_context_rttime_restart(m_context, m_firstWriteTimer, now + kFirstWritePoll);
        return false;
    }
    m_firstWriteDone = true;
    return true;
}

void PulseOutput::onFirstWriteTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (output.m_stream == nullptr) return;
    const std::size_t bytes = pa_stream_writable_size(output.m_stream);
    if (bytes != static_cast<std::size_t>(-1) && bytes > 0) onWritable(output.m_stream, bytes, self);
}

void PulseOutput::onWritable(pa_stream* stream, std::size_t bytes, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (!output.firstWriteDue()) return;
    while (bytes >= output.m_bytesPerFrame) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) break;
        const std::size_t frames = std::min(size, bytes) / output.m_bytesPerFrame;
        if (frames == 0) {
            pa_stream_cancel_write(stream);
            break;
        }
        output.m_source->render(static_cast<float*>(data), static_cast<int64_t>(frames));
        pa_stream_write(stream, data, frames * output.m_bytesPerFrame, nullptr, 0, PA_SEEK_RELATIVE);
        output.m_framesWritten += static_cast<int64_t>(frames);
        bytes -= frames * output.m_bytesPerFrame;
    }
    output.updateFramesHeard();
}

void PulseOutput::onUnderflow(pa_stream*, void* self) {
    static_cast<PulseOutput*>(self)->m_underruns.fetch_add(1, std::memory_order_relaxed);
}

void PulseOutput::onTimingUpdate(pa_stream*, void* self) {
    static_cast<PulseOutput*>(self)->updateFramesHeard();
}

}  // namespace quenlo
