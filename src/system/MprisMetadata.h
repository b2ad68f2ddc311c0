#pragma once

#include <optional>

#include <QDBusObjectPath>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include "playback/NowPlaying.h"

namespace quenlo {

// An id for the loaded track that stays the same for as long as the file keeps its location, so a
// client's SetPosition for the track it saw still matches after the list is rescanned.
QDBusObjectPath mprisTrackId(const QUrl& trackUrl);

// The MPRIS Metadata map for what the model published: empty when nothing is loaded. Lengths are
// in microseconds; the artist travels as a list, empty when the track has none. Without a location
// (no model to ask yet) the id and url are left out rather than made up.
QVariantMap mprisMetadata(const std::optional<NowPlayingInfo>& info, const QUrl& trackUrl);

// "Playing" or "Paused" while the model publishes a track; "Stopped" without one (nothing loaded yet,
// or the information cleared since), whatever state was published before.
QString mprisPlaybackStatus(const std::optional<NowPlayingPlaybackState>& state, bool hasTrack);

// Seconds to the microseconds MPRIS counts in; out-of-range and NaN inputs give 0 or the limits.
qlonglong toMicroseconds(double seconds);

}  // namespace quenlo
