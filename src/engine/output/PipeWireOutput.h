#pragma once

#include <pipewire/pipewire.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/output/DeviceRing.h"
#include "engine/output/LoopOutput.h"
#include "engine/output/OutputTimeline.h"

struct pw_metadata;

namespace quenlo {

// Plays through PipeWire's own stream API on a pw_thread_loop, whose thread writes the timeline into
// a ring (DeviceRing); the stream's real-time process callback only copies from that ring, fills
// what is missing with silence and counts it, and publishes the read position, so that a rewrite
// lands a cycle ahead of what the graph takes. What is written where is the timeline's business.
//
// Everything that touches the server runs on the loop thread, as one state machine (see State), which
// applies the commands that LoopOutput posts. The connection is made at the first start() and kept
// until it fails; the stream is kept across start()s of the same format and replaced, after its
// fade-out, for another. Pause makes the stream inactive, so that the sink may suspend. The stream is
// not pinned to a device: the session manager links it to the default one and moves it. The registry
// is watched for sinks: when no real one is left (a stand-in, StandInSink.h, counts as none), that is
// reported as a loss.
class PipeWireOutput final : public LoopOutput, private TimelineDevice, private OutputLoop {
public:
    PipeWireOutput();
    ~PipeWireOutput() override;
    PipeWireOutput(const PipeWireOutput&) = delete;
    PipeWireOutput& operator=(const PipeWireOutput&) = delete;

    int64_t framesHeard() const override { return m_timeline.framesHeard(); }
    int64_t underrunCount() const override { return m_underruns.load(std::memory_order_acquire); }

    // Main thread: the default device's rate and channel count. Connects first if needed, waiting at
    // most a few seconds; nullopt with a user-readable `error` when no device can be had.
    std::optional<AudioFormat> deviceFormat(std::string* error) override;

private:
    static constexpr double kFirstRewriteLagMicros = 10'000;
    // Where the backend is. Commands wait in the queue while it is Connecting, Opening or Fading.
    //   Disconnected -> Connecting -> Ready -> Opening -> Streaming   (open: a start())
    //   Streaming -> Fading -> Opening (another format: the old stream fades out first)
    //   Streaming -> Streaming (the same format)
    //   Connecting or Opening -> Disconnected: the server refused or did not answer; the open fails
    //   Streaming -> Lost: the stream, the connection or the last real sink went, reported once;
    //                      the next open starts over from what still works
    //   any -> Fading -> Closed: shut down
    enum class State { Disconnected, Connecting, Ready, Opening, Streaming, Fading, Lost, Closed };

    // A sink in the registry, with the format its node states.
    struct Sink {
        uint32_t id = 0;
        std::string name;    // these three as the node's info tells them
        bool real = false;   // not a stand-in
        AudioFormat format;  // zero where the node does not say
        pw_proxy* node = nullptr;
        spa_hook listener{};
    };
    // An open (or a connect, with no source) waiting for the server.
    struct PendingOpen {
        uint64_t ticket = 0;
        AudioFormat format;
        AudioRenderSource* source = nullptr;
        bool connectOnly = false;
    };

    // LoopOutput: the loop.
    OutputLoop* startLoop() override;
    void lock() override { pw_thread_loop_lock(m_loop); }
    void unlock() override { pw_thread_loop_unlock(m_loop); }
    void wait(uint64_t micros) override;
    void signal() override { pw_thread_loop_signal(m_loop, false); }

    // Loop thread: the state machine.
    bool holdsCommands() const override;
    void enter(State state);
    void beginOpen(const Command& command) override;
    void showTitle() override;
    OutputTimeline* streamingTimeline() override { return isStreaming() ? &m_timeline : nullptr; }
    void connectCore();
    void openStream();
    pw_stream* connectStream(const AudioFormat& format, spa_hook* listener, const pw_stream_events& events);
    void prepareStream(const AudioFormat& format);
    void adoptNextStream();
    void dropNextStream();
    static const pw_stream_events& streamEvents();
    void finishOpen();
    void failOpen(const std::string& error);
    void closeStream();
    void closeCore();
    void shutDown(uint64_t ticket) override;
    void reportLoss(OutputLoss loss);
    // Failures found inside a callback of the object that failed are handled on the next turn of the
    // loop, where the object may be destroyed.
    void failLater(OutputLoss loss);
    bool hasRealSinkNow() const;
    bool isStreaming() const { return m_state == State::Streaming; }
    void setTimer(spa_source* timer, uint64_t micros);
    // Caller's thread, the loop locked: the default sink's format as last known.
    std::optional<AudioFormat> knownDeviceFormat(std::string* error) const;

