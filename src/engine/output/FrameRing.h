#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quenlo {

// The newest frames of a timeline, by frame index modulo its length, copied in blocks. Sized on one
// thread while nobody reads it; written and read without allocating. Frames before the timeline's
// 0 (audio reaching back before a restart) count below 0.
class FrameRing {
public:
    void assign(int channels, int64_t frames) {
        m_channels = std::max(1, channels);
        m_frames = std::max<int64_t>(1, frames);
        m_samples.assign(static_cast<std::size_t>(m_frames * m_channels), 0.0f);
    }
    int64_t capacity() const noexcept { return m_frames; }
    int channels() const noexcept { return m_channels; }

    // Only the newest capacity() frames of a longer block are kept.
    void write(int64_t frame, const float* interleaved, int64_t count) noexcept {
        const int64_t skipped = std::max<int64_t>(0, count - m_frames);
        forEachRun(frame + skipped, count - skipped, [&](int64_t at, int64_t slot, int64_t run) {
            std::copy_n(interleaved + (at - frame) * m_channels, run * m_channels,
                        m_samples.data() + slot * m_channels);
        });
    }
    void read(int64_t frame, int64_t count, float* destination) const noexcept {
        forEachRun(frame, count, [&](int64_t at, int64_t slot, int64_t run) {
            std::copy_n(m_samples.data() + slot * m_channels, run * m_channels,
                        destination + (at - frame) * m_channels);
        });
    }

private:
    int64_t slotOf(int64_t frame) const noexcept { return ((frame % m_frames) + m_frames) % m_frames; }
    // Calls `copy(frame, slot, frames)` for each contiguous run of [frame, frame + count) in the ring.
    template <typename Copy>
    void forEachRun(int64_t frame, int64_t count, Copy copy) const noexcept {
        for (int64_t at = frame; at < frame + count;) {
            const int64_t slot = slotOf(at);
            const int64_t run = std::min(frame + count - at, m_frames - slot);
            copy(at, slot, run);
            at += run;
        }
    }

    int m_channels = 1;
    int64_t m_frames = 1;
    std::vector<float> m_samples;
};

}  // namespace quenlo
