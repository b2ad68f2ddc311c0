#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/AudioFile.h"
#include "engine/AudioOutput.h"
#include "library/FolderPanel.h"
#include "playback/NowPlaying.h"
#include "playback/RemoteCommands.h"
#include "playback/SettingsStore.h"

namespace quenlo {

class MusicPlayer;

// What the model talks to outside itself. The app hands the views the real ones (the sound server, the
// user's settings, MPRIS, the folder dialog) through a PlayerServicesSource; tests hand in their own.
struct PlayerServices {
    using AudioFileOpener =
        std::function<std::shared_ptr<const AudioFile>(const std::string& path, FileFailure* failure)>;

    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<AudioOutput> output;
    AudioFileOpener openAudioFile = &AudioFile::open;
    std::shared_ptr<NowPlayingCentre> nowPlaying;         // may be null: nothing is published
    std::shared_ptr<RemoteCommandCentre> remoteCommands;  // may be null: no commands arrive
    std::shared_ptr<FolderPanel> folderPanel;             // may be null: chooseFolder does nothing
    // Called once at the end of the model's start-up, so that the desktop integration can read the
    // model live (position, volume, what can be done); may be empty.
    std::function<void(MusicPlayer&)> onPlayerCreated;
    // Called on the main thread with the kernel's id of the output's rendering thread once it runs, so
    // that the desktop integration can ask for real-time priority for it; may be empty.
    std::function<void(long threadId)> onAudioThreadStarted;

    // The user's settings and the desktop's sound server (makeAudioOutput), nothing else: what the app
    // starts from.
    static PlayerServices makeDefault();
};

}  // namespace quenlo
