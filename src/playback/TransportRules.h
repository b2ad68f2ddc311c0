#pragma once

#include <cstdint>
#include <optional>

namespace quenlo {

// previous() restarts the current track only strictly after this many seconds.
inline constexpr double kRestartThresholdSeconds = 3.0;

// The track after the current one, the first after the last; with none current, the first.
int64_t nextTrackIndex(std::optional<int64_t> current, int64_t trackCount);
// The track before the current one, the last before the first; with none current, the last.
int64_t previousTrackIndex(std::optional<int64_t> current, int64_t trackCount);
bool previousRestartsTrack(double currentTime);

// Where a seek lands: within 0...duration seconds; a time that is not a number lands at 0.
double seekTarget(double seconds, double duration);

// The position shown while playing: the segment's offset plus the node's clock, never beyond the
// track's end; when the sum is not a number, the end.
double playbackPosition(double segmentOffset, int64_t nodeFrames, double nodeSampleRate, double duration);

// The periodic refresh republishes Now Playing only in whole seconds divisible by 3.
bool refreshPublishesNowPlaying(double currentTime);

}  // namespace quenlo
