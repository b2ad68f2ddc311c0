#include "engine/output/PipeWireOutput.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <utility>

#include <pipewire/extensions/metadata.h>
#include <spa/param/audio/format-utils.h>

#include "engine/output/StandInSink.h"

// PipeWire's interface calls are C macros that cast; they are its API, not our code's casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace quenlo {
namespace {

// The ring the timeline writes ahead of the graph, in microseconds: long enough to ride out a busy
// machine that keeps the loop thread from running for a few hundred milliseconds. Seeks, new tracks
// and pauses do not wait for it: the timeline replaces what is unread.
constexpr uint64_t kTargetLatency = 300'000;
// The ring is topped up once this much of it has been read, in microseconds.
constexpr uint64_t kRefillAfter = 40'000;
// The ring holds more than the target, so that a rewrite never wraps onto unread audio.
constexpr double kRingSeconds = 0.5;
// The graph cycle asked for, as a time (frames at 48 kHz), whatever the stream's rate: PipeWire
// takes a power of two that fits in it at the graph's rate (470/44100 gave 256). Measured beside mpv
// and Audacious (bench/peers --pipewire, 5 trials each): at 512 play after pause was heard in 21 ms
// and pause silent in 28 (median); at 256 in 10.5 and 18, for about 1.4 % more of a core (player
// and server). Controls heard within 20 ms come first.
constexpr const char* kNodeLatency = "256/48000";
// A rewrite lands beyond the cycle the graph may be taking now by 2 ms, and by twice the time the
// writer took from asking where it may write to writing there (a decaying peak, kFirstRewriteLagMicros until
// measured): the ring is read in place, so audio rendered for a rewrite must land before the graph gets
// there.
constexpr uint64_t kReplaceMarginFloor = 2'000;
constexpr double kRewriteLagDecayPerSecond = 50'000;
// A new stream of another format starts this long after the old one has faded out, in microseconds.
constexpr uint64_t kSilenceAfterFade = 5'000;

// FFmpeg's default layouts follow the WAVE order, as PulseOutput's channel map does.
constexpr std::array<spa_audio_channel, 11> kWaveOrder = {
    SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC,  SPA_AUDIO_CHANNEL_LFE,
    SPA_AUDIO_CHANNEL_RL, SPA_AUDIO_CHANNEL_RR, SPA_AUDIO_CHANNEL_FLC, SPA_AUDIO_CHANNEL_FRC,
    SPA_AUDIO_CHANNEL_RC, SPA_AUDIO_CHANNEL_SL, SPA_AUDIO_CHANNEL_SR};

void initPipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

timespec timespecOf(uint64_t micros) {
    return {time_t(micros / 1'000'000), long(micros % 1'000'000) * 1000};
}

uint64_t monotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1'000'000 + uint64_t(now.tv_nsec) / 1000;
}

int64_t framesIn(uint64_t micros, double rate) {
    return int64_t(double(micros) * rate / 1e6);
}

// A node's channel count from its "audio.channels", else from its "audio.position" ("[ FL FR ]" or
// "FL,FR"); 0 when it states neither.
int channelsOf(const spa_dict* props) {
    if (const char* channels = spa_dict_lookup(props, SPA_KEY_AUDIO_CHANNELS)) return atoi(channels);
    const char* position = spa_dict_lookup(props, SPA_KEY_AUDIO_POSITION);
    int count = 0;
    for (bool inName = false; position != nullptr && *position != '\0'; ++position) {
        const bool letter = std::isalnum(static_cast<unsigned char>(*position)) != 0;
        if (letter && !inName) ++count;
        inName = letter;
    }
    return count;
}

// The name in the default sink's metadata value, {"name":"alsa_output..."}.
std::string nameInJson(const char* value) {
    static constexpr std::string_view kKey = "\"name\"";
    const std::string_view json = value != nullptr ? value : "";
    const auto key = json.find(kKey);
    if (key == std::string_view::npos) return {};
    const auto open = json.find('"', json.find(':', key + kKey.size()));
    const auto close = json.find('"', open + 1);
    if (open == std::string_view::npos || close == std::string_view::npos) return {};
    return std::string(json.substr(open + 1, close - open - 1));
}

}  // namespace

