/*
 * Keeps gains in range and converts them between the player's single-precision list and the list
 * in the settings. Reading back is all or nothing, so the player gets either a full set of bands
 * or none.
 */
#include "playback/EqualizerGains.h"

#include <algorithm>
#include <cmath>

namespace quenlo {

float clampGain(float decibels) {
    // Comparisons with NaN are false, so std::max and std::min would pass it through unchanged.
    if (std::isnan(decibels)) return kMinimumGain;
    return std::min(std::max(decibels, kMinimumGain), kMaximumGain);
}

double clampGain(double decibels) {
    if (std::isnan(decibels)) return kMinimumGain;
    return std::min(std::max(decibels, double(kMinimumGain)), double(kMaximumGain));
}

std::optional<QList<float>> restoredGains(const std::optional<QVariantList>& stored, int bandCount) {
    if (!stored) return std::nullopt;
    QList<double> numbers;
    for (const QVariant& element : *stored) {
        bool ok = false;
        // Texts are what the settings file gives back; a bool or a nested list is not a gain.
        const int type = element.metaType().id();
        // For these two kinds `ok` stays false, so the whole list is refused below.
        const double number =
            type == QMetaType::Bool || type == QMetaType::QVariantList ? 0 : element.toDouble(&ok);
        if (!ok) return std::nullopt;
        numbers.append(number);
    }
    if (numbers.size() != bandCount) return std::nullopt;
    QList<float> gains;
    // Clamped while still double: 1e300 becomes 12 before the narrowing, which could not represent
    // it.
    for (double number : numbers) gains.append(float(clampGain(number)));
    return gains;
}

QList<double> storedGains(const QList<float>& gains) {
    QList<double> widened;
    for (float gain : gains) widened.append(double(gain));
    return widened;
}

}  // namespace quenlo
