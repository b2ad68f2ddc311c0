#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/AudioOutput.h"
#include "engine/PlayerNodeState.h"
#include "engine/WakeSignal.h"
#include "engine/core/Incarnations.h"

namespace quenlo {

// The completions: one thread that takes the segments the audio thread rendered to their end, holds
// them until they are heard (HeardAccount::isHeard, against the output's heard frames), and then runs
// their handlers, which hand the completion over to the model (the model queues it onto the main
// thread). Handlers of segments discarded by a stop run there too, and so do the output's events: the
// output's thread only sets atomics here, and this thread calls the engine's event handler.
//
// Threads:
// - main thread: add(), remove(), setEventHandler() (before the output starts), beginRun(),
//   finishRun(), quit(), isOutputLost(), forgetLoss();
// - any engine thread: post();
// - the output's thread (the audio thread included): wake(), noteOutputEvent() (atomics and a
//   WakeSignal; no lock, no allocation);
// - the completion thread: run() and the handlers.
class EngineCompletions {
public:
    using Handler = PlayerNode::CompletionHandler;
    using EventHandler = std::function<void(OutputEvent event, OutputLoss loss)>;

    // Starts the thread, which reads `output`'s heard frames and the cuts.
    EngineCompletions(const AudioOutput& output, EngineIncarnations& incarnations);
    ~EngineCompletions() { quit(); }
    EngineCompletions(const EngineCompletions&) = delete;
    EngineCompletions& operator=(const EngineCompletions&) = delete;

    // Main thread: ends the thread; no handler runs after it returns.
    void quit();

    void add(PlayerNode::State& node);
    // Forgets the node's segments that wait to be heard; their handlers never run.
    void remove(PlayerNode::State& node);
    void post(std::vector<Handler> handlers);
    void wake() noexcept {
        m_signal.notify();
        m_wakeUp.notify_all();
    }

    // Main thread, while nothing renders: the output starts a new run, in which a playing segment
    // counts as heard `leadFrames` before its end is.
    void beginRun(int64_t leadFrames);
    // Main thread, once the output has stopped: what it was handed is all of it that will be heard.
    void finishRun();

    void setEventHandler(EventHandler handler) { m_eventHandler = std::move(handler); }
    void noteOutputEvent(OutputEvent event, OutputLoss loss) noexcept;
    bool isOutputLost() const noexcept { return m_outputLost.load(std::memory_order_acquire); }
    void forgetLoss() noexcept { m_outputLost.store(false, std::memory_order_release); }

private:
    struct Rendered {
        PlayerNode::State* node;
        SegmentRendered segment;
    };

    void run();
    // True while rendered segments still wait to be heard.
    bool fireHeardCompletions();
    void reportOutputEvents();

    const AudioOutput& m_output;
    EngineIncarnations& m_incarnations;  // the completion thread reads; beginRun() counts the runs

    // Output events, from the output's thread to this one.
    std::atomic<bool> m_outputLost{false};
    std::atomic<bool> m_lossPending{false};
    std::atomic<bool> m_corkRequestPending{false};
    std::atomic<OutputLoss> m_loss{OutputLoss::None};
    EventHandler m_eventHandler;  // set on the main thread before the output starts

    // Guarded by m_mutex: the main thread and the completion thread.
    std::mutex m_mutex;
    bool m_quitting = false;
    std::vector<PlayerNode::State*> m_nodes;
    std::deque<Rendered> m_awaitingHeard;
    std::vector<Handler> m_discarded;
    OutputRun m_finishedRun = 0;  // every segment rendered in this run or before counts as heard
    int64_t m_leadFrames = 0;     // a playing segment counts as heard this long before its end is

    // The thread sleeps on the signal while nothing awaits being heard (the audio thread wakes it when
    // a segment's last frame is rendered), and polls the output's clock while something does.
    WakeSignal m_signal;
    std::condition_variable m_wakeUp;
    std::thread m_thread;  // started last, once the rest exists
};

}  // namespace quenlo