PipeWireOutput::PipeWireOutput() {
    initPipeWire();
}

PipeWireOutput::~PipeWireOutput() {
    if (!awaitShutdown()) return;
    pw_thread_loop_lock(m_loop);
    if (m_state != State::Closed) {
        closeStream();
        closeCore();
    }
    pw_loop* loop = pw_thread_loop_get_loop(m_loop);
    for (spa_source* source : {m_commandSource, m_timer, m_refill, m_deadline, m_faded, m_failed})
        pw_loop_destroy_source(loop, source);
    pw_thread_loop_unlock(m_loop);
    // Joins the loop's thread: no render() is in progress after this.
    pw_thread_loop_stop(m_loop);
    pw_thread_loop_destroy(m_loop);
}

// ---- Caller's side: the loop, and the device's format.

OutputLoop* PipeWireOutput::startLoop() {
    m_loop = pw_thread_loop_new("quenlo-audio", nullptr);
    if (m_loop == nullptr) return nullptr;
    // Made before the loop runs, so that no lock is needed.
    pw_loop* loop = pw_thread_loop_get_loop(m_loop);
    m_commandSource = pw_loop_add_io(loop, commandWakeFd(), SPA_IO_IN, false, &onCommandsPosted, this);
    m_timer = pw_loop_add_timer(loop, &onTimer, this);
    m_refill = pw_loop_add_event(loop, &onRefill, this);
    m_deadline = pw_loop_add_timer(loop, &onDeadline, this);
    m_faded = pw_loop_add_timer(loop, &onFaded, this);
    m_failed = pw_loop_add_event(loop, &onFailed, this);
    const bool made = m_commandSource != nullptr && m_timer != nullptr && m_refill != nullptr &&
                      m_deadline != nullptr && m_faded != nullptr && m_failed != nullptr;
    if (made && pw_thread_loop_start(m_loop) >= 0) return this;
    pw_thread_loop_destroy(m_loop);
    m_loop = nullptr;
    return nullptr;
}

void PipeWireOutput::wait(uint64_t micros) {
    timespec deadline{};
    pw_thread_loop_get_time(m_loop, &deadline, int64_t(micros) * 1000);
    pw_thread_loop_timed_wait_full(m_loop, &deadline);
}

std::optional<AudioFormat> PipeWireOutput::deviceFormat(std::string* error) {
    if (!connect(error)) return std::nullopt;
    pw_thread_loop_lock(m_loop);
    auto format = knownDeviceFormat(error);
    pw_thread_loop_unlock(m_loop);
    return format;
}

std::optional<AudioFormat> PipeWireOutput::knownDeviceFormat(std::string* error) const {
    const Sink* chosen = nullptr;
    for (const auto& sink : m_sinks) {
        if (!sink->real) continue;
        if (chosen == nullptr || sink->name == m_defaultSink) chosen = sink.get();
    }
    if (chosen == nullptr) {
        if (error != nullptr) *error = "No sound device was found.";
        return std::nullopt;
    }
    if (chosen->format.sampleRate > 0 && chosen->format.channelCount > 0) return chosen->format;
    return AudioFormat{double(m_clockRate > 0 ? m_clockRate : 48000), 2};
}

// ---- Loop thread: the state machine.

void PipeWireOutput::onCommandsPosted(void* self, int, uint32_t) {
    static_cast<PipeWireOutput*>(self)->takeCommands();
}

bool PipeWireOutput::holdsCommands() const {
    return m_state == State::Connecting || m_state == State::Opening || m_state == State::Fading;
}

