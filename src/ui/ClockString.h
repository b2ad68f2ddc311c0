#pragma once

#include <QString>

namespace quenlo {

// Minutes and seconds ("m:ss") of a playback time in seconds; no hours field, so minutes grow past
// 59. Anything not finite or below zero reads "0:00".
QString clockString(double seconds);

}  // namespace quenlo
