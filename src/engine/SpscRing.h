#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quenlo {

// A lock-free ring for exactly one producer thread and one consumer thread. Storage is allocated
// once, by the constructor; push and pop never allocate, block or lock.
template <typename T>
class SpscRing {
public:
    explicit SpscRing(std::size_t capacity) : m_storage(new T[capacity]()), m_capacity(capacity) {}

    std::size_t capacity() const { return m_capacity; }

    // While neither side uses it: empties the ring and allocates its storage anew.
    void reallocate(std::size_t capacity) {
        m_storage.reset(new T[capacity]());
        m_capacity = capacity;
        m_written.store(0, std::memory_order_relaxed);
        m_read.store(0, std::memory_order_relaxed);
    }

    // Consumer and producer: elements that can be popped right now.
    std::size_t readable() const {
        return static_cast<std::size_t>(m_written.load(std::memory_order_acquire) -
                                        m_read.load(std::memory_order_acquire));
    }

    // Running totals of everything pushed and popped; their difference is the fill.
    uint64_t pushedTotal() const { return m_written.load(std::memory_order_acquire); }
    uint64_t poppedTotal() const { return m_read.load(std::memory_order_acquire); }

    // Producer: room that can be pushed right now.
    std::size_t writable() const { return m_capacity - readable(); }

    // Producer. Pushes all of `count` or nothing; false when there is no room.
    bool push(const T* source, std::size_t count) {
        if (count > writable()) return false;
        const uint64_t written = m_written.load(std::memory_order_relaxed);
        const std::size_t at = static_cast<std::size_t>(written % m_capacity);
        const std::size_t firstPart = std::min(count, m_capacity - at);
        std::copy(source, source + firstPart, m_storage.get() + at);
        std::copy(source + firstPart, source + count, m_storage.get());
        m_written.store(written + count, std::memory_order_release);
        return true;
    }

    bool push(const T& value) { return push(&value, 1); }

    // Consumer. Pops up to `count` into `destination` (null: drops them); returns how many.
    std::size_t pop(T* destination, std::size_t count) {
        count = std::min(count, readable());
        const uint64_t read = m_read.load(std::memory_order_relaxed);
        if (destination != nullptr) {
            const std::size_t at = static_cast<std::size_t>(read % m_capacity);
            const std::size_t firstPart = std::min(count, m_capacity - at);
            const T* storage = m_storage.get();
            std::copy(storage + at, storage + at + firstPart, destination);
            std::copy(storage, storage + (count - firstPart), destination + firstPart);
        }
        m_read.store(read + count, std::memory_order_release);
        return count;
    }

    // Consumer: the element `offset` places after the next one, without popping; null past the end.
    const T* peek(std::size_t offset = 0) const {
        if (offset >= readable()) return nullptr;
        return m_storage.get() + (m_read.load(std::memory_order_relaxed) + offset) % m_capacity;
    }

private:
    std::unique_ptr<T[]> m_storage;
    std::size_t m_capacity;
    // Running totals; their difference is the fill. 64 bits never wrap in practice.
    alignas(64) std::atomic<uint64_t> m_written{0};
    alignas(64) std::atomic<uint64_t> m_read{0};
};

}  // namespace quenlo
