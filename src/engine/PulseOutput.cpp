#include "engine/PulseOutput.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include <pulse/rtclock.h>

namespace quenlo {
namespace {

// A server that does not answer within this long is treated as absent, in seconds.
constexpr auto kConnectTimeout = std::chrono::seconds(3);
// How often start() looks whether the server has answered: it is on the path from a click to sound.
constexpr auto kSettlePoll = std::chrono::microseconds(250);
// The stream's target buffer, in microseconds: long enough to ride out a busy machine that keeps the
// audio thread from running for a few hundred milliseconds. Seeks, new tracks and pauses do not wait
// for it: they replace what is buffered.
constexpr pa_usec_t kTargetLatency = 300'000;
constexpr pa_usec_t kRequestSize = 20'000;
// What the history keeps of the written audio, in seconds: more than the buffer holds.
constexpr double kHistorySeconds = 0.6;
// Replaced audio starts this far beyond what the server has already handed on, in microseconds: the
// server may hand on a little more before the replacement reaches it.
constexpr pa_usec_t kReplaceMargin = 20'000;
// The cork follows the fade-out by this much, in microseconds, as the heard position is an estimate.
constexpr pa_usec_t kCorkAfterFade = 30'000;
// A new stream of another format starts this long after the old one has faded out, in microseconds.
constexpr pa_usec_t kSilenceAfterFade = 5'000;
// Transitions fade over this long, in seconds: short enough to feel immediate, long enough not to click.
constexpr double kFadeSeconds = 0.005;
// A replacement waits at most this long for the source's fresh audio, looking this often. In microseconds.
constexpr pa_usec_t kSpliceHold = 40'000;
constexpr pa_usec_t kTimerPoll = 1'000;
// Rendering the buffer again is done at most this often, in microseconds, so that a slider drag
// costs a few renders a second, not one per mouse move; a change still waits no longer than this.
constexpr pa_usec_t kRefreshInterval = 30'000;
// A segment counts as played this long before its end is heard, in seconds: enough for the player to
// load the next track and for its first audio to reach the server ahead of that end (the replace
// margin, the sink's latency, a wake-up, opening and decoding a little of the file).
constexpr double kCompletionLeadSeconds = 0.06;

void disconnect(pa_stream* stream) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_event_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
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

}  // namespace

PulseOutput::~PulseOutput() {
    if (m_loop == nullptr) return;
    pa_threaded_mainloop_lock(m_loop);
    // Quitting while playing fades out instead of stopping mid-wave: a wait of a few tens of ms.
    if (const pa_usec_t fading = fadeOutNow(); fading > 0) {
        pa_threaded_mainloop_unlock(m_loop);
        std::this_thread::sleep_for(std::chrono::microseconds(fading + kCorkAfterFade));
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
    return kFadeSeconds;
}

double PulseOutput::completionLeadSeconds() const {
    return kCompletionLeadSeconds;
}

void PulseOutput::keepUntil(int64_t outputFrame) {
    if (m_loop == nullptr) return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream != nullptr)
        m_keepUntil = std::max(m_keepUntil, m_startFrame.load(std::memory_order_relaxed) + outputFrame);
    pa_threaded_mainloop_unlock(m_loop);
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
    pa_proplist* properties = applicationProperties();
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Quenlo", properties);
    pa_proplist_free(properties);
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
    m_lossReported = false;
    pa_context_set_state_callback(m_context, &PulseOutput::onContextState, this);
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
    m_channels = format.channelCount;
    m_bytesPerFrame = sizeof(float) * static_cast<std::size_t>(std::max(1, format.channelCount));
    m_sampleRate = format.sampleRate;
    m_written = m_silenceFrom = m_keepUntil = 0;
    m_historyFrames = std::max<int64_t>(1, static_cast<int64_t>(kHistorySeconds * format.sampleRate));
    m_history.assign(static_cast<std::size_t>(m_historyFrames) * static_cast<std::size_t>(m_channels), 0.0f);
    m_fade.assign(static_cast<std::size_t>(kFadeSeconds * format.sampleRate + 1) * static_cast<std::size_t>(m_channels),
                  0.0f);
    m_rerendered.assign(m_history.size(), 0.0f);
    m_corked = true;
    m_splicePending = m_corkPending = m_refreshPending = false;
    m_heardTotal.store(0, std::memory_order_release);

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
    m_streamFormat = {};
    m_splicePending = m_corkPending = m_refreshPending = false;
}

pa_usec_t PulseOutput::fadeOutNow() {
    if (m_stream == nullptr || m_corked || pa_stream_get_state(m_stream) != PA_STREAM_READY) return 0;
    m_source = nullptr;
    splice();
    updateFramesHeard();
    const int64_t unheard = std::max<int64_t>(0, m_corkAt - m_heardTotal.load(std::memory_order_relaxed));
    return static_cast<pa_usec_t>(static_cast<double>(unheard) * 1e6 / m_sampleRate);
}

// So that a change of format does not cut the sound mid-wave.
pa_usec_t PulseOutput::retireStream() {
    const pa_usec_t fading = m_retireTimer != nullptr ? fadeOutNow() : 0;
    if (fading == 0) {
        closeStream();
        return 0;
    }
    releaseRetired();
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    m_retiring = std::exchange(m_stream, nullptr);
    m_streamFormat = {};
    m_splicePending = m_corkPending = m_refreshPending = false;
    pa_context_rttime_restart(m_context, m_retireTimer, pa_rtclock_now() + fading + kCorkAfterFade);
    return fading;
}

void PulseOutput::holdSilence(pa_usec_t duration) {
    writeFresh(static_cast<int64_t>(static_cast<double>(duration) * m_sampleRate / 1e6));
    m_keepUntil = m_written;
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
    m_source = nullptr;
    if (m_context != nullptr && pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        closeStream();
        closeContext();
    }
    pa_usec_t oldStreamFading = 0;
    if (m_stream != nullptr && (format != m_streamFormat || pa_stream_get_state(m_stream) != PA_STREAM_READY))
        oldStreamFading = retireStream();
    bool ready = true;
    if (m_context == nullptr) ready = connectContext(&failure);
    if (ready && m_stream == nullptr) {
        ready = openStream(format, &failure);
        // The two streams never sound together: the new one waits until the old has faded out.
        if (ready && oldStreamFading > 0) holdSilence(oldStreamFading + kSilenceAfterFade);
    }
    if (ready) {
        m_source = &source;
        m_startFrame.store(m_written, std::memory_order_release);
        m_freshFrom = m_written;
        m_underruns.store(0, std::memory_order_release);
        // A kept stream may still play the last track's tail: it fades out unless play follows.
        requestPause();
    } else {
        closeStream();
        closeContext();
    }
    pa_threaded_mainloop_unlock(m_loop);
    if (!ready && error != nullptr) *error = failure;
    return ready;
}

void PulseOutput::stop() {
    if (m_loop == nullptr) return;
    pa_threaded_mainloop_lock(m_loop);
    m_source = nullptr;
    requestPause();
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseOutput::resume() {
    if (m_loop == nullptr) return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream != nullptr && m_source != nullptr) {
        m_corkPending = false;
        if (m_corked) {
            m_corked = false;
            pa_operation* operation = pa_stream_cork(m_stream, 0, nullptr, nullptr);
            if (operation != nullptr) pa_operation_unref(operation);
        }
        // What is buffered is silence from the pause, or the audio before a seek: fresh audio replaces it.
        m_splicePending = true;
        m_spliceDeadline = 0;
        armTimer(0);
    }
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseOutput::pause() {
    if (m_loop == nullptr) return;
    pa_threaded_mainloop_lock(m_loop);
    requestPause();
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseOutput::flush() {
    if (m_loop == nullptr) return;
    pa_threaded_mainloop_lock(m_loop);
    // A corked stream is replaced when it resumes.
    if (m_stream != nullptr && !m_corked) {
        m_splicePending = true;
        m_spliceDeadline = 0;
        armTimer(0);
    }
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseOutput::refresh() {
    if (m_loop == nullptr) return;
    pa_threaded_mainloop_lock(m_loop);
    // Corked or fading out, nothing unheard is worth rendering again; a pending splice renders afresh.
    if (m_stream != nullptr && m_source != nullptr && !m_corked && !m_corkPending && !m_splicePending &&
        !m_refreshPending) {
        m_refreshPending = true;
        const pa_usec_t now = pa_rtclock_now();
        armTimer(m_nextRefreshAt > now ? m_nextRefreshAt - now : 0);
    }
    pa_threaded_mainloop_unlock(m_loop);
}

// Loop locked.
void PulseOutput::requestPause() {
    if (m_stream == nullptr || m_corked) return;
    m_splicePending = true;
    m_spliceDeadline = 0;
    m_corkPending = true;
    armTimer(0);
}

// Loop locked.
void PulseOutput::armTimer(pa_usec_t delay) {
    if (m_timer != nullptr) pa_context_rttime_restart(m_context, m_timer, pa_rtclock_now() + delay);
}

void PulseOutput::setStreamTitle(const std::string& title) {
    m_title = title;
    if (m_loop == nullptr) return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream != nullptr && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        pa_operation* operation = pa_stream_set_name(m_stream, m_title.c_str(), nullptr, nullptr);
        if (operation != nullptr) pa_operation_unref(operation);
    }
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseOutput::reportLoss(const char* cause) {
    if (m_lossReported) return;
    m_lossReported = true;
    m_source = nullptr;
    m_splicePending = m_corkPending = m_refreshPending = false;
    if (m_handler) m_handler(OutputEvent::Lost, cause);
}

void PulseOutput::onContextState(pa_context* context, void* self) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        static_cast<PulseOutput*>(self)->reportLoss("the sound server stopped or closed the connection");
}

void PulseOutput::onStreamState(pa_stream* stream, void* self) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        static_cast<PulseOutput*>(self)->reportLoss("the sound server ended the stream");
}

void PulseOutput::onStreamEvent(pa_stream*, const char* name, pa_proplist*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_CORK) == 0 && output.m_handler)
        output.m_handler(OutputEvent::CorkRequested, "");
}

