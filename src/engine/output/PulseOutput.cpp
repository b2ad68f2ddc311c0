#include "engine/output/PulseOutput.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <unistd.h>

#include <pulse/rtclock.h>

#include "engine/output/StandInSink.h"

namespace quenlo {
namespace {

// The stream's target buffer, in microseconds: long enough to ride out a busy machine that keeps the
// audio thread from running for a few hundred milliseconds. Seeks, new tracks and pauses do not wait
// for it: the timeline replaces what is buffered.
constexpr pa_usec_t kTargetLatency = 300'000;
constexpr pa_usec_t kRequestSize = 20'000;
// A rewrite lands at least this far beyond the server's estimated read position, in microseconds:
// below 20 ms a server at rest took the head of a fade now and then.
constexpr uint64_t kReplaceMarginFloor = 20'000;
// The stream is let go this long after its fade-out is heard, in microseconds, as the heard position
// is an estimate.
constexpr pa_usec_t kReleaseAfterFade = 30'000;

void detachCallbacks(pa_stream* stream) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_event_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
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

// Wakes a caller waiting on the loop at its deadline.
void onWaitDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace

PulseOutput::~PulseOutput() {
    if (!awaitShutdown()) return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_state != State::Closed) {
        closeStream();
        closeContext();
    }
    pa_threaded_mainloop_get_api(m_loop)->io_free(m_commandEvent);
    pa_threaded_mainloop_unlock(m_loop);
    // Joins the loop's thread: no render() is in progress after this.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

std::optional<AudioFormat> PulseOutput::deviceFormat(std::string* error) {
    if (!connect(error)) return std::nullopt;
    pa_threaded_mainloop_lock(m_loop);
    const AudioFormat format = m_deviceFormat;
    pa_threaded_mainloop_unlock(m_loop);
    return format;
}

// ---- Caller's side: the loop.

OutputLoop* PulseOutput::startLoop() {
    m_loop = pa_threaded_mainloop_new();
    if (m_loop == nullptr) return nullptr;
    // Made before the loop runs, so that no lock is needed.
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    m_commandEvent =
        api->io_new(api, commandWakeFd(), PA_IO_EVENT_INPUT, &PulseOutput::onCommandsPosted, this);
    pa_threaded_mainloop_set_name(m_loop, "quenlo-audio");
    if (m_commandEvent != nullptr && pa_threaded_mainloop_start(m_loop) >= 0) return this;
    if (m_commandEvent != nullptr) api->io_free(m_commandEvent);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    m_commandEvent = nullptr;
    return nullptr;
}

void PulseOutput::wait(uint64_t micros) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    struct timeval at {};
    pa_timeval_add(pa_gettimeofday(&at), micros);
    pa_time_event* timer = api->time_new(api, &at, &onWaitDeadline, m_loop);
    pa_threaded_mainloop_wait(m_loop);
    api->time_free(timer);
}

// ---- Loop thread: the state machine.

void PulseOutput::onCommandsPosted(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self) {
    static_cast<PulseOutput*>(self)->takeCommands();
}

void PulseOutput::showTitle() {
    runOperation(pa_stream_set_name(m_stream, m_title.c_str(), nullptr, nullptr));
}

void PulseOutput::enter(State state) {
    m_state = state;
    const bool waitsForServer = state == State::Connecting || state == State::Opening;
    if (m_deadline != nullptr)
        pa_context_rttime_restart(m_context, m_deadline,
                                  waitsForServer ? pa_rtclock_now() + kServerTimeout : PA_USEC_INVALID);
}

// Keeps what still works: a live connection, and a live stream of the same format. An open with no
// source only connects and asks for the default sink's format (deviceFormat).
void PulseOutput::beginOpen(const Command& command) {
    const bool asksFormat = command.source == nullptr;
    m_pending = {command.ticket, command.format, command.source, asksFormat};
    if (!asksFormat) m_timeline.attach(nullptr);
    if (m_context != nullptr && pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        closeStream();
        closeContext();
    }
    // The engine keeps one format while a stream lives: only a lost stream, or one left from a device
    // that had another format, is replaced, and nobody hears it any more.
    if (!asksFormat && m_stream != nullptr && (command.format != m_streamFormat || !isStreaming()))
        closeStream();
    if (m_context == nullptr)
        connectContext();
    else
        whenConnected();
}

void PulseOutput::whenConnected() {
    if (m_pending.asksFormat)
        askDefaultSink();
    else if (m_stream == nullptr)
        openStream();
    else
        finishOpen();
}

// The server's default sink, then that sink's sample spec; each answer comes on this thread.
void PulseOutput::askDefaultSink() {
    pa_operation* query = pa_context_get_server_info(m_context, &PulseOutput::onServerInfo, this);
    if (query == nullptr) {
        answer(std::exchange(m_pending, {}).ticket, false,
               serverError(m_context, "The sound server did not answer").c_str());
        return;
    }
    pa_operation_unref(query);
}

void PulseOutput::answerFormat(const pa_sample_spec& spec) {
    m_deviceFormat = {static_cast<double>(spec.rate), static_cast<int>(spec.channels)};
    answer(std::exchange(m_pending, {}).ticket, true, "");
}

void PulseOutput::connectContext() {
    pa_proplist* properties = applicationProperties();
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Quenlo", properties);
    pa_proplist_free(properties);
    if (m_context == nullptr) {
        failOpen("No sound server could be reached.");
        return;
    }
    m_deadline = pa_context_rttime_new(m_context, PA_USEC_INVALID, &PulseOutput::onDeadline, this);
    pa_context_set_state_callback(m_context, &PulseOutput::onContextState, this);
    enter(State::Connecting);
    // The failure may already have been reported through the state callback, which failed the open.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 &&
        m_state == State::Connecting)
        failOpen(serverError(m_context, "No sound server could be reached"));
}

