#pragma once

#include "library/MusicTrack.h"
#include "playback/NowPlaying.h"

namespace quenlo {

// The six entries for `track`: its title (not the display title), artist and album (empty texts when
// absent), the duration, the elapsed time, and a rate of 1 while playing, else 0.
NowPlayingInfo makeNowPlayingInfo(const MusicTrack& track, double duration, double currentTime,
                                  bool isPlaying);

// Playing (1) or paused (2).
NowPlayingPlaybackState nowPlayingState(bool isPlaying);

}  // namespace quenlo
