// The equalizer: restore at start-up, band layout, and the panel's three operations.
#include "engine/EqualizerUnit.h"
#include "playback/EqualizerGains.h"
#include "playback/MusicPlayer.h"
#include "playback/SettingsKeys.h"

namespace quenlo {
namespace {

constexpr float kBandwidthOctaves = 1.0f;

}  // namespace

// Only the published values change here; setUpEqualizerBands() carries them to the unit, and
// nothing is written back to the settings.
void MusicPlayer::restoreEqualizer() {
    if (auto gains = restoredGains(m_defaults->arrayValue(settingsKeys::eqGains), kBandCount))
        setEqGains(std::move(*gains));
    // A value of another kind counts as none, so the equalizer stays on.
    if (const auto enabled = m_defaults->booleanValue(settingsKeys::eqEnabled)) setEqEnabledValue(*enabled);
}

void MusicPlayer::setUpEqualizerBands() {
    const auto bands = m_equalizer->bands();
    for (int index = 0; index < kBandCount; ++index) {
        EqualizerBand& band = bands[size_t(index)];
        band.setFilterType(EqualizerFilterType::Parametric);
        band.setFrequency(eqFrequencies[size_t(index)]);
        band.setBandwidth(kBandwidthOctaves);
        // The list has kBandCount entries: it starts that long, restoredGains() accepts no other
        // length, and setEQGain() only replaces entries.
        band.setGain(m_eqGains.at(index));
        band.setBypass(!m_eqEnabled);
    }
    m_equalizer->setBypass(!m_eqEnabled);
}

double MusicPlayer::eqMinimumGain() {
    return kMinimumGain;
}

double MusicPlayer::eqMaximumGain() {
    return kMaximumGain;
}

void MusicPlayer::setEQGain(float gain, int index) {
    if (index < 0 || index >= m_eqGains.size()) return;
    const float clamped = clampGain(gain);
    // Works on a copy so that the new list goes through setEqGains() and is announced; a gain of
    // 15 for band 2 is published, applied and stored as 12.
    QList<float> gains = m_eqGains;
    gains[index] = clamped;
    setEqGains(std::move(gains));
    m_equalizer->bands()[size_t(index)].setGain(clamped);
    m_defaults->setDoubleArray(settingsKeys::eqGains, storedGains(m_eqGains));
}

void MusicPlayer::setEQEnabled(bool enabled) {
    setEqEnabledValue(enabled);
    setEqualizerBypass(!enabled);
    m_defaults->setBool(settingsKeys::eqEnabled, enabled);
}

// Switches the unit and its bands together, as at start-up; the gains stay as they are, so
// switching back on brings back the same curve.
void MusicPlayer::setEqualizerBypass(bool bypass) {
    m_equalizer->setBypass(bypass);
    for (EqualizerBand& band : m_equalizer->bands()) band.setBypass(bypass);
}

void MusicPlayer::resetEQ() {
    const qsizetype count = m_eqGains.size();
    // Each pass through setEQGain() notifies and writes the whole list, so five bands mean five of
    // each.
    for (int index = 0; index < count; ++index) setEQGain(0, index);
}

}  // namespace quenlo
