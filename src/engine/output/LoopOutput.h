#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/AudioOutput.h"
#include "engine/output/CommandQueue.h"
#include "engine/output/OutputTimeline.h"

namespace quenlo {

// A backend's loop thread as its callers see it: its lock, and a wait for its signal.
class OutputLoop {
public:
    virtual ~OutputLoop() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // The loop locked: waits for signal() for at most `micros`, letting the lock go meanwhile. May
    // return early.
    virtual void wait(uint64_t micros) = 0;
    // Loop thread, holding its lock: wakes the callers waiting.
    virtual void signal() = 0;
};

// The caller's side of a backend whose stream lives on a loop thread of its own (PulseOutput,
// PipeWireOutput), as mpv keeps it in audio/out/buffer.c: every public call posts a command, which
// the loop applies in order; only start(), stop() and the shut-down wait, for their own command's
// answer, with a deadline. The backend runs the loop and applies the commands.
class LoopOutput : public AudioOutput {
public:
    void setEventHandler(EventHandler handler) override { m_handler = std::move(handler); }
    bool start(const AudioFormat& format, AudioRenderSource& source, std::string* error) override;
    void stop() override;
    void resume() override;
    void pause() override;
    void flush() override;
    void refresh() override;
    void setStreamTitle(const std::string& title) override;
    double fadeSeconds() const override { return OutputTimeline::fadeSeconds(); }
    // A segment counts as played this long before its end is heard, in seconds: enough for the player
    // to load the next track and for its first audio to reach the server ahead of that end (the
    // replace margin, the sink's latency, a wake-up, opening and decoding a little of the file).
    double completionLeadSeconds() const override { return 0.06; }
    long renderThreadId() const override { return m_loopThreadId.load(std::memory_order_acquire); }

protected:
    // A server that does not answer within this long is treated as absent, in microseconds.
    static constexpr uint64_t kServerTimeout = 3'000'000;

    enum class Kind { Open, Detach, Resume, Pause, Flush, Refresh, Title, Shutdown };
    struct Command {
        Command() = default;
        explicit Command(Kind what) : kind(what) {}
        Kind kind = Kind::Resume;
        uint64_t ticket = 0;  // answered with this, for the calls that wait
        AudioFormat format;
        AudioRenderSource* source = nullptr;
        std::string title;
    };

    LoopOutput();
    ~LoopOutput() override = default;

    // Caller's thread: runs the backend's loop thread, which calls takeCommands() whenever
    // commandWakeFd() is readable. Null when it could not.
    virtual OutputLoop* startLoop() = 0;
    int commandWakeFd() const { return m_commands.wakeFd(); }
    // Caller's thread: an open with no source, which a backend that can tell the device's format
    // takes as a connect; waits as start() does.
    bool connect(std::string* error) { return open({}, nullptr, error); }
    // Caller's thread, first in the backend's destructor: lets what plays fade out (a wait of a few
    // tens of milliseconds, at most a second), then the loop has closed everything. False when no
    // loop was ever started.
    bool awaitShutdown();
    OutputLoop* loop() const { return m_loop; }

    // Loop thread only: the title of the stream (the track's), as the commands last set it.
    std::string m_title;

    // Loop thread.
    // Applies the posted commands in order, except while the backend holds them (waiting for its
    // server); the backend calls it again when it stops holding them. A callback made from inside
    // a command does not apply more: that command is not done yet.
    void takeCommands();
    void applyCommands();
    virtual bool holdsCommands() const = 0;
    // What each backend does for a command; the rest is done alike for both (apply).
    virtual void beginOpen(const Command& command) = 0;
    virtual void shutDown(uint64_t ticket) = 0;
    // Names the live stream as m_title says.
    virtual void showTitle() = 0;
    // The timeline of the stream the commands act on; null after a loss or before any stream.
    virtual OutputTimeline* streamingTimeline() = 0;
    // Answers the waiting call with `ticket`; `error` is user-readable.
    void answer(uint64_t ticket, bool ok, const char* error);
    void report(OutputEvent event, OutputLoss loss) {
        if (m_handler) m_handler(event, loss);
    }

private:
    bool open(const AudioFormat& format, AudioRenderSource* source, std::string* error);
    // Posts and returns the command's ticket (0 when there is no loop).
    uint64_t post(Command command);
    // Waits for the loop's answer to `ticket`, for at most `timeout` microseconds; false on timeout.
    bool awaitAnswer(uint64_t ticket, uint64_t timeout);
    template <typename Predicate>
    bool waitOnLoop(uint64_t timeout, Predicate isSettled);

    // Caller's thread only.
    EventHandler m_handler;
    std::string m_callerTitle;
    uint64_t m_lastTicket = 0;
    OutputLoop* m_loop = nullptr;
    CommandQueue<Command> m_commands;

    // Loop thread, or the loop locked.
    uint64_t m_answered = 0;
    bool m_answerOk = false;
    std::string m_answerError;

    void apply(Command& command);

    // Loop thread only.
    bool m_applying = false;

    std::atomic<long> m_loopThreadId{0};  // learnt from the loop's first command: an open
};

}  // namespace quenlo
