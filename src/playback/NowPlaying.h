#pragma once

#include <optional>

#include <QString>

namespace quenlo {

enum class NowPlayingPlaybackState { Playing = 1, Paused = 2 };

// The six entries the desktop's Now Playing display shows; nothing else is published.
struct NowPlayingInfo {
    QString title;
    QString artist;                  // empty when the track has none
    QString albumTitle;              // empty when the track has none
    double playbackDuration = 0;     // seconds
    double elapsedPlaybackTime = 0;  // seconds
    double playbackRate = 0;         // 1.0 while playing, else 0.0

    bool operator==(const NowPlayingInfo&) const = default;
};

// Receives what the model publishes; MPRIS on Linux. Main thread only; nothing is read back.
class NowPlayingCentre {
public:
    virtual ~NowPlayingCentre() = default;
    virtual void setPlaybackState(NowPlayingPlaybackState state) = 0;
    // Replaces the whole information; absent clears it.
    virtual void setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) = 0;
};

}  // namespace quenlo