void PipeWireOutput::showTitle() {
    const spa_dict_item item = SPA_DICT_ITEM_INIT(PW_KEY_MEDIA_NAME, m_title.c_str());
    const spa_dict dict = SPA_DICT_INIT(&item, 1);
    pw_stream_update_properties(m_stream, &dict);
}

void PipeWireOutput::enter(State state) {
    m_state = state;
    const bool waitsForServer = state == State::Connecting || state == State::Opening;
    setTimer(m_deadline, waitsForServer ? monotonicMicros() + kServerTimeout : 0);
}

void PipeWireOutput::setTimer(spa_source* timer, uint64_t micros) {
    // 0 disarms; a time already past fires at once.
    timespec at = timespecOf(micros);
    pw_loop_update_timer(pw_thread_loop_get_loop(m_loop), timer, &at, nullptr, true);
}

// Keeps what still works: a live connection, and a live stream of the same format.
void PipeWireOutput::beginOpen(const Command& command) {
    m_pending = {command.ticket, command.format, command.source, command.source == nullptr};
    if (m_pending.connectOnly) {
        if (m_core == nullptr)
            connectCore();
        else
            answer(std::exchange(m_pending, {}).ticket, true, "");
        return;
    }
    m_timeline.attach(nullptr);
    if (m_stream != nullptr && (command.format != m_streamFormat || !isStreaming())) {
        // The old stream is heard to its fade's end before the new one opens.
        const uint64_t fading = isStreaming() ? m_timeline.fadeOutNow() : 0;
        if (fading > 0) {
            // The new stream opens while the old one fades, so that the session manager links it
            // meanwhile; it stays inactive, and reads nothing, until the old one is gone.
            m_nextState = PW_STREAM_STATE_CONNECTING;
            static const pw_stream_events nextEvents = [] {
                pw_stream_events events{};
                events.version = PW_VERSION_STREAM_EVENTS;
                events.state_changed = &onNextStreamState;
                return events;
            }();
            m_nextStream = connectStream(command.format, &m_nextListener, nextEvents);
            enter(State::Fading);
            setTimer(m_faded, monotonicMicros() + fading + kSilenceAfterFade);
            return;
        }
        closeStream();
    }
    if (m_core == nullptr)
        connectCore();
    else if (m_stream == nullptr)
        openStream();
    else
        finishOpen();
}

void PipeWireOutput::connectCore() {
    pw_loop* loop = pw_thread_loop_get_loop(m_loop);
    // client-rt.conf lets the data thread, which runs the process callback, take real-time priority;
    // it comes with PipeWire's tools, which a desktop has, and without it the defaults serve.
    m_context = pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (m_context == nullptr) m_context = pw_context_new(loop, nullptr, 0);
    if (m_context != nullptr)
        m_core = pw_context_connect(m_context,
                                    pw_properties_new(PW_KEY_APP_NAME, "Quenlo", PW_KEY_APP_ID, "quenlo",
                                                      PW_KEY_APP_ICON_NAME, "quenlo", nullptr),
                                    0);
    if (m_core == nullptr) {
        failOpen("No sound server could be reached.");
        return;
    }
    static const pw_core_events coreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.info = &onCoreInfo;
        events.done = &onCoreDone;
        events.error = &onCoreError;
        return events;
    }();
    static const pw_registry_events registryEvents = [] {
        pw_registry_events events{};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = &onGlobal;
        events.global_remove = &onGlobalRemove;
        return events;
    }();
    pw_core_add_listener(m_core, &m_coreListener, &coreEvents, this);
    m_registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(m_registry, &m_registryListener, &registryEvents, this);
    // The first round trip brings the registry's globals, the second what binding them told.
    m_syncsLeft = 2;
    m_syncSeq = pw_core_sync(m_core, PW_ID_CORE, 0);
    enter(State::Connecting);
}

void PipeWireOutput::openStream() {
    enter(State::Opening);
    m_stream = connectStream(m_pending.format, &m_streamListener, streamEvents());
    if (m_stream == nullptr) {
        failOpen("The sound server refused the stream.");
        return;
    }
    prepareStream(m_pending.format);
}

