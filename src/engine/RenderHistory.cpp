/*
 * Keeps dry frames and a ring of processing-state checkpoints in ascending frame order. prepare()
 * sizes both; a render that goes back then restores a checkpoint and processes the dry audio
 * forward from it.
 */
#include "engine/RenderHistory.h"

#include <algorithm>

namespace quenlo {
namespace {

// Checkpoints kept; an output writes in pieces of tens of milliseconds, so these span seconds.
constexpr std::size_t kCheckpointCapacity = 256;

}  // namespace

void RenderHistory::prepare(int channels, int64_t frames, std::size_t bandCount) {
    m_dry.assign(channels, frames);
    m_bandCount = bandCount;
    m_points.assign(kCheckpointCapacity, Checkpoint{});
    m_bands.assign(kCheckpointCapacity * bandCount, EqualizerUnit::State::Band{});
    m_first = m_count = 0;
}

void RenderHistory::recordCheckpoint(int64_t frame, const EqualizerUnit::State& equalizer,
                                     const GainRamp& volume) noexcept {
    // Before prepare() the ring is empty and slotOf() would divide by zero; a larger band count
    // would overrun the slot's share of m_bands.
    if (m_points.empty() || equalizer.bands.size() != m_bandCount) return;
    forgetAfter(frame - 1);
    if (m_count == m_points.size()) {
        m_first = slotOf(1);
        --m_count;
    }
    const std::size_t slot = slotOf(m_count++);
    m_points[slot] = Checkpoint{frame, volume, equalizer.wet};
    std::copy(equalizer.bands.begin(), equalizer.bands.end(),
              m_bands.begin() + static_cast<std::ptrdiff_t>(slot * m_bandCount));
}

void RenderHistory::forgetAfter(int64_t frame) noexcept {
    while (m_count > 0 && m_points[slotOf(m_count - 1)].frame > frame) --m_count;
}

const RenderHistory::Checkpoint* RenderHistory::checkpointAtOrBefore(int64_t frame,
                                                                     int64_t end) const noexcept {
    for (std::size_t index = m_count; index-- > 0;) {
        const Checkpoint& point = m_points[slotOf(index)];
        if (point.frame > frame) continue;
        // Older checkpoints lie further back, so the search ends here: with capacity 4096 and
        // `end` 10000, frame 5904 still serves and 5903 gives null.
        return point.frame >= end - m_dry.capacity() ? &point : nullptr;
    }
    return nullptr;
}

void RenderHistory::restore(const Checkpoint& checkpoint, EqualizerUnit::State& equalizer) const noexcept {
    // The slot comes from the address, so `checkpoint` must be the element inside m_points, never
    // a copy. Its volume is left to the caller.
    const auto slot = static_cast<std::size_t>(&checkpoint - m_points.data());
    const auto first = m_bands.begin() + static_cast<std::ptrdiff_t>(slot * m_bandCount);
    std::copy(first, first + static_cast<std::ptrdiff_t>(m_bandCount), equalizer.bands.begin());
    equalizer.wet = checkpoint.wet;
}

}  // namespace quenlo
