#include "playback/PlayerServices.h"

#include "playback/engine/NullOutput.h"

namespace quenlo {

std::function<PlayerServices()>& PlayerServices::defaultFactory() {
    static std::function<PlayerServices()> factory = &PlayerServices::makeDefault;
    return factory;
}

PlayerServices PlayerServices::makeDefault() {
    PlayerServices services;
    services.settings = SettingsStore::userStore();
    // Silent until the engine's PulseAudio output is in the tree; then that one goes here.
    services.output = std::make_unique<NullOutput>();
    services.openAudioFile = &AudioFile::open;
    return services;
}

}  // namespace quenlo
