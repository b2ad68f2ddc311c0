#include "engine/EqualizerUnit.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/EqualizerState.h"
#include "engine/PlayerNodeState.h"
#include "engine/StereoBiquadCascade.h"

namespace quenlo {
namespace {

// Parameters are followed every block of this many frames.
constexpr int kBlockFrames = 64;
// Gain changes glide with this time constant, in seconds: fast enough to follow a slider, slow
// enough that a jump of 24 dB does not click.
constexpr float kGlideSeconds = 0.015f;
// The unit bypass fades over this long, in seconds.
constexpr float kFadeSeconds = 0.01f;
constexpr float kSnapDecibels = 0.01f;

float targetGain(const EqualizerBand& band) {
    return band.bypass() ? 0.0f : std::clamp(band.gain(), -96.0f, 96.0f);
}

}  // namespace

void EqualizerBand::setFilterType(EqualizerFilterType type) {
    m_filterType.store(static_cast<int>(type), std::memory_order_relaxed);
    changed();
}
void EqualizerBand::setFrequency(float hertz) {
    m_frequency.store(hertz, std::memory_order_relaxed);
    changed();
}
void EqualizerBand::setBandwidth(float octaves) {
    m_bandwidth.store(octaves, std::memory_order_relaxed);
    changed();
}
void EqualizerBand::setGain(float decibels) {
    m_gain.store(decibels, std::memory_order_relaxed);
    changed();
}
void EqualizerBand::setBypass(bool bypass) {
    m_bypass.store(bypass, std::memory_order_relaxed);
    changed();
}
void EqualizerBand::changed() {
    if (m_unit != nullptr) m_unit->changed();
}
EqualizerFilterType EqualizerBand::filterType() const {
    return static_cast<EqualizerFilterType>(m_filterType.load(std::memory_order_relaxed));
}
float EqualizerBand::frequency() const {
    return m_frequency.load(std::memory_order_relaxed);
}
float EqualizerBand::bandwidth() const {
    return m_bandwidth.load(std::memory_order_relaxed);
}
float EqualizerBand::gain() const {
    return m_gain.load(std::memory_order_relaxed);
}
bool EqualizerBand::bypass() const {
    return m_bypass.load(std::memory_order_relaxed);
}

EqualizerUnit::EqualizerUnit(int bandCount)
    : m_bands(std::make_unique<EqualizerBand[]>(static_cast<std::size_t>(std::max(0, bandCount)))),
      m_bandCount(std::max(0, bandCount)),
      m_state(std::make_unique<State>(m_bandCount)) {
    for (EqualizerBand& band : bands()) band.m_unit = this;
}

EqualizerUnit::~EqualizerUnit() {
    if (m_state->host != nullptr) m_state->host->detach(*this);
}

std::span<EqualizerBand> EqualizerUnit::bands() {
    return {m_bands.get(), static_cast<std::size_t>(m_bandCount)};
}

void EqualizerUnit::setBypass(bool bypass) {
    m_bypass.store(bypass, std::memory_order_relaxed);
    changed();
}
void EqualizerUnit::changed() {
    if (m_state->host != nullptr) m_state->host->settingsChanged(*this);
}
bool EqualizerUnit::bypass() const {
    return m_bypass.load(std::memory_order_relaxed);
}

void EqualizerUnit::State::prepare(const AudioFormat& format, std::span<const EqualizerBand> parameters,
                                   bool unitBypass) {
    sampleRate = static_cast<float>(format.sampleRate > 0 ? format.sampleRate : 44100);
    channels = std::clamp(format.channelCount, 1, kMaxChannels);
    preparedFor = format;
    wet = unitBypass ? 0.0f : 1.0f;
    for (Band& band : bands) band.state.reset();
    followParameters(parameters, true);
}

// Brings each band's heard parameters one block closer to its settings and refreshes its filter.
void EqualizerUnit::State::followParameters(std::span<const EqualizerBand> parameters, bool snap) noexcept {
    const float glide = 1.0f - std::exp(-kBlockFrames / (kGlideSeconds * sampleRate));
    for (std::size_t i = 0; i < bands.size() && i < parameters.size(); ++i) {
        Band& band = bands[i];
        const EqualizerBand& setting = parameters[i];
        // Above 0.49 of the rate the filter's shape degenerates; a positive minimum keeps it defined.
        const float frequency = std::clamp(setting.frequency(), 1.0f, 0.49f * sampleRate);
        const float bandwidth = std::clamp(setting.bandwidth(), 0.01f, 10.0f);
        const float gain = targetGain(setting);
        if (gain == band.gain && frequency == band.frequency && bandwidth == band.bandwidth) continue;
        const bool wasIdentity = band.gain == 0.0f;
        band.gain += (gain - band.gain) * glide;
        if (snap || std::abs(gain - band.gain) < kSnapDecibels) band.gain = gain;
        band.frequency = frequency;
        band.bandwidth = bandwidth;
        if (wasIdentity) band.state.reset();
        band.coefficients = PeakingCoefficients::make(sampleRate, frequency, bandwidth, band.gain);
    }
}

void EqualizerUnit::State::filterBlock(float* interleaved, int frames) noexcept {
#if defined(__SSE__)
    if (channels == 2) {
        std::array<CascadeStage, StereoBiquadCascade::kMaxStages> stages;
        std::size_t count = 0;
        for (Band& band : bands) {
            if (band.gain == 0.0f) continue;
            stages[count++] = {&band.coefficients, &band.state};
            if (count == stages.size()) {
                StereoBiquadCascade::process({stages.data(), count}, interleaved, frames);
                count = 0;
            }
        }
        if (count > 0) StereoBiquadCascade::process({stages.data(), count}, interleaved, frames);
        return;
    }
#endif
    for (Band& band : bands)
        if (band.gain != 0.0f) band.state.process(band.coefficients, interleaved, frames, channels);
}

void EqualizerUnit::State::process(std::span<const EqualizerBand> parameters, bool unitBypass,
                                   float* interleaved, int64_t frames) noexcept {
    const float target = unitBypass ? 0.0f : 1.0f;
    const float fadeStep = kBlockFrames / (kFadeSeconds * sampleRate);
    std::array<float, kBlockFrames * kMaxChannels> dry{};
    for (int64_t done = 0; done < frames; done += kBlockFrames) {
        const int count = static_cast<int>(std::min<int64_t>(kBlockFrames, frames - done));
        float* block = interleaved + done * channels;
        followParameters(parameters, false);
        if (wet == 0.0f && target == 0.0f) continue;  // bypassed: the input, bit for bit
        if (wet == 0.0f)
            for (Band& band : bands) band.state.reset();
        const float from = wet;
        wet = target > wet ? std::min(target, wet + fadeStep) : std::max(target, wet - fadeStep);
        if (from == 1.0f && wet == 1.0f) {
            filterBlock(block, count);
            continue;
        }
        // Fading between filtered and dry, sample by sample so that the fade has no steps.
        std::copy_n(block, count * channels, dry.begin());
        filterBlock(block, count);
        for (int frame = 0; frame < count; ++frame) {
            const float mix = from + (wet - from) * static_cast<float>(frame + 1) / static_cast<float>(count);
            for (int ch = 0; ch < channels; ++ch) {
                float& sample = block[frame * channels + ch];
                sample = dry[static_cast<std::size_t>(frame * channels + ch)] +
                         mix * (sample - dry[static_cast<std::size_t>(frame * channels + ch)]);
            }
        }
    }
}

}  // namespace quenlo
