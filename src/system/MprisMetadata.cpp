/*
 * Converts the player's published state into the values MPRIS clients expect, without keeping any
 * state, so equal inputs give equal ids and maps that callers can compare.
 */
#include "system/MprisMetadata.h"

#include <cmath>
#include <limits>

#include <QCryptographicHash>
#include <QStringList>

namespace quenlo {

QDBusObjectPath mprisTrackId(const QUrl& trackUrl) {
    // Object path elements allow only [A-Za-z0-9_], so the location is hashed.
    const QByteArray digest = QCryptographicHash::hash(trackUrl.toEncoded(), QCryptographicHash::Sha1);
    // The last path element is a T followed by the 40 hex digits of the SHA-1 digest.
    return QDBusObjectPath(QStringLiteral("/org/quenlo/Quenlo/Track/T") +
                           QString::fromLatin1(digest.toHex()));
}

QVariantMap mprisMetadata(const std::optional<NowPlayingInfo>& info, const QUrl& trackUrl) {
    if (!info) return {};
    QVariantMap metadata;
    if (!trackUrl.isEmpty()) {
        // Wrapped as an object path rather than a string, so that it goes over D-Bus with the type
        // MPRIS gives track ids.
        metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(mprisTrackId(trackUrl)));
        metadata.insert(QStringLiteral("xesam:url"), trackUrl.toString(QUrl::FullyEncoded));
    }
    metadata.insert(QStringLiteral("mpris:length"), toMicroseconds(info->playbackDuration));
    metadata.insert(QStringLiteral("xesam:title"), info->title);
    const QStringList artists = info->artist.isEmpty() ? QStringList() : QStringList{info->artist};
    metadata.insert(QStringLiteral("xesam:artist"), artists);
    metadata.insert(QStringLiteral("xesam:album"), info->albumTitle);
    return metadata;
}

QString mprisPlaybackStatus(const std::optional<NowPlayingPlaybackState>& state, bool hasTrack) {
    if (!state || !hasTrack) return QStringLiteral("Stopped");
    return *state == NowPlayingPlaybackState::Playing ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

qlonglong toMicroseconds(double seconds) {
    // NaN would fail both limit checks below and reach the cast, whose result is then undefined.
    if (std::isnan(seconds)) return 0;
    // Rounds to the nearest microsecond: 2.0000006 s gives 2000001, where the cast alone would
    // give 2000000.
    const double micro = std::round(seconds * 1e6);
    // 2^63 is exactly representable; anything at or past it saturates.
    constexpr double limit = 9223372036854775808.0;
    // Infinities are caught by these two checks as well.
    if (micro >= limit) return std::numeric_limits<qlonglong>::max();
    if (micro <= -limit) return std::numeric_limits<qlonglong>::min();
    return static_cast<qlonglong>(micro);
}

}  // namespace quenlo
