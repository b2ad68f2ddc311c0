#include "engine/core/EngineDecoder.h"

#include <pthread.h>

#include <algorithm>

#include "engine/PlayerNodeState.h"

namespace quenlo {
EngineDecoder::EngineDecoder() {
    m_thread = std::thread([this] { run(); });
    // Named, so that its CPU time can be told apart (top -H, /proc/self/task).
    pthread_setname_np(m_thread.native_handle(), "quenlo-decoder");
}

void EngineDecoder::quit() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_quitting = true;
    }
    m_wake.notify();
    m_thread.join();
}

void EngineDecoder::add(PlayerNode::State& node) {
    {
        std::lock_guard lock(m_mutex);
        m_nodes.push_back(&node);
    }
    wake();
}

void EngineDecoder::remove(PlayerNode::State& node) {
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_nodes, &node);
    }
    // Wait out a decoding step that may still be using the node.
    std::lock_guard step(m_step);
}

// Decodes while any node has work and room; otherwise sleeps until woken, never on a timer.
void EngineDecoder::run() {
    std::vector<float> scratch;
    std::vector<PlayerNode::State*> nodes;
    while (true) {
        const uint32_t seen = m_wake.snapshot();
        bool progressed = false;
        {
            std::unique_lock lock(m_mutex);
            if (m_quitting) return;
            nodes = m_nodes;
            std::lock_guard step(m_step);
            lock.unlock();
            for (PlayerNode::State* node : nodes)
                progressed = node->decodeStep(scratch) == DecodeProgress::Decoded || progressed;
        }
        if (progressed) continue;
        m_wake.wait(seen);
    }
}

}  // namespace quenlo
