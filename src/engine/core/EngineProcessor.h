#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/AudioFormat.h"
#include "engine/EqualizerState.h"
#include "engine/RenderHistory.h"
#include "engine/output/Ramp.h"

namespace quenlo {

class MainMixer;

// The processor: the equalizer and the mixer's volume over what the node rendered, with checkpoints
// of their state every 1,024 output frames and the node's dry audio (RenderHistory), so that the
// unheard part of the output can be rendered again with new settings (rerender), and the filters'
// state at any recent frame can be had again (restoreStateAt).
//
// Threads: begin() on the main thread while nothing renders (it allocates); everything else on the
// audio thread, which alone touches every field while the output runs. The settings themselves
// (bands, bypass, volume) are atomics of the unit and the mixer, read here as they are.
class EngineProcessor {
public:
    using Bands = std::vector<EqualizerUnit::State::Band>;

    explicit EngineProcessor(const MainMixer& mixer) : m_mixer(mixer) {}

    // Main thread, while nothing renders: processes through `unit` (whose audio-thread side is
    // `equalizer`) in `format`, keeping `keptFrames` of history; the volume starts where the mixer is,
    // and the node's fade-in is `rampFrames` long.
    void begin(EqualizerUnit& unit, EqualizerUnit::State& equalizer, const AudioFormat& format,
               int64_t keptFrames, int64_t rampFrames);

    // Audio thread: `destination` holds the node's dry audio for output frames [outputFrame,
    // outputFrame + frameCount): recorded, then filtered and its volume applied in place, then a
    // pending fade-in (fadeInAfterFilters) applied. Ends what has been rendered there.
    void processFresh(float* destination, int64_t frameCount, int64_t outputFrame) noexcept;
    // Audio thread: see AudioRenderSource::rerender.
    bool rerender(float* destination, int64_t outputFrame, int64_t frameCount) noexcept;
    // Audio thread: the equalizer and the volume as they were just before `outputFrame`, from the
    // newest checkpoint before it and the audio rendered since; false when that is no longer kept.
    bool restoreStateAt(int64_t outputFrame) noexcept;

    // Audio thread: the next processFresh() fades its first `frames` in after the filters, as frames
    // [rampDone, rampDone + frames) of a ramp of `rampFrames`; they start at `outputFrame`.
    void fadeInAfterFilters(int64_t outputFrame, int64_t frames, int64_t rampDone) noexcept;

    // Audio thread: the output frame just after the last one processed.
    int64_t renderedEnd() const noexcept { return m_renderedEnd; }
    // Audio thread: the node's dry audio kept for [frame, frame + count).
    void copyDry(int64_t frame, int64_t count, float* destination) const noexcept {
        m_history.copyDry(frame, count, destination);
    }
    // Audio thread: what was processed before no longer leads up to what comes next.
    void forgetHistory() noexcept { m_history.forgetAll(); }
    // Audio thread: the filters forget the signal, as after silence.
    void clearFilters() noexcept { m_equalizer->clearFilters(); }
    // Audio thread: the filters' state, taken and put back.
    const Bands& bands() const noexcept { return m_equalizer->bands; }
    // Sizes must match; otherwise nothing changes.
    void loadBands(const Bands& bands) noexcept;

private:
    void process(float* destination, int64_t frameCount, int64_t outputFrame) noexcept;
    void applyVolume(float* destination, int64_t frameCount) noexcept;

    const MainMixer& m_mixer;
    // Fixed while the output runs (set by begin()).
    EqualizerUnit* m_unit = nullptr;
    EqualizerUnit::State* m_equalizer = nullptr;
    int m_channels = 0;
    int64_t m_rampFrames = 0;

    // Audio thread.
    int64_t m_renderedEnd = 0;
    GainRamp m_volume;  // the volume as rendered, gliding to the mixer's
    RenderHistory m_history;
    std::vector<float> m_warmUp;  // scratch for audio rendered again before what is replaced
    // The kept audio's fade-in, applied after filters that go on (fadeInAfterFilters).
    int64_t m_fadeFrom = 0;
    int64_t m_fadeFrames = 0;
    int64_t m_fadeEnd = std::numeric_limits<int64_t>::min();  // the output frame after the last one faded so
};

}  // namespace quenlo
