/*
 * Turns the player's track, times and playing flag into the values a NowPlayingCentre takes, as
 * pure functions that keep no state.
 */
#include "playback/NowPlayingEntries.h"

namespace quenlo {

NowPlayingInfo makeNowPlayingInfo(const MusicTrack& track, double duration, double currentTime,
                                  bool isPlaying) {
    NowPlayingInfo info;
    info.title = track.title();
    // A missing artist or album becomes an empty text, so the display entries need no optional.
    info.artist = track.artist().value_or(QString());
    info.albumTitle = track.album().value_or(QString());
    info.playbackDuration = duration;
    info.elapsedPlaybackTime = currentTime;
    info.playbackRate = isPlaying ? 1.0 : 0.0;
    return info;
}

NowPlayingPlaybackState nowPlayingState(bool isPlaying) {
    return isPlaying ? NowPlayingPlaybackState::Playing : NowPlayingPlaybackState::Paused;
}

}  // namespace quenlo
