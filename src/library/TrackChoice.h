#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "library/MusicTrack.h"

namespace quenlo {

// Which track to load after a folder is opened: the first whose path equals `lastTrackPath` when that
// is present (else 0), otherwise the first whose file name equals `lastTrack` (else 0).
qsizetype chooseTrackIndex(const QList<MusicTrack>& tracks, const std::optional<QString>& lastTrack,
                           const std::optional<QString>& lastTrackPath);

}  // namespace quenlo