    // TimelineDevice, on the loop thread.
    int64_t readFrame() noexcept override;
    int64_t heardFrame() noexcept override;
    int64_t writableFrames() noexcept override;
    void write(int64_t frame, const float* interleaved, int64_t count) noexcept override;
    void setCorked(bool corked) noexcept override;
    uint64_t nowMicros() noexcept override;
    void wakeAt(uint64_t micros) noexcept override;
    uint64_t replaceMarginFloor() noexcept override;
    void noteRewriteLag(uint64_t now);

    // Loop thread: PipeWire's callbacks.
    static void onCommandsPosted(void* self, int fd, uint32_t mask);
    static void onTimer(void* self, uint64_t expirations);
    static void onRefill(void* self, uint64_t count);
    static void onDeadline(void* self, uint64_t expirations);
    static void onFaded(void* self, uint64_t expirations);
    static void onFailed(void* self, uint64_t count);
    static void onCoreInfo(void* self, const pw_core_info* info);
    static void onCoreDone(void* self, uint32_t id, int seq);
    static void onCoreError(void* self, uint32_t id, int seq, int res, const char* message);
    static void onGlobal(void* self, uint32_t id, uint32_t permissions, const char* type, uint32_t version,
                         const spa_dict* props);
    static void onGlobalRemove(void* self, uint32_t id);
    static void onSinkInfo(void* sink, const pw_node_info* info);
    static int onMetadataProperty(void* self, uint32_t subject, const char* key, const char* type,
                                  const char* value);
    static void onStreamState(void* self, pw_stream_state old, pw_stream_state state, const char* error);
    static void onNextStreamState(void* self, pw_stream_state old, pw_stream_state state, const char* error);
    // Real-time thread.
    static void onProcess(void* self);

    pw_thread_loop* m_loop = nullptr;
    spa_source* m_commandSource = nullptr;
    spa_source* m_timer = nullptr;
    spa_source* m_refill = nullptr;
    spa_source* m_deadline = nullptr;  // for the server's answer while connecting or opening
    spa_source* m_faded = nullptr;     // the old stream has faded out
    spa_source* m_failed = nullptr;    // failLater()

    // Loop thread only (and the caller's, the loop locked, for the device's format).
    State m_state = State::Disconnected;
    PendingOpen m_pending;
    uint64_t m_shutdownTicket = 0;  // answered once the stream has faded out
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_registry* m_registry = nullptr;
    pw_metadata* m_metadata = nullptr;
    spa_hook m_coreListener{};
    spa_hook m_registryListener{};
    spa_hook m_metadataListener{};
    int m_syncsLeft = 0;  // connecting: round trips until the registry and what it binds have answered
    int m_syncSeq = 0;
    std::vector<std::unique_ptr<Sink>> m_sinks;
    std::string m_defaultSink;
    int m_clockRate = 0;
    pw_stream* m_stream = nullptr;
    spa_hook m_streamListener{};
    pw_stream* m_nextStream = nullptr;  // Fading for another format: the new stream, inactive
    spa_hook m_nextListener{};
    pw_stream_state m_nextState = PW_STREAM_STATE_UNCONNECTED;
    AudioFormat m_streamFormat;
    OutputTimeline m_timeline{*this};
    uint64_t m_reachAskedAt = 0;  // when the timeline last asked for readFrame(), until its rewrite
    double m_rewriteLag = kFirstRewriteLagMicros;  // microseconds: the recent peak from asking to rewriting
    uint64_t m_rewriteLagAt = 0;
    bool m_lossReported = false;
    OutputLoss m_failure = OutputLoss::None;  // for failLater()

    // Shared with the real-time thread. What the process callback reads besides atomics is set before
    // m_processReady, and changed only after the stream is destroyed.
    std::atomic<bool> m_processReady{false};
    int m_processChannels = 0;
    double m_processRate = 0;
    DeviceRing m_ring;
    std::atomic<bool> m_active{false};      // corked: the process callback plays silence, reads nothing
    std::atomic<bool> m_inProcess{false};   // a process callback is running
    std::atomic<int64_t> m_heard{0};        // frames of the stream heard at the last cycle
    std::atomic<int64_t> m_cycleFrames{0};  // the frames the last cycle took
    std::atomic<bool> m_refillAsked{false};
    std::atomic<int64_t> m_underruns{0};
};

}  // namespace quenlo
