#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <string>

#include "engine/output/LoopOutput.h"
#include "engine/output/OutputTimeline.h"
#include "engine/output/TimelineDevice.h"

namespace quenlo {

// Plays through the desktop's sound server (PulseAudio, or PipeWire's PulseAudio service) on a libpulse
// threaded main loop, whose thread is the audio thread. What is written where, and what is replaced,
// is the timeline's business; this is the server's side: the connection, the stream, its clock,
// writes at a frame, corks and events.
//
// Everything that touches the server runs on the loop thread, as one state machine (see State), which
// applies the commands that LoopOutput posts.
//
// The connection is made at the first start() (or deviceFormat()) and kept until it fails; the stream
// is kept across start()s, all in the device's one format. The stream is opened corked and corks again
// on pause, so an idle player keeps no device awake. It is not pinned to a device: the server may move
// it (headphones, Bluetooth), which is not a failure, unless it moves onto a stand-in sink
// (StandInSink.h): then no device is left, and that is reported as a loss.
class PulseOutput final : public LoopOutput, private TimelineDevice, private OutputLoop {
public:
    PulseOutput() = default;
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    std::optional<AudioFormat> deviceFormat(std::string* error) override;
    int64_t framesHeard() const override { return m_timeline.framesHeard(); }
    int64_t underrunCount() const override { return m_underruns.load(std::memory_order_acquire); }

private:
    // Where the backend is. Commands wait in the queue while it is Connecting or Opening.
    //   Disconnected -> Connecting -> Ready -> Opening -> Streaming   (open: a start())
    //   Streaming -> Streaming (open: the stream is kept; the engine keeps one format while it lives)
    //   Ready -> Ready: an open with no source asks for the default sink's format (deviceFormat)
    //   Connecting or Opening -> Disconnected: the server refused or did not answer; the open fails
    //   Streaming -> Lost: the stream or the connection failed, reported once; the next open starts
    //                      over from what still works
    //   any -> Closed: shut down
    enum class State { Disconnected, Connecting, Ready, Opening, Streaming, Lost, Closed };

    // An open, or a question for the default device's format, waiting for the server.
    struct PendingOpen {
        uint64_t ticket = 0;
        AudioFormat format;
        AudioRenderSource* source = nullptr;
        bool asksFormat = false;  // no stream is opened: the answer is the default sink's format
    };

    // LoopOutput: the loop.
    OutputLoop* startLoop() override;
    void lock() override { pa_threaded_mainloop_lock(m_loop); }
    void unlock() override { pa_threaded_mainloop_unlock(m_loop); }
    void wait(uint64_t micros) override;
    void signal() override { pa_threaded_mainloop_signal(m_loop, 0); }

    // Loop thread.
    static void onCommandsPosted(pa_mainloop_api* api, pa_io_event* event, int fd, pa_io_event_flags_t flags,
                                 void* self);
    bool holdsCommands() const override { return m_state == State::Connecting || m_state == State::Opening; }
    void enter(State state);
    void beginOpen(const Command& command) override;
    void showTitle() override;
    OutputTimeline* streamingTimeline() override { return isStreaming() ? &m_timeline : nullptr; }
    // Connected: what the pending open wanted next, a stream or the default sink's format.
    void whenConnected();
    void askDefaultSink();
    void answerFormat(const pa_sample_spec& spec);
    void connectContext();
    void openStream();
    void finishOpen();
    void failOpen(const std::string& error);
    void closeStream();
    // At quit: a stream being heard fades out and is let go once that is heard; another is closed at once.
    void retireStream();
    void releaseRetired();
    void closeContext();
    void shutDown(uint64_t ticket) override;
    void reportLoss(OutputLoss loss);
    // Asks which sink the stream is on; a stand-in sink is reported as a loss.
    void checkSink();
    bool isStreaming() const { return m_state == State::Streaming; }
    int64_t framesInMicros(pa_usec_t micros) const;
    int64_t takenFrame(const pa_timing_info& timing) const;

    // TimelineDevice, on the loop thread.
    int64_t readFrame() noexcept override;
    int64_t heardFrame() noexcept override;
    int64_t writableFrames() noexcept override;
    void write(int64_t frame, const float* interleaved, int64_t count) noexcept override;
    void setCorked(bool corked) noexcept override;
    uint64_t nowMicros() noexcept override;
    void wakeAt(uint64_t micros) noexcept override;
    uint64_t replaceMarginFloor() noexcept override;

    // Loop thread: libpulse's callbacks.
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onStreamEvent(pa_stream* stream, const char* name, pa_proplist* properties, void* self);
    static void onWritable(pa_stream* stream, std::size_t bytes, void* self);
    static void onUnderflow(pa_stream* stream, void* self);
    static void onTimingUpdate(pa_stream* stream, void* self);
    static void onStreamMoved(pa_stream* stream, void* self);
    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int end, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void onDefaultSinkInfo(pa_context* context, const pa_sink_info* info, int end, void* self);
    static void onTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* time, void* self);
    static void onRetired(pa_mainloop_api* api, pa_time_event* event, const struct timeval* time, void* self);
    static void onDeadline(pa_mainloop_api* api, pa_time_event* event, const struct timeval* time,
                           void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_io_event* m_commandEvent = nullptr;
    AudioFormat m_deviceFormat;  // the default sink's, as last asked; loop thread, or the loop locked

    // Loop thread only.
    State m_state = State::Disconnected;
    PendingOpen m_pending;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    pa_time_event* m_timer = nullptr;
    pa_time_event* m_deadline = nullptr;  // for the server's answer while connecting or opening
    pa_stream* m_retiring = nullptr;      // the stream fading out at quit
    pa_time_event* m_retireTimer = nullptr;
    uint64_t m_shutdownTicket = 0;  // answered once the retiring stream is let go
    AudioFormat m_streamFormat;
    OutputTimeline m_timeline{*this};
    std::size_t m_bytesPerFrame = 0;
    double m_sampleRate = 0;
    int64_t m_streamEnd = 0;  // frames: the stream's own write index
    bool m_hasRead = false;   // the server has read from the stream
    bool m_corked = true;     // the stream was last told to cork
    bool m_lossReported = false;

    std::atomic<int64_t> m_underruns{0};
};

}  // namespace quenlo
