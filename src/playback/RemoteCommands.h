#pragma once

#include <functional>
#include <optional>

namespace quenlo {

// The media keys and the desktop's Now Playing controls.
enum class RemoteCommand { Play, Pause, TogglePlayPause, NextTrack, PreviousTrack, ChangePlaybackPosition };

enum class RemoteCommandStatus { Success = 0, CommandFailed = 200 };

struct RemoteCommandEvent {
    RemoteCommand command = RemoteCommand::Play;
    // Present exactly when this is a change-position event: the requested position in seconds.
    std::optional<double> positionTime;
};

// Where the commands come from; MPRIS on Linux. Handlers may be called on any thread and must
// answer at once; they stay registered for the life of the process.
class RemoteCommandCentre {
public:
    using Handler = std::function<RemoteCommandStatus(const RemoteCommandEvent&)>;

    virtual ~RemoteCommandCentre() = default;
    virtual void setEnabled(RemoteCommand command, bool enabled) = 0;
    virtual void addHandler(RemoteCommand command, Handler handler) = 0;
};

}  // namespace quenlo