// The stream a format change opened while the old one faded out, linked by now or soon.
void PipeWireOutput::adoptNextStream() {
    spa_hook_remove(&m_nextListener);
    m_stream = std::exchange(m_nextStream, nullptr);
    pw_stream_add_listener(m_stream, &m_streamListener, &streamEvents(), this);
    prepareStream(m_pending.format);
    enter(State::Opening);
    if (m_nextState == PW_STREAM_STATE_ERROR || m_nextState == PW_STREAM_STATE_UNCONNECTED)
        failLater(OutputLoss::StreamEnded);
    else if (m_nextState == PW_STREAM_STATE_PAUSED || m_nextState == PW_STREAM_STATE_STREAMING)
        finishOpen();
}

void PipeWireOutput::dropNextStream() {
    if (m_nextStream == nullptr) return;
    spa_hook_remove(&m_nextListener);
    pw_stream_destroy(std::exchange(m_nextStream, nullptr));
}

const pw_stream_events& PipeWireOutput::streamEvents() {
    static const pw_stream_events events = [] {
        pw_stream_events made{};
        made.version = PW_VERSION_STREAM_EVENTS;
        made.state_changed = &onStreamState;
        made.process = &onProcess;
        return made;
    }();
    return events;
}

// A stream in `format`, connected inactive, its events on `listener`; null when it can't be made.
pw_stream* PipeWireOutput::connectStream(const AudioFormat& format, spa_hook* listener,
                                         const pw_stream_events& events) {
    const int channels = format.channelCount;
    if (channels < 1 || channels > int(kWaveOrder.size()) || format.sampleRate < 1 ||
        format.sampleRate > 768000)
        return nullptr;
    // Mixers show a stream by its node's properties, not its client's: the application is named here too.
    pw_properties* properties = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_MEDIA_NAME, m_title.empty() ? "Music" : m_title.c_str(), PW_KEY_NODE_LATENCY, kNodeLatency,
        PW_KEY_APP_NAME, "Quenlo", PW_KEY_APP_ID, "quenlo", PW_KEY_APP_ICON_NAME, "quenlo", nullptr);
    pw_stream* stream = pw_stream_new(m_core, "Quenlo", properties);
    if (stream == nullptr) return nullptr;
    pw_stream_add_listener(stream, listener, &events, this);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = uint32_t(format.sampleRate);
    info.channels = uint32_t(channels);
    if (channels == 1)
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    else
        std::copy_n(kWaveOrder.begin(), channels, info.position);
    std::array<uint8_t, 1024> buffer{};
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), uint32_t(buffer.size()));
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // No target: the session manager links it to the default device and moves it with the default.
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_INACTIVE |
                                       PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) >= 0) return stream;
    spa_hook_remove(listener);
    pw_stream_destroy(stream);
    return nullptr;
}

// The ring, what the process callback reads, and the timeline, for m_stream in `format`. Inactive,
// the stream calls no process callback yet.
void PipeWireOutput::prepareStream(const AudioFormat& format) {
    m_streamFormat = format;
    m_lossReported = false;
    m_processChannels = format.channelCount;
    m_processRate = format.sampleRate;
    m_ring.assign(format.channelCount, framesIn(uint64_t(kRingSeconds * 1e6), format.sampleRate));
    m_active.store(false, std::memory_order_seq_cst);
    m_heard.store(0, std::memory_order_release);
    m_cycleFrames.store(0, std::memory_order_release);
    m_processReady.store(true, std::memory_order_release);
    m_timeline.open(format);
}