// Loop thread. The server's clock says how much of the stream has left the speakers.
void PulseOutput::updateFramesHeard() {
    pa_usec_t played = 0;
    if (m_stream == nullptr || pa_stream_get_time(m_stream, &played) < 0) return;
    const auto frames = static_cast<int64_t>(static_cast<double>(played) * m_sampleRate / 1e6);
    const int64_t heard = std::min(frames, m_written);
    if (heard > m_heardTotal.load(std::memory_order_relaxed)) m_heardTotal.store(heard, std::memory_order_release);
}

int64_t PulseOutput::replaceableFrom() const {
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    if (timing == nullptr || timing->read_index_corrupt) return m_written;
    const auto frames = [this](double usec) { return static_cast<int64_t>(usec * m_sampleRate / 1e6); };
    // The read index was current at the last timing update; the server has read on since.
    int64_t handedOn = timing->read_index / static_cast<int64_t>(m_bytesPerFrame);
    if (timing->playing) handedOn += frames(static_cast<double>(pa_timeval_age(&timing->timestamp)));
    // What is heard now plus what the sink holds ahead of it is handed on too.
    const int64_t heard = m_heardTotal.load(std::memory_order_relaxed);
    handedOn = std::max(handedOn, heard + frames(static_cast<double>(timing->sink_usec)));
    return handedOn + frames(static_cast<double>(kReplaceMargin + timing->transport_usec));
}

