#pragma once

#include <optional>

#include <QList>
#include <QVariantList>

namespace quenlo {

inline constexpr float kMinimumGain = -12.0f;  // dB
inline constexpr float kMaximumGain = 12.0f;   // dB

// Into -12...+12 dB; a gain that is not a number gives -12.
float clampGain(float decibels);
double clampGain(double decibels);

// The band gains to start with from the stored list: exactly `bandCount` numbers, each clamped and
// narrowed to single precision. Absent when nothing usable is stored (missing, not numbers, wrong length).
std::optional<QList<float>> restoredGains(const std::optional<QVariantList>& stored, int bandCount);

// The list as stored: each gain widened to double precision, in band order.
QList<double> storedGains(const QList<float>& gains);

}  // namespace quenlo