void PipeWireOutput::finishOpen() {
    enter(State::Streaming);
    m_timeline.attach(m_pending.source);
    m_underruns.store(0, std::memory_order_release);
    // A kept stream may still play the last track's tail: it fades out unless play follows.
    m_timeline.pause();
    // A new stream starts with its ring full of what the source renders before it plays (silence), as
    // a PulseAudio stream asks for its buffer at once: the first play replaces it, and waits for the
    // source's audio to do so, as a rewrite of unheard audio does.
    m_timeline.onWritable();
    answer(std::exchange(m_pending, {}).ticket, true, "");
    // Opened where no real device is: lost at once, as when the last device goes.
    if (!hasRealSinkNow()) failLater(OutputLoss::NoDeviceLeft);
}

void PipeWireOutput::failOpen(const std::string& error) {
    closeStream();
    closeCore();
    enter(State::Disconnected);
    answer(std::exchange(m_pending, {}).ticket, false, error.c_str());
}

void PipeWireOutput::closeStream() {
    if (m_stream == nullptr) return;
    // Waits for the data thread to let go of the stream: no process callback runs after this.
    m_processReady.store(false, std::memory_order_release);
    spa_hook_remove(&m_streamListener);
    pw_stream_destroy(m_stream);
    m_stream = nullptr;
    m_streamFormat = {};
    m_timeline.close();
    if (m_core != nullptr && m_state != State::Closed) m_state = State::Ready;
}

void PipeWireOutput::closeCore() {
    dropNextStream();
    setTimer(m_timer, 0);
    setTimer(m_faded, 0);
    for (auto& sink : m_sinks) {
        spa_hook_remove(&sink->listener);
        pw_proxy_destroy(sink->node);
    }
    m_sinks.clear();
    m_defaultSink.clear();
    if (m_metadata != nullptr) {
        spa_hook_remove(&m_metadataListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_metadata));
        m_metadata = nullptr;
    }
    if (m_registry != nullptr) {
        spa_hook_remove(&m_registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_registry));
        m_registry = nullptr;
    }
    if (m_core != nullptr) {
        spa_hook_remove(&m_coreListener);
        pw_core_disconnect(m_core);
        m_core = nullptr;
    }
    if (m_context != nullptr) {
        pw_context_destroy(m_context);
        m_context = nullptr;
    }
    if (m_state != State::Closed) m_state = State::Disconnected;
}

// Lets the stream fade out, then closes everything; the answer waits until then.
void PipeWireOutput::shutDown(uint64_t ticket) {
    const uint64_t fading = isStreaming() ? m_timeline.fadeOutNow() : 0;
    if (fading > 0) {
        m_shutdownTicket = ticket;
        enter(State::Fading);
        setTimer(m_faded, monotonicMicros() + fading + kSilenceAfterFade);
        return;
    }
    closeStream();
    closeCore();
    enter(State::Closed);
    answer(ticket, true, "");
}

void PipeWireOutput::reportLoss(OutputLoss loss) {
    enter(State::Lost);
    m_timeline.attach(nullptr);
    m_timeline.close();
    if (m_lossReported) return;
    m_lossReported = true;
    report(OutputEvent::Lost, loss);
}

void PipeWireOutput::failLater(OutputLoss loss) {
    m_failure = loss;
    pw_loop_signal_event(pw_thread_loop_get_loop(m_loop), m_failed);
}

void PipeWireOutput::onFailed(void* self, uint64_t) {
    auto& output = *static_cast<PipeWireOutput*>(self);
    const OutputLoss loss = std::exchange(output.m_failure, OutputLoss::None);
    switch (output.m_state) {
        case State::Connecting:
        case State::Opening:
            output.failOpen(loss == OutputLoss::ServerGone ? "No sound server could be reached."
                                                           : "The sound server refused the stream.");
            output.applyCommands();
            return;
        case State::Streaming:
            output.closeStream();
            if (loss == OutputLoss::ServerGone) output.closeCore();
            output.reportLoss(loss);
            return;
        case State::Ready:
        case State::Lost:
            if (loss != OutputLoss::ServerGone) return;
            output.closeStream();
            output.closeCore();
            output.enter(State::Lost);
            return;
        default:
            return;
    }
}