void PulseOutput::writeFresh(int64_t frames) {
    while (frames > 0) {
        void* data = nullptr;
        std::size_t size = static_cast<std::size_t>(frames) * m_bytesPerFrame;
        if (pa_stream_begin_write(m_stream, &data, &size) < 0 || data == nullptr) return;
        const auto count = static_cast<int64_t>(std::min(size, static_cast<std::size_t>(frames) * m_bytesPerFrame) /
                                                m_bytesPerFrame);
        if (count == 0) {
            pa_stream_cancel_write(m_stream);
            return;
        }
        auto* samples = static_cast<float*>(data);
        const int64_t start = m_startFrame.load(std::memory_order_relaxed);
        int64_t audible = 0;
        if (m_source != nullptr)
            audible = m_source->render(samples, count, m_written - start,
                                       m_heardTotal.load(std::memory_order_relaxed) - start);
        else
            std::fill(samples, samples + count * m_channels, 0.0f);
        if (audible > 0) m_silenceFrom = m_written + audible;
        for (int64_t frame = 0; frame < count; ++frame) {
            const int64_t slot = (m_written + frame) % m_historyFrames;
            std::copy(samples + frame * m_channels, samples + (frame + 1) * m_channels,
                      m_history.data() + slot * m_channels);
        }
        pa_stream_write(m_stream, data, static_cast<std::size_t>(count) * m_bytesPerFrame, nullptr, 0,
                        PA_SEEK_RELATIVE);
        m_written += count;
        frames -= count;
    }
}

