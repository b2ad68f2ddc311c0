/*
 * Runs completion handlers on a thread of its own: each pass reports pending output events, drains
 * the nodes' rendered segments into one queue, and fires those already heard along with the
 * handlers posted for discarded segments. m_mutex guards the queue and the node list, while output
 * events arrive through atomics.
 */
#include "engine/core/EngineCompletions.h"

#include <algorithm>
#include <chrono>

#include "engine/core/HeardAccount.h"

namespace quenlo {
namespace {

// How often rendered segments are checked against what the output has played.
constexpr auto kCompletionPoll = std::chrono::milliseconds(5);

}  // namespace

EngineCompletions::EngineCompletions(const AudioOutput& output, EngineIncarnations& incarnations)
    : m_output(output), m_incarnations(incarnations) {
    m_thread = std::thread([this] { run(); });
}

void EngineCompletions::quit() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_quitting = true;
    }
    // The thread may be asleep on the signal or in the timed wait, and wake() reaches both; the
    // flag is set first so that either finds it.
    wake();
    m_thread.join();
}

void EngineCompletions::add(PlayerNode::State& node) {
    std::lock_guard lock(m_mutex);
    m_nodes.push_back(&node);
}

void EngineCompletions::remove(PlayerNode::State& node) {
    std::lock_guard lock(m_mutex);
    std::erase(m_nodes, &node);
    std::erase_if(m_awaitingHeard, [&](const Rendered& rendered) { return rendered.node == &node; });
}

void EngineCompletions::post(std::vector<Handler> handlers) {
    {
        std::lock_guard lock(m_mutex);
        for (auto& handler : handlers) m_discarded.push_back(std::move(handler));
    }
    wake();
}

void EngineCompletions::beginRun(int64_t leadFrames) {
    std::lock_guard lock(m_mutex);
    m_leadFrames = leadFrames;
    // Counted under the lock so that a pass never pairs the new run with the old lead.
    m_incarnations.outputRun.fetch_add(1, std::memory_order_acq_rel);
}

void EngineCompletions::finishRun() {
    {
        std::lock_guard lock(m_mutex);
        m_finishedRun = m_incarnations.outputRun.load(std::memory_order_acquire);
    }
    wake();
}

void EngineCompletions::noteOutputEvent(OutputEvent event, OutputLoss loss) noexcept {
    if (event == OutputEvent::Lost) {
        // Stored before the release of m_lossPending, whose acquiring exchange makes the reason
        // visible to reportOutputEvents().
        m_loss.store(loss, std::memory_order_relaxed);
        m_outputLost.store(true, std::memory_order_release);
        m_lossPending.store(true, std::memory_order_release);
    } else {
        m_corkRequestPending.store(true, std::memory_order_release);
    }
    wake();
}

void EngineCompletions::reportOutputEvents() {
    // The exchange comes first, so events repeated between passes collapse into one call, and an
    // event without a handler is still consumed.
    if (m_lossPending.exchange(false, std::memory_order_acq_rel) && m_eventHandler)
        m_eventHandler(OutputEvent::Lost, m_loss.load(std::memory_order_relaxed));
    if (m_corkRequestPending.exchange(false, std::memory_order_acq_rel) && m_eventHandler)
        m_eventHandler(OutputEvent::CorkRequested, OutputLoss::None);
}

bool EngineCompletions::fireHeardCompletions() {
    std::vector<Handler> ready;
    bool awaiting = false;
    {
        std::lock_guard lock(m_mutex);
        for (PlayerNode::State* node : m_nodes) {
            SegmentRendered segment;
            while (node->rendered.pop(&segment, 1) == 1) m_awaitingHeard.push_back({node, segment});
        }
        HeardMoment now;
        now.outputRun = m_incarnations.outputRun.load(std::memory_order_acquire);
        now.finishedRun = m_finishedRun;
        now.framesHeard = m_output.framesHeard();
        now.cuts = m_incarnations.cuts.load(std::memory_order_acquire);
        now.cutFrame = m_incarnations.cutFrame.load(std::memory_order_relaxed);
        now.leadFrames = m_leadFrames;
        // Stops at the first segment not yet heard, so later ones wait behind it even when they
        // belong to another node.
        while (!m_awaitingHeard.empty()) {
            const Rendered& next = m_awaitingHeard.front();
            now.playing = next.node->playing.load(std::memory_order_acquire);
            if (!HeardAccount::isHeard(next.segment, now)) break;
            ready.push_back(next.node->takeHandler(next.segment.segmentId));
            m_awaitingHeard.pop_front();
        }
        for (auto& handler : m_discarded) ready.push_back(std::move(handler));
        m_discarded.clear();
        awaiting = !m_awaitingHeard.empty();
    }
    // Run without the lock, since a handler that calls post() would otherwise deadlock on m_mutex.
    for (const auto& handler : ready)
        if (handler) handler();
    return awaiting;
}

void EngineCompletions::run() {
    while (true) {
        // Taken before looking for work: if it is 7 and a notify during the pass makes the count
        // 8, wait(7) returns at once.
        const uint32_t seen = m_signal.snapshot();
        {
            std::lock_guard lock(m_mutex);
            if (m_quitting) return;
        }
        reportOutputEvents();
        if (!fireHeardCompletions()) {
            m_signal.wait(seen);
            continue;
        }
        std::unique_lock lock(m_mutex);
        // The predicate looks at m_quitting alone, so an ordinary wake() does not cut this wait
        // short; handlers and events posted meanwhile can wait out the 5 ms.
        m_wakeUp.wait_for(lock, kCompletionPoll, [this] { return m_quitting; });
    }
}

}  // namespace quenlo