bool PipeWireOutput::hasRealSinkNow() const {
    return std::any_of(m_sinks.begin(), m_sinks.end(), [](const auto& sink) { return sink->real; });
}

// ---- Loop thread: PipeWire's callbacks.

void PipeWireOutput::onCoreInfo(void* self, const pw_core_info* info) {
    auto& output = *static_cast<PipeWireOutput*>(self);
    if (info->props == nullptr) return;
    if (const char* rate = spa_dict_lookup(info->props, "default.clock.rate"))
        output.m_clockRate = atoi(rate);
}

void PipeWireOutput::onCoreDone(void* self, uint32_t id, int seq) {
    auto& output = *static_cast<PipeWireOutput*>(self);
    if (id != PW_ID_CORE || seq != output.m_syncSeq || output.m_state != State::Connecting) return;
    if (--output.m_syncsLeft > 0) {
        output.m_syncSeq = pw_core_sync(output.m_core, PW_ID_CORE, 0);
        return;
    }
    output.enter(State::Ready);
    if (output.m_pending.connectOnly)
        output.answer(std::exchange(output.m_pending, {}).ticket, true, "");
    else
        output.openStream();
    output.applyCommands();
}

void PipeWireOutput::onCoreError(void* self, uint32_t id, int, int res, const char*) {
    // Only the connection's own errors end it; a refused request on some object does not.
    if (id == PW_ID_CORE && res == -EPIPE)
        static_cast<PipeWireOutput*>(self)->failLater(OutputLoss::ServerGone);
}

