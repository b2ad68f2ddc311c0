#include "engine/output/PulseOutput.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include <pulse/rtclock.h>

namespace quenlo {
namespace {

// A server that does not answer within this long is treated as absent, in microseconds.
constexpr pa_usec_t kConnectTimeout = 3'000'000;
// The stream's target buffer, in microseconds: long enough to ride out a busy machine that keeps the
// audio thread from running for a few hundred milliseconds. Seeks, new tracks and pauses do not wait
// for it: the timeline replaces what is buffered.
constexpr pa_usec_t kTargetLatency = 300'000;
constexpr pa_usec_t kRequestSize = 20'000;
// The stream is let go this long after its fade-out is heard, in microseconds, as the heard position
// is an estimate.
constexpr pa_usec_t kReleaseAfterFade = 30'000;
// A new stream of another format starts this long after the old one has faded out, in microseconds.
constexpr pa_usec_t kSilenceAfterFade = 5'000;
// A segment counts as played this long before its end is heard, in seconds: enough for the player to
// load the next track and for its first audio to reach the server ahead of that end (the replace
// margin, the sink's latency, a wake-up, opening and decoding a little of the file).
constexpr double kCompletionLeadSeconds = 0.06;

void detachCallbacks(pa_stream* stream) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_event_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
}

void disconnect(pa_stream* stream) {
    detachCallbacks(stream);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

std::string serverError(pa_context* context, const char* what) {
    return std::string(what) + " (" + pa_strerror(pa_context_errno(context)) + ").";
}

pa_proplist* applicationProperties() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quenlo");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "quenlo");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "quenlo");
    return properties;
}

void runOperation(pa_operation* operation) {
    if (operation != nullptr) pa_operation_unref(operation);
}

// Wakes a waiter in waitUntil() at its deadline.
struct WaitDeadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
};

void onWaitDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    auto* deadline = static_cast<WaitDeadline*>(data);
    deadline->passed = true;
    pa_threaded_mainloop_signal(deadline->loop, 0);
}

}  // namespace

PulseOutput::~PulseOutput() {
    if (m_loop == nullptr) return;
    pa_threaded_mainloop_lock(m_loop);
    // Quitting while playing fades out instead of stopping mid-wave: a wait of a few tens of ms.
    if (const pa_usec_t fading = m_streamReady ? m_timeline.fadeOutNow() : 0; fading > 0) {
        pa_threaded_mainloop_unlock(m_loop);
        std::this_thread::sleep_for(std::chrono::microseconds(fading + kReleaseAfterFade));
        pa_threaded_mainloop_lock(m_loop);
    }
    closeStream();
    closeContext();
    pa_threaded_mainloop_unlock(m_loop);
    // Joins the loop's thread: no render() is in progress after this.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

double PulseOutput::fadeSeconds() const {
    return OutputTimeline::fadeSeconds();
}

double PulseOutput::completionLeadSeconds() const {
    return kCompletionLeadSeconds;
}

template <typename Action>
void PulseOutput::withTimeline(Action action) {
    if (m_loop == nullptr) return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream != nullptr) action(m_timeline);
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseOutput::keepUntil(int64_t outputFrame) {
    withTimeline([outputFrame](OutputTimeline& timeline) { timeline.keepUntil(outputFrame); });
}

template <typename Predicate>
bool PulseOutput::waitUntil(Predicate isSettled) {
    WaitDeadline deadline{m_loop};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    struct timeval at {};
    pa_timeval_add(pa_gettimeofday(&at), kConnectTimeout);
    pa_time_event* timer = api->time_new(api, &at, &onWaitDeadline, &deadline);
    while (!isSettled() && !deadline.passed) pa_threaded_mainloop_wait(m_loop);
    api->time_free(timer);
    return isSettled();
}

bool PulseOutput::connectContext(std::string* error) {
    pa_proplist* properties = applicationProperties();
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Quenlo", properties);
    pa_proplist_free(properties);
    if (m_context == nullptr) {
        *error = "No sound server could be reached.";
        return false;
    }
    m_contextReady = false;
    pa_context_set_state_callback(m_context, &PulseOutput::onContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *error = serverError(m_context, "No sound server could be reached");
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
    m_contextReady = true;
    // Made here, disarmed, so that the loop thread only ever re-arms it.
    m_timer = pa_context_rttime_new(m_context, PA_USEC_INVALID, &PulseOutput::onTimer, this);
    m_retireTimer = pa_context_rttime_new(m_context, PA_USEC_INVALID, &PulseOutput::onRetired, this);
    return true;
}

bool PulseOutput::openStream(const AudioFormat& format, std::string* error) {
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(format.sampleRate),
                                    static_cast<uint8_t>(format.channelCount)};
    pa_channel_map map;
    // FFmpeg's default layouts follow the WAVE order, which this map names.
    if (!pa_sample_spec_valid(&sampleSpec) ||
        pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_WAVEEX) == nullptr) {
        *error = "The sound server can't play this format.";
        return false;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    const char* name = m_title.empty() ? "Music" : m_title.c_str();
    m_stream = pa_stream_new_with_proplist(m_context, name, &sampleSpec, &map, properties);
    pa_proplist_free(properties);
    if (m_stream == nullptr) {
        *error = serverError(m_context, "The sound server refused the stream");
        return false;
    }
    m_streamFormat = format;
    m_bytesPerFrame = sizeof(float) * static_cast<std::size_t>(std::max(1, format.channelCount));
    m_sampleRate = format.sampleRate;
    m_streamEnd = 0;
    m_streamReady = false;
    m_hasRead = false;
    // A new stream is a new life: its loss is reported, whatever was lost before it.
    m_lossReported = false;
    m_timeline.open(format);

    pa_stream_set_state_callback(m_stream, &PulseOutput::onStreamState, this);
    pa_stream_set_event_callback(m_stream, &PulseOutput::onStreamEvent, this);
    pa_stream_set_write_callback(m_stream, &PulseOutput::onWritable, this);
    pa_stream_set_underflow_callback(m_stream, &PulseOutput::onUnderflow, this);
    pa_stream_set_latency_update_callback(m_stream, &PulseOutput::onTimingUpdate, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatency, &sampleSpec));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestSize, &sampleSpec));
    attributes.fragsize = static_cast<uint32_t>(-1);
    // No device is named and moves are allowed, so the stream follows the desktop's default device.
    // Early requests keep the sink's own buffer short (about one request), so nearly all of the target
    // buffer sits in the stream, where it can still be replaced.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_EARLY_REQUESTS |
                                       PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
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

