/*
 * Pure arithmetic behind track stepping, seeking and the displayed position, kept free of player
 * state.
 */
#include "playback/TransportRules.h"

#include <algorithm>
#include <cmath>

namespace quenlo {

int64_t nextTrackIndex(std::optional<int64_t> current, int64_t trackCount) {
    // trackCount must not be 0; the player returns early on an empty list. With 5 tracks, index 4
    // gives 5 % 5 = 0, and no current track gives 0.
    return (current.value_or(-1) + 1) % trackCount;
}

int64_t previousTrackIndex(std::optional<int64_t> current, int64_t trackCount) {
    const int64_t index = current.value_or(0) - 1;
    return index < 0 ? trackCount - 1 : index;
}

bool previousRestartsTrack(double currentTime) {
    return currentTime > kRestartThresholdSeconds;
}

double seekTarget(double seconds, double duration) {
    if (std::isnan(seconds) || seconds <= 0) return 0;
    return std::min(seconds, duration);
}

double playbackPosition(double segmentOffset, int64_t nodeFrames, double nodeSampleRate, double duration) {
    const double position = segmentOffset + double(nodeFrames) / nodeSampleRate;
    // Zero frames at a rate of 0 give 0/0, and std::min would pass that NaN through.
    if (std::isnan(position)) return duration;
    return std::min(position, duration);
}

bool refreshPublishesNowPlaying(double currentTime) {
    // fmod keeps huge or negative times out of integer overflow; -0 compares equal to 0.
    return std::fmod(std::trunc(currentTime), 3.0) == 0;
}

}  // namespace quenlo
