#pragma once

#include <array>
#include <cmath>
#include <numbers>

namespace quenlo {

constexpr int kMaxChannels = 8;

// RBJ "Audio EQ Cookbook" peaking filter, normalised so that a0 = 1, in single precision.
struct PeakingCoefficients {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    // `bandwidth` in octaves between the -gain/2 dB points, as the cookbook defines it.
    static PeakingCoefficients make(float sampleRate, float frequency, float bandwidth, float gainDecibels) {
        const double a = std::pow(10.0, gainDecibels / 40.0);
        const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
        const double sinW0 = std::sin(w0);
        const double alpha = sinW0 * std::sinh(std::numbers::ln2 / 2.0 * bandwidth * w0 / sinW0);
        const double a0 = 1.0 + alpha / a;
        const double cosTerm = -2.0 * std::cos(w0);
        return {static_cast<float>((1.0 + alpha * a) / a0), static_cast<float>(cosTerm / a0),
                static_cast<float>((1.0 - alpha * a) / a0), static_cast<float>(cosTerm / a0),
                static_cast<float>((1.0 - alpha / a) / a0)};
    }
};

// Transposed direct form II, one state pair per channel. A zero state is also the state of the
// identity filter (0 dB), so a band can be switched in from identity without a step.
struct BiquadState {
    std::array<float, kMaxChannels> z1{};
    std::array<float, kMaxChannels> z2{};

    void reset() {
        z1.fill(0);
        z2.fill(0);
    }

    void process(const PeakingCoefficients& c, float* interleaved, int frames, int channels) {
        for (int frame = 0; frame < frames; ++frame) {
            float* sample = interleaved + frame * channels;
            for (int ch = 0; ch < channels; ++ch) {
                const float x = sample[ch];
                const float y = c.b0 * x + z1[ch];
                z1[ch] = c.b1 * x - c.a1 * y + z2[ch];
                z2[ch] = c.b2 * x - c.a2 * y;
                sample[ch] = y;
            }
        }
    }
};

}  // namespace quenlo
