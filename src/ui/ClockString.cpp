#include "ui/ClockString.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace quenlo {

QString clockString(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return QStringLiteral("0:00");
    // 2^63 s and beyond do not fit a signed 64-bit count; no audio file is that long, so saturate.
    constexpr double kLimit = 9223372036854775808.0;
    const int64_t whole =
        seconds >= kLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(seconds);
    const int64_t minutes = whole / 60;
    const int64_t rest = whole % 60;
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

}  // namespace quenlo
