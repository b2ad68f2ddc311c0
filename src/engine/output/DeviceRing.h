#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace quenlo {

// The audio a native stream plays from, by frame of the stream: written on the loop thread (at the
// end, or back over frames not yet read), read on the real-time thread, which only copies. Lock-free:
// the read position and the written end are atomics, and the writer never writes at a frame the
// reader may be reading (OutputTimeline keeps its rewrites beyond readFrame() plus a margin), so the
// samples themselves need no guard.
class DeviceRing {
public:
    // Loop thread, while nothing reads.
    void assign(int channels, int64_t frames) {
        m_channels = std::max(1, channels);
        m_frames = std::max<int64_t>(1, frames);
        m_samples.assign(std::size_t(m_frames * m_channels), 0.0f);
        m_read.store(0, std::memory_order_release);
        m_end.store(0, std::memory_order_release);
    }
    int64_t capacity() const noexcept { return m_frames; }

    // Any thread: the next frame the reader takes, and the end of what was written.
    int64_t readFrame() const noexcept { return m_read.load(std::memory_order_acquire); }
    int64_t end() const noexcept { return m_end.load(std::memory_order_acquire); }

    // Loop thread: writes `count` frames at `frame` (from the read position on, within the capacity
    // ahead of it); what was written beyond them is dropped.
    void write(int64_t frame, const float* interleaved, int64_t count) noexcept {
        for (int64_t at = frame; at < frame + count;) {
            const int64_t slot = at % m_frames;
            const int64_t run = std::min(frame + count - at, m_frames - slot);
            std::copy_n(interleaved + (at - frame) * m_channels, run * m_channels,
                        m_samples.data() + slot * m_channels);
            at += run;
        }
        m_end.store(frame + count, std::memory_order_release);
    }

    // Real-time thread: copies up to `count` frames from the read position into `destination` and
    // moves it on; silence fills what was not written. Returns the frames that were written audio.
    int64_t read(float* destination, int64_t count) noexcept {
        const int64_t from = m_read.load(std::memory_order_relaxed);
        const int64_t available = std::clamp<int64_t>(end() - from, 0, count);
        for (int64_t at = from; at < from + available;) {
            const int64_t slot = at % m_frames;
            const int64_t run = std::min(from + available - at, m_frames - slot);
            std::copy_n(m_samples.data() + slot * m_channels, run * m_channels,
                        destination + (at - from) * m_channels);
            at += run;
        }
        std::fill(destination + available * m_channels, destination + count * m_channels, 0.0f);
        m_read.store(from + available, std::memory_order_release);
        return available;
    }

private:
    int m_channels = 1;
    int64_t m_frames = 1;
    std::vector<float> m_samples;
    std::atomic<int64_t> m_read{0};
    std::atomic<int64_t> m_end{0};
};

}  // namespace quenlo
