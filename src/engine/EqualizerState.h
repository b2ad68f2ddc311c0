#pragma once

#include <vector>

#include "engine/AudioFormat.h"
#include "engine/EqualizerUnit.h"
#include "engine/PeakingBiquad.h"

namespace quenlo {

class GraphHost;

// The audio thread's side of an EqualizerUnit: smoothed parameters and filter state per band.
struct EqualizerUnit::State {
    explicit State(int bandCount) : bands(static_cast<std::size_t>(bandCount)) {}

    // Main thread, while not rendering: sizes the filters for the connected format.
    void prepare(const AudioFormat& format, std::span<const EqualizerBand> parameters, bool unitBypass);

    // Audio thread: filters `frames` interleaved frames in place.
    void process(std::span<const EqualizerBand> parameters, bool unitBypass, float* interleaved,
                 int64_t frames) noexcept;

    // Audio thread: the filters forget the signal, as after silence.
    void clearFilters() noexcept {
        for (Band& band : bands) band.state.reset();
    }

    struct Band {
        float gain = 0;         // dB, as heard now; glides to the band's setting
        float glideFrom = 0;    // dB: where the glide to glideTo began
        float glideTo = 0;      // dB: the band's setting as last read
        int64_t glideDone = 0;  // frames of that glide rendered
        float frequency = 1000;
        float bandwidth = 1;
        PeakingCoefficients coefficients;
        BiquadState state;

        // At 0 dB and staying there: the filter passes its input unchanged, so it is left out. A glide
        // that only passes through 0 dB keeps filtering.
        bool isIdentity() const { return gain == 0.0f && glideTo == 0.0f; }
    };

    GraphHost* host = nullptr;  // main thread: the engine it is attached to
    std::vector<Band> bands;
    float sampleRate = 44100;
    int channels = 2;
    float wet = 1;            // 1: filtered, 0: bypassed; fades between the two when the unit bypass changes
    int64_t glideFrames = 1;  // how long a gain glides
    AudioFormat preparedFor;

private:
    bool followSettings(std::span<const EqualizerBand> parameters) noexcept;
    void glide(int64_t frames) noexcept;
    void processBlock(float* block, int count, float target) noexcept;
    void filterBlock(float* interleaved, int frames) noexcept;
};

}  // namespace quenlo