bool PulseOutput::trySplice() {
    const pa_usec_t now = pa_rtclock_now();
    if (m_spliceDeadline == 0) m_spliceDeadline = now + kSpliceHold;
    const int64_t unheard = m_written - m_heardTotal.load(std::memory_order_relaxed);
    if (m_source != nullptr && m_source->isAudioPending(unheard) && now < m_spliceDeadline) return false;
    splice();
    return true;
}

// Rewrites the unheard part of the stream: the old audio fades out over a few milliseconds from the
// first frame the server has not handed on, and fresh audio follows up to where the stream was written.
// The end of a finished segment is kept, and fresh audio follows it directly where only silence came next.
void PulseOutput::splice() {
    // Fresh audio is rendered with the settings of now: nothing is left to refresh.
    m_splicePending = m_refreshPending = false;
    m_spliceDeadline = 0;
    const int64_t end = m_written;
    const int64_t from = std::max({replaceableFrom(), end - m_historyFrames + 1, m_keepUntil});
    m_corkAt = std::min(from, end);
    if (from >= end) return;
    // Over silence, or where a kept track ends and the next has not yet been heard, nothing needs
    // fading; one frame is written all the same, as an empty write would not carry the seek.
    const bool nothingHeardFades = from >= m_silenceFrom || from == m_keepUntil;
    const int64_t fadeFrames =
        nothingHeardFades ? 1 : std::min<int64_t>(end - from, static_cast<int64_t>(m_fade.size()) / m_channels);
    for (int64_t frame = 0; frame < fadeFrames; ++frame) {
        const float gain = 1.0f - static_cast<float>(frame + 1) / static_cast<float>(fadeFrames + 1);
        const float* old = m_history.data() + ((from + frame) % m_historyFrames) * m_channels;
        for (int ch = 0; ch < m_channels; ++ch) m_fade[static_cast<std::size_t>(frame * m_channels + ch)] = old[ch] * gain;
    }
    pa_stream_write(m_stream, m_fade.data(), static_cast<std::size_t>(fadeFrames) * m_bytesPerFrame, nullptr,
                    from * static_cast<int64_t>(m_bytesPerFrame), PA_SEEK_ABSOLUTE);
    for (int64_t frame = 0; frame < fadeFrames; ++frame) {
        const int64_t slot = (from + frame) % m_historyFrames;
        std::copy(m_fade.data() + frame * m_channels, m_fade.data() + (frame + 1) * m_channels,
                  m_history.data() + slot * m_channels);
    }
    m_written = from + fadeFrames;
    m_silenceFrom = std::min(m_silenceFrom, m_written);
    m_corkAt = m_written;
    m_freshFrom = m_written;
    writeFresh(end - m_written);
}