void PulseOutput::closeStream() {
    if (m_stream == nullptr) return;
    disconnect(m_stream);
    m_stream = nullptr;
    m_streamReady = false;
    m_streamFormat = {};
    m_timeline.close();
}

// So that a change of format does not cut the sound mid-wave.
uint64_t PulseOutput::retireStream() {
    const uint64_t fading = m_retireTimer != nullptr && m_streamReady ? m_timeline.fadeOutNow() : 0;
    if (fading == 0) {
        closeStream();
        return 0;
    }
    releaseRetired();
    // What it still does is play its buffer out; the timeline moves on to the next stream.
    detachCallbacks(m_stream);
    m_retiring = std::exchange(m_stream, nullptr);
    m_streamReady = false;
    m_streamFormat = {};
    m_timeline.close();
    pa_context_rttime_restart(m_context, m_retireTimer, pa_rtclock_now() + fading + kReleaseAfterFade);
    return fading;
}

void PulseOutput::releaseRetired() {
    if (m_retiring == nullptr) return;
    disconnect(m_retiring);
    m_retiring = nullptr;
}

void PulseOutput::onRetired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<PulseOutput*>(self)->releaseRetired();
}

void PulseOutput::closeContext() {
    releaseRetired();
    for (pa_time_event** timer : {&m_timer, &m_retireTimer}) {
        if (*timer == nullptr) continue;
        pa_threaded_mainloop_get_api(m_loop)->time_free(*timer);
        *timer = nullptr;
    }
    if (m_context == nullptr) return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    m_contextReady = false;
}

bool PulseOutput::start(const AudioFormat& format, AudioRenderSource& source, std::string* error) {
    std::string failure;
    if (m_loop == nullptr) {
        m_loop = pa_threaded_mainloop_new();
        if (m_loop == nullptr || pa_threaded_mainloop_start(m_loop) < 0) {
            if (m_loop != nullptr) pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
            if (error != nullptr) *error = "The sound system could not be started.";
            return false;
        }
    }
    pa_threaded_mainloop_lock(m_loop);
    m_timeline.attach(nullptr);
    if (m_context != nullptr && pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        closeStream();
        closeContext();
    }
    uint64_t oldStreamFading = 0;
    if (m_stream != nullptr && (format != m_streamFormat || pa_stream_get_state(m_stream) != PA_STREAM_READY))
        oldStreamFading = retireStream();
    bool ready = true;
    if (m_context == nullptr) ready = connectContext(&failure);
    if (ready && m_stream == nullptr) {
        ready = openStream(format, &failure);
        // The two streams never sound together: the new one waits until the old has faded out.
        if (ready && oldStreamFading > 0) m_timeline.holdSilence(oldStreamFading + kSilenceAfterFade);
    }
    if (ready) {
        m_timeline.attach(&source);
        m_underruns.store(0, std::memory_order_release);
        // A kept stream may still play the last track's tail: it fades out unless play follows.
        m_timeline.pause();
    } else {
        closeStream();
        closeContext();
    }
    pa_threaded_mainloop_unlock(m_loop);
    if (!ready && error != nullptr) *error = failure;
    return ready;
}

void PulseOutput::stop() {
    withTimeline([](OutputTimeline& timeline) {
        timeline.attach(nullptr);
        timeline.pause();
    });
}

