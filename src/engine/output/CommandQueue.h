#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/SpscRing.h"

namespace quenlo {

// Commands from any thread to one loop thread, in the order they were posted. Posting takes a mutex
// that only posters share; the loop thread never locks: it reads the commands in place from a
// lock-free ring, so that copying one (a title, say) never allocates on that thread. Each post makes
// an eventfd readable, which the loop polls.
template <typename Command>
class CommandQueue {
public:
    explicit CommandQueue(std::size_t capacity)
        : m_ring(capacity), m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~CommandQueue() {
        if (m_wakeFd >= 0) close(m_wakeFd);
    }
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // The descriptor the loop polls for input; -1 if none could be made.
    int wakeFd() const { return m_wakeFd; }

    // Any thread. False when the queue is full; nothing is posted then.
    bool post(const Command& command) {
        {
            std::lock_guard lock(m_posting);
            if (!m_ring.push(command)) return false;
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
        return true;
    }

    // Loop thread: clears the wake-up before the commands are read, so that a post made while they
    // are read wakes the loop again.
    void clearWake() {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
    }
    // Loop thread: the oldest command, in place, or null; the loop's own until pop(), so it may take
    // what the command holds (swap a string out) instead of copying it.
    Command* front() { return const_cast<Command*>(m_ring.peek()); }
    void pop() { m_ring.pop(nullptr, 1); }
    // Any thread.
    bool empty() const { return m_ring.readable() == 0; }

private:
    std::mutex m_posting;
    SpscRing<Command> m_ring;
    int m_wakeFd;
};

}  // namespace quenlo
