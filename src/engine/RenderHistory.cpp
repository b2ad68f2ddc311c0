#include "engine/RenderHistory.h"

#include <algorithm>

namespace quenlo {
namespace {

// Checkpoints kept; an output writes in pieces of tens of milliseconds, so these span seconds.
constexpr std::size_t kCheckpointCapacity = 256;

}  // namespace

void RenderHistory::prepare(int channels, int64_t frames, std::size_t bandCount) {
    m_channels = std::max(1, channels);
    m_frames = std::max<int64_t>(1, frames);
    m_dry.assign(static_cast<std::size_t>(m_frames) * static_cast<std::size_t>(m_channels), 0.0f);
    m_bandCount = bandCount;
    m_points.assign(kCheckpointCapacity, Checkpoint{});
    m_bands.assign(kCheckpointCapacity * bandCount, EqualizerUnit::State::Band{});
    m_first = m_count = 0;
}

void RenderHistory::recordDry(int64_t frame, const float* interleaved, int64_t count) noexcept {
    // Only the newest m_frames frames can be kept.
    const int64_t skipped = std::max<int64_t>(0, count - m_frames);
    for (int64_t at = frame + skipped; at < frame + count;) {
        const int64_t offset = dryOffset(at);
        const int64_t run = std::min(frame + count - at, m_frames - offset / m_channels);
        std::copy_n(interleaved + (at - frame) * m_channels, run * m_channels, m_dry.data() + offset);
        at += run;
    }
}

void RenderHistory::copyDry(int64_t frame, int64_t count, float* destination) const noexcept {
    for (int64_t at = frame; at < frame + count;) {
        const int64_t offset = dryOffset(at);
        const int64_t run = std::min(frame + count - at, m_frames - offset / m_channels);
        std::copy_n(m_dry.data() + offset, run * m_channels, destination + (at - frame) * m_channels);
        at += run;
    }
}

void RenderHistory::recordCheckpoint(int64_t frame, const EqualizerUnit::State& equalizer, float volume) noexcept {
    if (m_points.empty() || equalizer.bands.size() != m_bandCount) return;
    forgetAfter(frame - 1);
    if (m_count == m_points.size()) {
        m_first = slotOf(1);
        --m_count;
    }
    const std::size_t slot = slotOf(m_count++);
    m_points[slot] = Checkpoint{frame, volume, equalizer.wet};
    std::copy(equalizer.bands.begin(), equalizer.bands.end(), m_bands.begin() + static_cast<std::ptrdiff_t>(slot * m_bandCount));
}

void RenderHistory::forgetAfter(int64_t frame) noexcept {
    while (m_count > 0 && m_points[slotOf(m_count - 1)].frame > frame) --m_count;
}

const RenderHistory::Checkpoint* RenderHistory::checkpointAtOrBefore(int64_t frame, int64_t end) const noexcept {
    for (std::size_t index = m_count; index-- > 0;) {
        const Checkpoint& point = m_points[slotOf(index)];
        if (point.frame > frame) continue;
        return point.frame >= end - m_frames ? &point : nullptr;
    }
    return nullptr;
}

void RenderHistory::restore(const Checkpoint& checkpoint, EqualizerUnit::State& equalizer) const noexcept {
    const auto slot = static_cast<std::size_t>(&checkpoint - m_points.data());
    const auto first = m_bands.begin() + static_cast<std::ptrdiff_t>(slot * m_bandCount);
    std::copy(first, first + static_cast<std::ptrdiff_t>(m_bandCount), equalizer.bands.begin());
    equalizer.wet = checkpoint.wet;
}

}  // namespace quenlo
