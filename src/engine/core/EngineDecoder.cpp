#include "engine/core/EngineDecoder.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "engine/PlayerNodeState.h"

namespace quenlo {
namespace {

// A caller waiting for decoded audio looks again at least this often.
constexpr auto kReadyPoll = std::chrono::milliseconds(10);

}  // namespace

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
    m_decoded.notify_all();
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

void EngineDecoder::waitUntilReady(PlayerNode::State& node, int64_t frameCount) {
    // Without this the decoder could rest at a lead smaller than `frameCount` and never be woken.
    node.requestLead(frameCount);
    wake();
    std::unique_lock lock(m_mutex);
    while (!m_quitting && node.playing.load(std::memory_order_acquire) && node.framesReady() < frameCount &&
           node.isDecoding()) {
        if (node.takeRoomRequest()) wake();
        m_decoded.wait_for(lock, kReadyPoll);
    }
    node.requestLead(0);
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
        if (progressed) {
            // Taking the lock orders the notify after a waiter's check in waitUntilReady().
            { std::lock_guard lock(m_mutex); }
            m_decoded.notify_all();
            continue;
        }
        m_wake.wait(seen);
    }
}

}  // namespace quenlo
