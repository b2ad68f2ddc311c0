#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/PlayerNode.h"
#include "engine/WakeSignal.h"

namespace quenlo {

// The decoder: one thread that decodes every attached node's schedule ahead into that node's rings
// (PlayerNodeState.h holds the rings, the segments and their readers), and sleeps, never on a timer,
// while no node has both work and room.
//
// Threads and what each touches:
// - main thread: add(), remove(), quit();
// - the decoder thread: run(), the nodes' decodeStep();
// - any thread, the audio thread included: wake() (a WakeSignal: no lock, no allocation).
class EngineDecoder {
public:
    // Starts the thread.
    EngineDecoder();
    ~EngineDecoder() { quit(); }
    EngineDecoder(const EngineDecoder&) = delete;
    EngineDecoder& operator=(const EngineDecoder&) = delete;

    // Main thread: ends the thread; no step runs after it returns.
    void quit();

    // Any thread: there may be work (a schedule, a play, a stop, room in a ring).
    void wake() noexcept { m_wake.notify(); }

    // Main thread.
    void add(PlayerNode::State& node);
    // Returns once no decoding step uses the node any more.
    void remove(PlayerNode::State& node);

private:
    void run();

    // Guarded by m_mutex: taken by the main thread and the decoder thread.
    std::mutex m_mutex;
    bool m_quitting = false;
    std::vector<PlayerNode::State*> m_nodes;

    // Held by the decoder thread for each round of steps, so that remove() can wait one out.
    std::mutex m_step;
    WakeSignal m_wake;
    std::thread m_thread;  // started last, once the rest exists
};

}  // namespace quenlo