void PulseOutput::openStream() {
    const AudioFormat& format = m_pending.format;
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(format.sampleRate),
                                    static_cast<uint8_t>(format.channelCount)};
    pa_channel_map map;
    // FFmpeg's default layouts follow the WAVE order, which this map names.
    if (!pa_sample_spec_valid(&sampleSpec) ||
        pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_WAVEEX) == nullptr) {
        failOpen("The sound server can't play this format.");
        return;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    const char* name = m_title.empty() ? "Music" : m_title.c_str();
    m_stream = pa_stream_new_with_proplist(m_context, name, &sampleSpec, &map, properties);
    pa_proplist_free(properties);
    if (m_stream == nullptr) {
        failOpen(serverError(m_context, "The sound server refused the stream"));
        return;
    }
    m_streamFormat = format;
    m_bytesPerFrame = sizeof(float) * static_cast<std::size_t>(std::max(1, format.channelCount));
    m_sampleRate = format.sampleRate;
    m_streamEnd = 0;
    m_hasRead = false;
    m_corked = true;
    // A new stream is a new life: its loss is reported, whatever was lost before it.
    m_lossReported = false;
    m_timeline.open(format);

    pa_stream_set_state_callback(m_stream, &PulseOutput::onStreamState, this);
    pa_stream_set_event_callback(m_stream, &PulseOutput::onStreamEvent, this);
    pa_stream_set_write_callback(m_stream, &PulseOutput::onWritable, this);
    pa_stream_set_underflow_callback(m_stream, &PulseOutput::onUnderflow, this);
    pa_stream_set_latency_update_callback(m_stream, &PulseOutput::onTimingUpdate, this);
    pa_stream_set_moved_callback(m_stream, &PulseOutput::onStreamMoved, this);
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
    enter(State::Opening);
    if (pa_stream_connect_playback(m_stream, nullptr, &attributes, flags, nullptr, nullptr) < 0 &&
        m_state == State::Opening)
        failOpen(serverError(m_context, "The sound server refused the stream"));
}

void PulseOutput::finishOpen() {
    enter(State::Streaming);
    m_timeline.attach(m_pending.source);
    m_underruns.store(0, std::memory_order_release);
    // A kept stream may still play the last track's tail: it fades out unless play follows.
    m_timeline.pause();
    answer(m_pending.ticket, true, "");
    m_pending = {};
    checkSink();
}

// A stream that lands on a stand-in sink (at its open, or moved there when the last device went)
// is lost, as one with no sink at all: the listener hears nothing there. The server moves it back
// when a device comes, but the player has paused by then and plays again only when asked.
void PulseOutput::checkSink() {
    if (!isStreaming()) return;
    pa_operation* query = pa_context_get_sink_info_by_index(m_context, pa_stream_get_device_index(m_stream),
                                                            &PulseOutput::onSinkInfo, this);
    if (query != nullptr) pa_operation_unref(query);
}

void PulseOutput::failOpen(const std::string& error) {
    closeStream();
    closeContext();
    enter(State::Disconnected);
    answer(m_pending.ticket, false, error.c_str());
    m_pending = {};
}

void PulseOutput::closeStream() {
    if (m_stream == nullptr) return;
    disconnect(m_stream);
    m_stream = nullptr;
    m_streamFormat = {};
    m_timeline.close();
    if (m_context != nullptr && m_state != State::Closed) enter(State::Ready);
}

