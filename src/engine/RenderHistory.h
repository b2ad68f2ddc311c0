#pragma once

#include <cstdint>
#include <vector>

#include "engine/EqualizerState.h"
#include "engine/output/FrameRing.h"
#include "engine/output/Ramp.h"

namespace quenlo {

// The last moments of what the engine rendered, so that audio an output still holds unheard can be
// rendered again with new volume and equalizer settings: the node's audio as it came, and at points
// of the output's timeline the processing state it met there. Sized on the main thread; recorded and
// read on the audio thread without allocating.
class RenderHistory {
public:
    struct Checkpoint {
        int64_t frame = 0;
        GainRamp volume;
        float wet = 1;
    };

    // Main thread, while nothing renders: keeps `frames` frames of `channels` channels.
    void prepare(int channels, int64_t frames, std::size_t bandCount);

    // Audio thread.
    void recordDry(int64_t frame, const float* interleaved, int64_t count) noexcept {
        m_dry.write(frame, interleaved, count);
    }
    // Replaces a checkpoint at `frame`, if there is one.
    void recordCheckpoint(int64_t frame, const EqualizerUnit::State& equalizer,
                          const GainRamp& volume) noexcept;
    bool hasCheckpoints() const noexcept { return m_count > 0; }
    // Audio from the next frame on will be rendered anew.
    void forgetAfter(int64_t frame) noexcept;
    void forgetAll() noexcept { m_count = 0; }
    // The newest checkpoint at or before `frame` from which the audio up to `end` is still kept.
    const Checkpoint* checkpointAtOrBefore(int64_t frame, int64_t end) const noexcept;
    void restore(const Checkpoint& checkpoint, EqualizerUnit::State& equalizer) const noexcept;
    void copyDry(int64_t frame, int64_t count, float* destination) const noexcept {
        m_dry.read(frame, count, destination);
    }

private:
    std::size_t slotOf(std::size_t index) const noexcept { return (m_first + index) % m_points.size(); }

    FrameRing m_dry;
    std::size_t m_bandCount = 0;
    std::vector<Checkpoint> m_points;                 // a ring, oldest at m_first
    std::vector<EqualizerUnit::State::Band> m_bands;  // m_bandCount per checkpoint slot
    std::size_t m_first = 0;
    std::size_t m_count = 0;
};

}  // namespace quenlo
