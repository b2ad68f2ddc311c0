/*
 * Picks a track by linear search, comparing the remembered path if there is one and otherwise the
 * remembered file name.
 */
#include "library/TrackChoice.h"

#include "library/FilePaths.h"

namespace quenlo {

namespace {

template <typename Matches>
qsizetype firstMatchOrZero(const QList<MusicTrack>& tracks, Matches matches) {
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (matches(tracks[i])) return i;
    }
    // An empty list gives 0 as well, so the result isn't proof of a valid index; openFolder()
    // checks for tracks before it uses it.
    return 0;
}

}  // namespace

qsizetype chooseTrackIndex(const QList<MusicTrack>& tracks, const std::optional<QString>& lastTrack,
                           const std::optional<QString>& lastTrackPath) {
    if (lastTrackPath) {
        return firstMatchOrZero(
            tracks, [&](const MusicTrack& track) { return pathText(track.url()) == *lastTrackPath; });
    }
    if (lastTrack) {
        return firstMatchOrZero(
            tracks, [&](const MusicTrack& track) { return fileNameText(track.url()) == *lastTrack; });
    }
    return 0;
}

}  // namespace quenlo