void PulseOutput::resume() {
    withTimeline([](OutputTimeline& timeline) { timeline.resume(); });
}

void PulseOutput::pause() {
    withTimeline([](OutputTimeline& timeline) { timeline.pause(); });
}

void PulseOutput::flush() {
    withTimeline([](OutputTimeline& timeline) { timeline.flush(); });
}

void PulseOutput::refresh() {
    withTimeline([](OutputTimeline& timeline) { timeline.refresh(); });
}

void PulseOutput::setStreamTitle(const std::string& title) {
    m_title = title;
    if (m_loop == nullptr) return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream != nullptr && m_streamReady) runOperation(pa_stream_set_name(m_stream, m_title.c_str(), nullptr, nullptr));
    pa_threaded_mainloop_unlock(m_loop);
}

// The server's read index was current at its last timing update and has moved on since; what the
// sink holds ahead of what is heard, and what is on its way to the server, is out of reach too.
int64_t PulseOutput::readFrame() noexcept {
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    // A stream that has not yet played has read nothing, timing or not: what it holds (the silence
    // asked for while it opened) can all be replaced.
    if (timing == nullptr || timing->read_index_corrupt) return m_hasRead ? -1 : 0;
    if (timing->read_index > 0) m_hasRead = true;
    const auto frames = [this](double usec) { return static_cast<int64_t>(usec * m_sampleRate / 1e6); };
    int64_t handedOn = timing->read_index / static_cast<int64_t>(m_bytesPerFrame);
    if (timing->playing) handedOn += frames(static_cast<double>(pa_timeval_age(&timing->timestamp)));
    if (const int64_t heard = heardFrame(); heard >= 0)
        handedOn = std::max(handedOn, heard + frames(static_cast<double>(timing->sink_usec)));
    return handedOn + frames(static_cast<double>(timing->transport_usec));
}

int64_t PulseOutput::heardFrame() noexcept {
    pa_usec_t played = 0;
    if (m_stream == nullptr || pa_stream_get_time(m_stream, &played) < 0) return -1;
    return static_cast<int64_t>(static_cast<double>(played) * m_sampleRate / 1e6);
}

int64_t PulseOutput::writableFrames() noexcept {
    const std::size_t bytes = pa_stream_writable_size(m_stream);
    return bytes == static_cast<std::size_t>(-1) ? 0 : static_cast<int64_t>(bytes / m_bytesPerFrame);
}

void PulseOutput::write(int64_t frame, const float* interleaved, int64_t count) noexcept {
    const bool atEnd = frame == m_streamEnd;
    pa_stream_write(m_stream, interleaved, static_cast<std::size_t>(count) * m_bytesPerFrame, nullptr,
                    atEnd ? 0 : frame * static_cast<int64_t>(m_bytesPerFrame),
                    atEnd ? PA_SEEK_RELATIVE : PA_SEEK_ABSOLUTE);
    m_streamEnd = frame + count;
}

void PulseOutput::setCorked(bool corked) noexcept {
    runOperation(pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr));
}

uint64_t PulseOutput::nowMicros() noexcept {
    return pa_rtclock_now();
}

void PulseOutput::wakeAt(uint64_t micros) noexcept {
    if (m_timer != nullptr) pa_context_rttime_restart(m_context, m_timer, micros);
}

void PulseOutput::reportLoss(const char* cause) {
    m_timeline.attach(nullptr);
    m_timeline.close();
    if (m_lossReported) return;
    m_lossReported = true;
    if (m_handler) m_handler(OutputEvent::Lost, cause);
}

void PulseOutput::onContextState(pa_context* context, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    pa_threaded_mainloop_signal(output.m_loop, 0);
    if (output.m_contextReady && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        output.reportLoss("the sound server stopped or closed the connection");
}

void PulseOutput::onStreamState(pa_stream* stream, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // Set here, not by the waiter, so that the server's first request is not missed.
    if (state == PA_STREAM_READY) output.m_streamReady = true;
    pa_threaded_mainloop_signal(output.m_loop, 0);
    if (output.m_streamReady && !PA_STREAM_IS_GOOD(state)) {
        output.m_streamReady = false;
        output.reportLoss("the sound server ended the stream");
    }
}

void PulseOutput::onStreamEvent(pa_stream*, const char* name, pa_proplist*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_CORK) == 0 && output.m_handler)
        output.m_handler(OutputEvent::CorkRequested, "");
}

void PulseOutput::onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (output.m_streamReady) output.m_timeline.onWake();
}

void PulseOutput::onWritable(pa_stream*, std::size_t, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (output.m_streamReady) output.m_timeline.onWritable();
}

void PulseOutput::onUnderflow(pa_stream*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (!output.m_timeline.isCorked() && !output.m_timeline.isFadingOut())
        output.m_underruns.fetch_add(1, std::memory_order_relaxed);
}

void PulseOutput::onTimingUpdate(pa_stream*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (output.m_streamReady) output.m_timeline.updateFramesHeard();
}

}  // namespace quenlo