// So that quitting does not cut the sound mid-wave.
void PulseOutput::retireStream() {
    const uint64_t fading = m_retireTimer != nullptr && isStreaming() ? m_timeline.fadeOutNow() : 0;
    if (fading == 0) {
        closeStream();
        return;
    }
    releaseRetired();
    // What it still does is play its fade out.
    detachCallbacks(m_stream);
    m_retiring = std::exchange(m_stream, nullptr);
    m_streamFormat = {};
    m_timeline.close();
    enter(State::Ready);
    pa_context_rttime_restart(m_context, m_retireTimer, pa_rtclock_now() + fading + kReleaseAfterFade);
}

void PulseOutput::releaseRetired() {
    if (m_retiring == nullptr) return;
    disconnect(m_retiring);
    m_retiring = nullptr;
}

void PulseOutput::closeContext() {
    releaseRetired();
    for (pa_time_event** timer : {&m_timer, &m_retireTimer, &m_deadline}) {
        if (*timer == nullptr) continue;
        pa_threaded_mainloop_get_api(m_loop)->time_free(*timer);
        *timer = nullptr;
    }
    if (m_context == nullptr) return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    if (m_state != State::Closed) m_state = State::Disconnected;
}

// Lets the stream fade out, then closes everything; the answer waits until then.
void PulseOutput::shutDown(uint64_t ticket) {
    if (m_stream != nullptr) retireStream();
    if (m_retiring != nullptr) {
        m_shutdownTicket = ticket;
        return;
    }
    closeContext();
    enter(State::Closed);
    answer(ticket, true, "");
}

void PulseOutput::reportLoss(OutputLoss loss) {
    enter(State::Lost);
    m_timeline.attach(nullptr);
    m_timeline.close();
    if (m_lossReported) return;
    m_lossReported = true;
    report(OutputEvent::Lost, loss);
}

// ---- Loop thread: libpulse's callbacks.

void PulseOutput::onContextState(pa_context* context, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    switch (output.m_state) {
        case State::Connecting:
            if (state == PA_CONTEXT_READY) {
                // Made here, disarmed, so that only this thread ever arms them.
                output.m_timer = pa_context_rttime_new(context, PA_USEC_INVALID, &PulseOutput::onTimer, self);
                output.m_retireTimer =
                    pa_context_rttime_new(context, PA_USEC_INVALID, &PulseOutput::onRetired, self);
                output.enter(State::Ready);
                output.whenConnected();
            } else if (!PA_CONTEXT_IS_GOOD(state)) {
                output.failOpen(serverError(context, "No sound server could be reached"));
            }
            break;
        case State::Opening:
            if (!PA_CONTEXT_IS_GOOD(state))
                output.failOpen(serverError(context, "The sound server refused the stream"));
            break;
        case State::Streaming:
        case State::Lost:
            if (!PA_CONTEXT_IS_GOOD(state)) output.reportLoss(OutputLoss::ServerGone);
            break;
        default:
            break;
    }
    output.applyCommands();
}

void PulseOutput::onStreamMoved(pa_stream* /*stream*/, void* self) {
    static_cast<PulseOutput*>(self)->checkSink();
}

void PulseOutput::onSinkInfo(pa_context* /*context*/, const pa_sink_info* info, int end, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    // Only the stream's current sink counts: the stream may have moved on since the question.
    if (end != 0 || info == nullptr || !output.isStreaming() ||
        pa_stream_get_device_index(output.m_stream) != info->index)
        return;
    if (!isStandInSink(info->name != nullptr ? info->name : "", info->driver != nullptr ? info->driver : ""))
        return;
    // Closed at once: what it still holds would otherwise be heard when the server moves it back.
    output.closeStream();
    output.reportLoss(OutputLoss::NoDeviceLeft);
}

void PulseOutput::onServerInfo(pa_context* context, const pa_server_info* info, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (!output.m_pending.asksFormat) return;
    pa_operation* query = info != nullptr && info->default_sink_name != nullptr
                              ? pa_context_get_sink_info_by_name(context, info->default_sink_name,
                                                                 &PulseOutput::onDefaultSinkInfo, self)
                              : nullptr;
    if (query == nullptr) {
        output.answer(std::exchange(output.m_pending, {}).ticket, false, "No sound device is available.");
        return;
    }
    pa_operation_unref(query);
}

