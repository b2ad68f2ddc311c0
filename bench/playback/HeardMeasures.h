#pragma once

#include <chrono>
#include <optional>

#include "support/MonitorCapture.h"

namespace quenlo::bench {

using soundserver::MonitorCapture;

// Where an action's effect shows on a recording of the sink's monitor (a 1 kHz tone or silence).
// Each returns milliseconds from the action, or nothing when the recording does not show the effect.
namespace heard {

using Clock = MonitorCapture::Clock;

// The recording's dating may place an effect up to this long before the action that caused it (the
// sink takes its audio in blocks ahead of the clock): a sound or a click is looked for from this long
// before.
constexpr std::chrono::milliseconds kDatingLead{20};

// The first sound after `at` (or up to kDatingLead before it: then a negative time), which must have
// come in silence.
std::optional<double> onset(const MonitorCapture& capture, Clock::time_point at);
// The start of the first lasting silence after `at`, which must have come while sound played.
std::optional<double> silence(const MonitorCapture& capture, Clock::time_point at);
// The first 1 ms window past the geometric middle between the levels before and after `at`.
std::optional<double> levelChange(const MonitorCapture& capture, Clock::time_point at);
// The longest silence between the first and the last sound in [from, until].
std::optional<double> longestGap(const MonitorCapture& capture, Clock::time_point from,
                                 Clock::time_point until);
// Dips in a steady tone over [from, until]: runs of 1 ms windows whose peak falls below half the
// stretch's median peak (a gap counts as one). Nothing when the stretch holds no tone.
std::optional<int> dips(const MonitorCapture& capture, Clock::time_point from, Clock::time_point until);
// The largest step between neighbouring samples over [from, until]: a cut or a jump in a smooth tone
// shows as a step far above the tone's own.
double largestStep(const MonitorCapture& capture, Clock::time_point from, Clock::time_point until);

}  // namespace heard
}  // namespace quenlo::bench