void PipeWireOutput::onGlobal(void* self, uint32_t id, uint32_t, const char* type, uint32_t,
                              const spa_dict* props) {
    auto& output = *static_cast<PipeWireOutput*>(self);
    if (props == nullptr) return;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && output.m_metadata == nullptr) {
        const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
        if (name == nullptr || std::strcmp(name, "default") != 0) return;
        static const pw_metadata_events metadataEvents = [] {
            pw_metadata_events events{};
            events.version = PW_VERSION_METADATA_EVENTS;
            events.property = &onMetadataProperty;
            return events;
        }();
        output.m_metadata = static_cast<pw_metadata*>(
            pw_registry_bind(output.m_registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (output.m_metadata != nullptr)
            pw_metadata_add_listener(output.m_metadata, &output.m_metadataListener, &metadataEvents, self);
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
    const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
    if (mediaClass == nullptr || std::strcmp(mediaClass, "Audio/Sink") != 0) return;
    auto sink = std::make_unique<Sink>();
    sink->id = id;
    // Bound for what its node's info states: its factory, which tells a stand-in, and its format. Until
    // then it does not count.
    static const pw_node_events nodeEvents = [] {
        pw_node_events events{};
        events.version = PW_VERSION_NODE_EVENTS;
        events.info = &onSinkInfo;
        return events;
    }();
    sink->node = static_cast<pw_proxy*>(
        pw_registry_bind(output.m_registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    if (sink->node == nullptr) return;
    pw_node_add_listener(reinterpret_cast<pw_node*>(sink->node), &sink->listener, &nodeEvents, sink.get());
    output.m_sinks.push_back(std::move(sink));
}

void PipeWireOutput::onGlobalRemove(void* self, uint32_t id) {
    auto& output = *static_cast<PipeWireOutput*>(self);
    const auto gone = std::find_if(output.m_sinks.begin(), output.m_sinks.end(),
                                   [id](const auto& sink) { return sink->id == id; });
    if (gone == output.m_sinks.end()) return;
    spa_hook_remove(&(*gone)->listener);
    pw_proxy_destroy((*gone)->node);
    output.m_sinks.erase(gone);
    // A stream with no real device plays to nobody. Closed at once: what it holds would otherwise be
    // heard when a device comes back; the player plays again only when asked.
    if (output.isStreaming() && !output.hasRealSinkNow()) {
        output.closeStream();
        output.reportLoss(OutputLoss::NoDeviceLeft);
    }
}

void PipeWireOutput::onSinkInfo(void* data, const pw_node_info* info) {
    auto& sink = *static_cast<Sink*>(data);
    if (info->props == nullptr) return;
    const char* name = spa_dict_lookup(info->props, PW_KEY_NODE_NAME);
    const char* factory = spa_dict_lookup(info->props, PW_KEY_FACTORY_NAME);
    sink.name = name != nullptr ? name : "";
    sink.real = !isStandInSink(sink.name, factory != nullptr ? factory : "");
    const char* rate = spa_dict_lookup(info->props, SPA_KEY_AUDIO_RATE);
    sink.format = {rate != nullptr ? double(atoi(rate)) : 0.0, channelsOf(info->props)};
}

int PipeWireOutput::onMetadataProperty(void* self, uint32_t subject, const char* key, const char*,
                                       const char* value) {
    auto& output = *static_cast<PipeWireOutput*>(self);
    if (subject == PW_ID_CORE && key != nullptr && std::strcmp(key, "default.audio.sink") == 0)
        output.m_defaultSink = nameInJson(value);
    return 0;
}

void PipeWireOutput::onStreamState(void* self, pw_stream_state, pw_stream_state state, const char*) {
    auto& output = *static_cast<PipeWireOutput*>(self);
    if (output.m_state == State::Opening) {
        // Inactive, a connected stream with its format settles in Paused.
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
            output.finishOpen();
        else if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            output.failLater(OutputLoss::StreamEnded);
        output.applyCommands();
    } else if (output.isStreaming() &&
               (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)) {
        output.failLater(OutputLoss::StreamEnded);
    }
}

void PipeWireOutput::onDeadline(void* self, uint64_t) {
    auto& output = *static_cast<PipeWireOutput*>(self);
    if (output.m_state != State::Connecting && output.m_state != State::Opening) return;
    output.failOpen("The sound server did not answer.");
    output.applyCommands();
}

void PipeWireOutput::onFaded(void* self, uint64_t) {
    auto& output = *static_cast<PipeWireOutput*>(self);
    if (output.m_state != State::Fading) return;
    output.closeStream();
    if (output.m_shutdownTicket != 0) {
        output.shutDown(std::exchange(output.m_shutdownTicket, 0));
        return;
    }
    if (output.m_nextStream != nullptr)
        output.adoptNextStream();
    else
        output.openStream();
    output.applyCommands();
}

void PipeWireOutput::onNextStreamState(void* self, pw_stream_state, pw_stream_state state, const char*) {
    static_cast<PipeWireOutput*>(self)->m_nextState = state;
}

void PipeWireOutput::onTimer(void* self, uint64_t) {
    auto& output = *static_cast<PipeWireOutput*>(self);
    if (output.isStreaming()) output.m_timeline.onWake();
}

void PipeWireOutput::onRefill(void* self, uint64_t) {
    auto& output = *static_cast<PipeWireOutput*>(self);
    output.m_refillAsked.store(false, std::memory_order_release);
    if (output.isStreaming()) output.m_timeline.onWritable();
}

// ---- Real-time thread: copies from the ring, never locks or allocates.

void PipeWireOutput::onProcess(void* self) {
    auto& output = *static_cast<PipeWireOutput*>(self);
    if (!output.m_processReady.load(std::memory_order_acquire)) return;
    output.m_inProcess.store(true, std::memory_order_seq_cst);
    pw_buffer* buffer = pw_stream_dequeue_buffer(output.m_stream);
    spa_data* data = buffer != nullptr ? &buffer->buffer->datas[0] : nullptr;
    if (data == nullptr || data->data == nullptr) {
        output.m_inProcess.store(false, std::memory_order_release);
        return;
    }
    const int channels = output.m_processChannels;
    const auto stride = uint32_t(sizeof(float)) * uint32_t(channels);
    int64_t frames = data->maxsize / stride;
    if (buffer->requested > 0) frames = std::min(frames, int64_t(buffer->requested));
    auto* destination = static_cast<float*>(data->data);
    const int64_t readBefore = output.m_ring.readFrame();
    if (output.m_active.load(std::memory_order_seq_cst)) {
        if (output.m_ring.read(destination, frames) < frames)
            output.m_underruns.fetch_add(1, std::memory_order_relaxed);
    } else {
        std::fill_n(destination, frames * channels, 0.0f);
    }
    data->chunk->offset = 0;
    data->chunk->stride = int32_t(stride);
    data->chunk->size = uint32_t(frames) * stride;
    // What is heard now is what was read before this cycle, less what the graph holds towards the device.
    pw_time time{};
    if (pw_stream_get_time_n(output.m_stream, &time, sizeof time) == 0 && time.rate.denom > 0) {
        const double rate = output.m_processRate;
        const int64_t delay = int64_t(double(time.delay) * time.rate.num * rate / time.rate.denom) +
                              int64_t(time.queued / stride);
        output.m_heard.store(std::max<int64_t>(0, readBefore - delay), std::memory_order_release);
    }
    output.m_cycleFrames.store(frames, std::memory_order_release);
    pw_stream_queue_buffer(output.m_stream, buffer);
    output.m_inProcess.store(false, std::memory_order_release);
    // The loop tops the ring up once a refill's worth has been read.
    const int64_t ahead = output.m_ring.end() - output.m_ring.readFrame();
    if (ahead < framesIn(kTargetLatency - kRefillAfter, output.m_processRate) &&
        !output.m_refillAsked.exchange(true, std::memory_order_acq_rel))
        pw_loop_signal_event(pw_thread_loop_get_loop(output.m_loop), output.m_refill);
}

// ---- Loop thread: the device the timeline writes into.

// The cycle the graph may be taking now is out of reach; while inactive nothing is read, unless a
// process callback is still running, which may read once more: then it is not known yet.
int64_t PipeWireOutput::readFrame() noexcept {
    m_reachAskedAt = monotonicMicros();
    if (!m_active.load(std::memory_order_seq_cst))
        return m_inProcess.load(std::memory_order_seq_cst) ? -1 : m_ring.readFrame();
    return m_ring.readFrame() + m_cycleFrames.load(std::memory_order_acquire);
}

int64_t PipeWireOutput::heardFrame() noexcept {
    return m_heard.load(std::memory_order_acquire);
}

int64_t PipeWireOutput::writableFrames() noexcept {
    const int64_t target = framesIn(kTargetLatency, m_streamFormat.sampleRate);
    return std::max<int64_t>(0, m_ring.readFrame() + target - m_ring.end());
}

void PipeWireOutput::write(int64_t frame, const float* interleaved, int64_t count) noexcept {
    if (frame < m_ring.end() && m_reachAskedAt != 0) noteRewriteLag(monotonicMicros());
    m_ring.write(frame, interleaved, count);
}

void PipeWireOutput::noteRewriteLag(uint64_t now) {
    const double lag = double(now - std::min(now, m_reachAskedAt));
    const double sinceLast = double(now - std::min(now, m_rewriteLagAt)) / 1e6;
    m_rewriteLag = std::max(lag, m_rewriteLag - sinceLast * kRewriteLagDecayPerSecond);
    m_rewriteLagAt = now;
    m_reachAskedAt = 0;
}

void PipeWireOutput::setCorked(bool corked) noexcept {
    m_active.store(!corked, std::memory_order_seq_cst);
    pw_stream_set_active(m_stream, !corked);
}

uint64_t PipeWireOutput::nowMicros() noexcept {
    return monotonicMicros();
}

void PipeWireOutput::wakeAt(uint64_t micros) noexcept {
    setTimer(m_timer, micros);
}

uint64_t PipeWireOutput::replaceMarginFloor() noexcept {
    return kReplaceMarginFloor + 2 * uint64_t(m_rewriteLag);
}

}  // namespace quenlo
