#pragma once

#include <span>

#include "engine/PeakingBiquad.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace quenlo {

// One filter of a cascade: its coefficients and its state.
struct CascadeStage {
    const PeakingCoefficients* coefficients;
    BiquadState* state;
};

#if defined(__SSE__)
// Interleaved stereo through the stages in series, both channels in one register and each frame
// through every stage in turn: the stages' recurrences then overlap in the CPU instead of running
// one whole block after another. The same arithmetic, in the same order, as BiquadState::process.
// At most kMaxStages stages; the caller splits longer cascades.
class StereoBiquadCascade {
public:
    static constexpr int kMaxStages = 16;

    static void process(std::span<const CascadeStage> stages, float* interleaved, int frames) {
        const int count = static_cast<int>(stages.size());
        __m128 b0[kMaxStages], b1[kMaxStages], b2[kMaxStages], a1[kMaxStages], a2[kMaxStages];
        __m128 z1[kMaxStages], z2[kMaxStages];
        for (int i = 0; i < count; ++i) {
            const PeakingCoefficients& c = *stages[i].coefficients;
            b0[i] = _mm_set1_ps(c.b0);
            b1[i] = _mm_set1_ps(c.b1);
            b2[i] = _mm_set1_ps(c.b2);
            a1[i] = _mm_set1_ps(c.a1);
            a2[i] = _mm_set1_ps(c.a2);
            z1[i] = loadPair(stages[i].state->z1.data());
            z2[i] = loadPair(stages[i].state->z2.data());
        }
        for (int frame = 0; frame < frames; ++frame) {
            float* sample = interleaved + 2 * frame;
            __m128 x = loadPair(sample);
            for (int i = 0; i < count; ++i) {
                const __m128 y = _mm_add_ps(_mm_mul_ps(b0[i], x), z1[i]);
                z1[i] = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b1[i], x), _mm_mul_ps(a1[i], y)), z2[i]);
                z2[i] = _mm_sub_ps(_mm_mul_ps(b2[i], x), _mm_mul_ps(a2[i], y));
                x = y;
            }
            storePair(sample, x);
        }
        for (int i = 0; i < count; ++i) {
            storePair(stages[i].state->z1.data(), z1[i]);
            storePair(stages[i].state->z2.data(), z2[i]);
        }
    }

private:
    // __m64 may alias any type, so two floats load and store through it safely.
    static __m128 loadPair(const float* pair) {
        return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(pair));
    }
    static void storePair(float* pair, __m128 value) { _mm_storel_pi(reinterpret_cast<__m64*>(pair), value); }
};
#endif

}  // namespace quenlo
