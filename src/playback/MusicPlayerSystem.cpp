// What the desktop sees of the model (Now Playing) and the commands it sends back (media keys).
#include "playback/MainThreadHandOver.h"
#include "playback/MusicPlayer.h"
#include "playback/NowPlayingEntries.h"

namespace quenlo {
namespace {

// Registration order matters to the desktop: play, pause, toggle, next, previous, position.
constexpr RemoteCommand kMediaKeys[] = {
    RemoteCommand::Play,      RemoteCommand::Pause,         RemoteCommand::TogglePlayPause,
    RemoteCommand::NextTrack, RemoteCommand::PreviousTrack, RemoteCommand::ChangePlaybackPosition};

// The returned handler may run on any thread, so it touches no player state itself and passes the
// work to runOnMainThread. Success therefore means only that the command was handed over:
// NextTrack with an empty track list still answers Success, although loadNextTrack then returns
// without loading anything.
RemoteCommandCentre::Handler handlerFor(RemoteCommand command, QPointer<MusicPlayer> model) {
    if (command == RemoteCommand::ChangePlaybackPosition) {
        return [model](const RemoteCommandEvent& event) {
            // This check must come before the dereference below, since reading an empty optional
            // is undefined behaviour.
            if (!event.positionTime) return RemoteCommandStatus::CommandFailed;
            const double position = *event.positionTime;
            runOnMainThread(model, [position](MusicPlayer& player) { player.seek(position); });
            return RemoteCommandStatus::Success;
        };
    }
    // The five remaining commands map to methods without arguments, so one member pointer selects
    // among them and a single lambda serves them all.
    void (MusicPlayer::*operation)() = nullptr;
    switch (command) {
        case RemoteCommand::Play:
            operation = &MusicPlayer::play;
            break;
        case RemoteCommand::Pause:
            operation = &MusicPlayer::pause;
            break;
        case RemoteCommand::TogglePlayPause:
            operation = &MusicPlayer::togglePlayback;
            break;
        case RemoteCommand::NextTrack:
            operation = &MusicPlayer::next;
            break;
        case RemoteCommand::PreviousTrack:
            operation = &MusicPlayer::previous;
            break;
        // The early return above has already dealt with this command, so operation is set for each
        // command that reaches the lambda.
        case RemoteCommand::ChangePlaybackPosition:
            break;
    }
    return [model, operation](const RemoteCommandEvent&) {
        runOnMainThread(model, [operation](MusicPlayer& player) { (player.*operation)(); });
        return RemoteCommandStatus::Success;
    };
}

}  // namespace

void MusicPlayer::installMediaKeys() {
    const std::shared_ptr<RemoteCommandCentre> centre = m_services.remoteCommands;
    if (!centre) return;
    for (RemoteCommand command : kMediaKeys) centre->setEnabled(command, true);
    // Handlers stay registered for the life of the process and can outlive the player, hence a
    // QPointer, which turns null when the player is destroyed, where a raw pointer would dangle.
    for (RemoteCommand command : kMediaKeys) centre->addHandler(command, handlerFor(command, QPointer(this)));
}

void MusicPlayer::updateNowPlaying() {
    const std::shared_ptr<NowPlayingCentre> centre = m_services.nowPlaying;
    if (!centre) return;
    const auto track = currentTrack();
    if (!track) {
        // With no current track the information is cleared and the playback state is left as last
        // set.
        centre->setNowPlayingInfo(std::nullopt);
        return;
    }
    centre->setPlaybackState(nowPlayingState(m_isPlaying));
    // A 200 s track paused at 42 s is published as duration 200, elapsed 42 and rate 0, in step
    // with the Paused state set just before.
    centre->setNowPlayingInfo(makeNowPlayingInfo(*track, m_duration, m_currentTime, m_isPlaying));
}

}  // namespace quenlo
