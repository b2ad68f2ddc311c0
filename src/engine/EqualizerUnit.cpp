#include "engine/EqualizerUnit.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/EqualizerState.h"
#include "engine/PlayerNodeState.h"
#include "engine/StereoBiquadCascade.h"

namespace quenlo {
namespace {

// Parameters are followed every block of this many frames; while a gain glides, every block of
// the smaller size: a filter whose coefficients change in larger steps kinks a low tone audibly
// (the steps move the filter's memory, which at 60 Hz is large). A glide block's new coefficients
// cost a fraction of a microsecond, and only while a gain glides.
constexpr int64_t kBlockFrames = 64;
constexpr int64_t kGlideBlockFrames = 2;
// A gain change glides this long, in seconds, evenly in decibels: heard about as soon as a change of
// volume (3 ms), while a jump across the whole range at 60 Hz bends the waveform over 3 ms.
constexpr float kGlideSeconds = 0.005f;
// The unit bypass fades over this long, in seconds.
constexpr float kFadeSeconds = 0.01f;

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
    glideFrames = std::max<int64_t>(1, std::lround(kGlideSeconds * sampleRate));
    for (Band& band : bands) band.state.reset();
    followSettings(parameters);
    glide(glideFrames);
}

// Takes each band's settings: a new frequency or bandwidth at once, a new gain as the end of a glide
// from the gain heard now. True while a gain glides.
bool EqualizerUnit::State::followSettings(std::span<const EqualizerBand> parameters) noexcept {
    bool gliding = false;
    for (std::size_t i = 0; i < bands.size() && i < parameters.size(); ++i) {
        Band& band = bands[i];
        const EqualizerBand& setting = parameters[i];
        // Above 0.49 of the rate the filter's shape degenerates; a positive minimum keeps it defined.
        const float frequency = std::clamp(setting.frequency(), 1.0f, 0.49f * sampleRate);
        const float bandwidth = std::clamp(setting.bandwidth(), 0.01f, 10.0f);
        const float gain = targetGain(setting);
        if (gain != band.glideTo) {
            // At rest at 0 dB the band is left out, so its memory is stale: it starts as after silence.
            if (band.isIdentity()) band.state.reset();
            band.glideFrom = band.gain;
            band.glideTo = gain;
            band.glideDone = 0;
        }
        if (frequency != band.frequency || bandwidth != band.bandwidth) {
            band.frequency = frequency;
            band.bandwidth = bandwidth;
            band.coefficients = PeakingCoefficients::make(sampleRate, frequency, bandwidth, band.gain);
        }
        gliding = gliding || band.gain != band.glideTo;
    }
    return gliding;
}

// Moves each gliding gain `frames` frames on, evenly in decibels, and refreshes its filter.
void EqualizerUnit::State::glide(int64_t frames) noexcept {
    for (Band& band : bands) {
        if (band.gain == band.glideTo) continue;
        band.glideDone = std::min(glideFrames, band.glideDone + frames);
        const float progress = static_cast<float>(band.glideDone) / static_cast<float>(glideFrames);
        band.gain = band.glideDone == glideFrames
                        ? band.glideTo
                        : band.glideFrom + (band.glideTo - band.glideFrom) * progress;
        band.coefficients = PeakingCoefficients::make(sampleRate, band.frequency, band.bandwidth, band.gain);
    }
}

void EqualizerUnit::State::filterBlock(float* interleaved, int frames) noexcept {
#if defined(__SSE__)
    if (channels == 2) {
        std::array<CascadeStage, StereoBiquadCascade::kMaxStages> stages;
        std::size_t count = 0;
        for (Band& band : bands) {
            if (band.isIdentity()) continue;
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
        if (!band.isIdentity()) band.state.process(band.coefficients, interleaved, frames, channels);
}

void EqualizerUnit::State::process(std::span<const EqualizerBand> parameters, bool unitBypass,
                                   float* interleaved, int64_t frames) noexcept {
    const float target = unitBypass ? 0.0f : 1.0f;
    for (int64_t done = 0; done < frames;) {
        const int64_t blockFrames = followSettings(parameters) ? kGlideBlockFrames : kBlockFrames;
        const int count = static_cast<int>(std::min(blockFrames, frames - done));
        glide(count);
        processBlock(interleaved + done * channels, count, target);
        done += count;
    }
}

void EqualizerUnit::State::processBlock(float* block, int count, float target) noexcept {
    if (wet == 0.0f && target == 0.0f) return;  // bypassed: the input, bit for bit
    if (wet == 0.0f)
        for (Band& band : bands) band.state.reset();
    const float from = wet;
    const float fadeStep = static_cast<float>(count) / (kFadeSeconds * sampleRate);
    wet = target > wet ? std::min(target, wet + fadeStep) : std::max(target, wet - fadeStep);
    if (from == 1.0f && wet == 1.0f) {
        filterBlock(block, count);
        return;
    }
    // Fading between filtered and dry, sample by sample so that the fade has no steps.
    std::array<float, kBlockFrames * kMaxChannels> dry;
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

}  // namespace quenlo