void PulseOutput::refreshUnheard() {
    const pa_usec_t now = pa_rtclock_now();
    if (now < m_nextRefreshAt) {
        armTimer(m_nextRefreshAt - now);
        return;
    }
    m_refreshPending = false;
    m_nextRefreshAt = now + kRefreshInterval;
    const int64_t end = m_written;
    // The fade of a splice was not rendered by the source: it is not rendered again either.
    const int64_t from = std::max({replaceableFrom(), end - m_historyFrames + 1, m_freshFrom});
    const int64_t start = m_startFrame.load(std::memory_order_relaxed);
    float* fresh = m_rerendered.data();
    if (m_source == nullptr || from >= end || !m_source->rerender(fresh, from - start, end - from)) return;
    const int64_t fadeFrames = std::min<int64_t>(end - from, static_cast<int64_t>(m_fade.size()) / m_channels);
    for (int64_t frame = 0; frame < end - from; ++frame) {
        const int64_t slot = (from + frame) % m_historyFrames;
        float* sample = fresh + frame * m_channels;
        float* kept = m_history.data() + slot * m_channels;
        if (frame < fadeFrames) {
            const float gain = static_cast<float>(frame + 1) / static_cast<float>(fadeFrames + 1);
            for (int ch = 0; ch < m_channels; ++ch) sample[ch] = kept[ch] + gain * (sample[ch] - kept[ch]);
        }
        std::copy(sample, sample + m_channels, kept);
    }
    pa_stream_write(m_stream, fresh, static_cast<std::size_t>(end - from) * m_bytesPerFrame, nullptr,
                    from * static_cast<int64_t>(m_bytesPerFrame), PA_SEEK_ABSOLUTE);
}

void PulseOutput::corkOnceFaded() {
    updateFramesHeard();
    const auto margin = static_cast<int64_t>(static_cast<double>(kCorkAfterFade) * m_sampleRate / 1e6);
    const int64_t left = m_corkAt + margin - m_heardTotal.load(std::memory_order_relaxed);
    if (left > 0) {
        armTimer(static_cast<pa_usec_t>(static_cast<double>(left) * 1e6 / m_sampleRate) + kTimerPoll);
        return;
    }
    m_corkPending = false;
    m_corked = true;
    pa_operation* operation = pa_stream_cork(m_stream, 1, nullptr, nullptr);
    if (operation != nullptr) pa_operation_unref(operation);
}

void PulseOutput::onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (output.m_stream == nullptr) return;
    if (output.m_splicePending) {
        if (!output.trySplice()) {
            output.armTimer(kTimerPoll);
            return;
        }
        // What the server asked for while the replacement waited.
        output.writeFresh(static_cast<int64_t>(pa_stream_writable_size(output.m_stream) / output.m_bytesPerFrame));
    }
    if (output.m_refreshPending) output.refreshUnheard();
    if (output.m_corkPending) output.corkOnceFaded();
}

void PulseOutput::onWritable(pa_stream* stream, std::size_t, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    // While fresh audio is awaited for a replacement, what is buffered keeps the device fed.
    if (output.m_splicePending && !output.trySplice()) return;
    // All that the server has asked for, also what a held-back request left unwritten: the server
    // does not ask for it again.
    output.writeFresh(static_cast<int64_t>(pa_stream_writable_size(stream) / output.m_bytesPerFrame));
    output.updateFramesHeard();
}

void PulseOutput::onUnderflow(pa_stream*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (!output.m_corked && !output.m_corkPending) output.m_underruns.fetch_add(1, std::memory_order_relaxed);
}

void PulseOutput::onTimingUpdate(pa_stream*, void* self) {
    static_cast<PulseOutput*>(self)->updateFramesHeard();
}

}  // namespace quenlo