void PulseOutput::onDefaultSinkInfo(pa_context*, const pa_sink_info* info, int end, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    // Called with the sink, then once more to end the list; or only to end it, when the sink is gone.
    if (!output.m_pending.asksFormat) return;
    if (end == 0 && info != nullptr && pa_sample_spec_valid(&info->sample_spec))
        output.answerFormat(info->sample_spec);
    else if (end != 0)
        output.answer(std::exchange(output.m_pending, {}).ticket, false, "No sound device is available.");
}

void PulseOutput::onStreamState(pa_stream* stream, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (output.m_state == State::Opening) {
        if (state == PA_STREAM_READY)
            output.finishOpen();
        else if (!PA_STREAM_IS_GOOD(state))
            output.failOpen(serverError(output.m_context, "The sound server refused the stream"));
        output.applyCommands();
    } else if (output.isStreaming() && !PA_STREAM_IS_GOOD(state)) {
        output.reportLoss(OutputLoss::StreamEnded);
    }
}

void PulseOutput::onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (output.m_state != State::Connecting && output.m_state != State::Opening) return;
    output.failOpen("The sound server did not answer.");
    output.applyCommands();
}

void PulseOutput::onRetired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    output.releaseRetired();
    if (output.m_shutdownTicket != 0) output.shutDown(std::exchange(output.m_shutdownTicket, 0));
}

void PulseOutput::onStreamEvent(pa_stream*, const char* name, pa_proplist*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_CORK) == 0)
        output.report(OutputEvent::CorkRequested, OutputLoss::None);
}

void PulseOutput::onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (output.isStreaming()) output.m_timeline.onWake();
}

void PulseOutput::onWritable(pa_stream*, std::size_t, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (output.isStreaming()) output.m_timeline.onWritable();
}

void PulseOutput::onUnderflow(pa_stream*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (!output.m_timeline.isCorked() && !output.m_timeline.isFadingOut())
        output.m_underruns.fetch_add(1, std::memory_order_relaxed);
}

void PulseOutput::onTimingUpdate(pa_stream*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (output.isStreaming()) output.m_timeline.updateFramesHeard();
}

// ---- Loop thread: the device the timeline writes into.

int64_t PulseOutput::framesInMicros(pa_usec_t micros) const {
    return static_cast<int64_t>(static_cast<double>(micros) * m_sampleRate / 1e6);
}

// What the server has taken from the stream by now: its read index at the last timing update, moved
// on by the update's age while the stream plays.
int64_t PulseOutput::takenFrame(const pa_timing_info& timing) const {
    const int64_t read = timing.read_index / static_cast<int64_t>(m_bytesPerFrame);
    return timing.playing ? read + framesInMicros(pa_timeval_age(&timing.timestamp)) : read;
}

// What the sink holds ahead of what is heard, and what is on its way to the server, is out of reach
// too.
int64_t PulseOutput::readFrame() noexcept {
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    // A stream that has not yet played has read nothing, timing or not: what it holds (the silence
    // asked for while it opened) can all be replaced.
    if (timing == nullptr || timing->read_index_corrupt) return m_hasRead ? -1 : 0;
    if (timing->read_index > 0) m_hasRead = true;
    // Corked, and known to the server as not playing: its read index is where it will read next.
    if (m_corked && timing->playing == 0) return takenFrame(*timing);
    int64_t reached = takenFrame(*timing);
    if (const int64_t heard = heardFrame(); heard >= 0)
        reached = std::max(reached, heard + framesInMicros(timing->sink_usec));
    return reached + framesInMicros(timing->transport_usec);
}

int64_t PulseOutput::heardFrame() noexcept {
    pa_usec_t played = 0;
    if (m_stream == nullptr || pa_stream_get_time(m_stream, &played) < 0) return -1;
    const int64_t heard = framesInMicros(played);
    if (m_hasRead) return heard;
    // libpulse's interpolated clock runs on from the stream's opening while it is corked and has
    // never played (a second for a track loaded a second before play). Until the server has taken
    // something, nothing is heard; trusted, that clock put the first play's rewrite beyond the
    // opening silence, which was then all heard first.
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    if (timing == nullptr || timing->read_index_corrupt) return 0;
    if (timing->read_index > 0) m_hasRead = true;
    return std::min(heard, takenFrame(*timing));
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
    m_corked = corked;
    runOperation(pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr));
}

uint64_t PulseOutput::nowMicros() noexcept {
    return pa_rtclock_now();
}

void PulseOutput::wakeAt(uint64_t micros) noexcept {
    if (m_timer != nullptr) pa_context_rttime_restart(m_context, m_timer, micros);
}

uint64_t PulseOutput::replaceMarginFloor() noexcept {
    return kReplaceMarginFloor;
}

}  // namespace quenlo
