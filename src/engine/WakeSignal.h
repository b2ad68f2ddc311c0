#pragma once

#include <atomic>
#include <cstdint>

namespace quenlo {

// Wakes one sleeping engine thread from any other thread, the audio thread included: on Linux a
// notify is an atomic increment and, only when someone sleeps, one futex call; never a lock or an
// allocation. A waiter takes a snapshot before looking for work, so a wake in between is never lost.
class WakeSignal {
public:
    uint32_t snapshot() const { return m_count.load(std::memory_order_acquire); }
    // Sleeps until a notify() later than `snapshot`.
    void wait(uint32_t snapshot) const { m_count.wait(snapshot, std::memory_order_acquire); }
    void notify() noexcept {
        m_count.fetch_add(1, std::memory_order_release);
        m_count.notify_one();
    }

private:
    std::atomic<uint32_t> m_count{0};
};

}  // namespace quenlo
