#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace quenlo {

// The engine's one gain ramp: half a cosine over `length` frames from `from` to `to`, reaching
// neither end inside the ramp, so that a fade to or from silence never writes a frame at either level
// twice. Its slope starts and ends at zero: no corner at either end, so a short ramp stays soft.
inline float rampGain(float from, float to, int64_t index, int64_t length) noexcept {
    const double progress = static_cast<double>(index + 1) / static_cast<double>(length + 1);
    const auto eased = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * progress));
    return from + (to - from) * eased;
}

// Scales `count` interleaved frames by the ramp, from its frame `index` on; past its end, by `to`.
inline void applyRamp(float* frames, int64_t count, int channels, float from, float to, int64_t index,
                      int64_t length) noexcept {
    for (int64_t frame = 0; frame < count; ++frame) {
        const float gain = index + frame < length ? rampGain(from, to, index + frame, length) : to;
        for (int ch = 0; ch < channels; ++ch) frames[frame * channels + ch] *= gain;
    }
}

// Fades from `old` into `fresh` over the first `length` frames of `count`, in place in `fresh`.
inline void crossfadeInto(const float* old, float* fresh, int64_t count, int channels,
                          int64_t length) noexcept {
    for (int64_t frame = 0; frame < count && frame < length; ++frame) {
        const float gain = rampGain(0, 1, frame, length);
        for (int ch = 0; ch < channels; ++ch) {
            const int64_t at = frame * channels + ch;
            fresh[at] = old[at] + gain * (fresh[at] - old[at]);
        }
    }
}

// A gain that glides to each new target over a fixed number of frames, however the audio is cut into
// blocks, so that a change never steps.
struct GainRamp {
    float from = 1;
    float to = 1;
    int64_t done = 0;  // frames of the ramp applied so far
    int64_t length = 0;

    // The gain of the last frame applied.
    float level() const noexcept {
        if (done == 0) return from;
        return done >= length ? to : rampGain(from, to, done - 1, length);
    }
    void retarget(float target) noexcept {
        if (target == to) return;
        from = level();
        to = target;
        done = 0;
    }
    void apply(float* frames, int64_t count, int channels) noexcept {
        const int64_t ramped = std::max<int64_t>(0, std::min(count, length - done));
        applyRamp(frames, ramped, channels, from, to, done, length);
        done += ramped;
        if (to == 1.0f || ramped == count) return;
        for (float* sample = frames + ramped * channels; sample != frames + count * channels; ++sample)
            *sample *= to;
    }
};

}  // namespace quenlo
