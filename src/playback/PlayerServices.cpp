#include "playback/PlayerServices.h"

#include "engine/PulseOutput.h"

namespace quenlo {

std::function<PlayerServices()>& PlayerServices::defaultFactory() {
    static std::function<PlayerServices()> factory = &PlayerServices::makeDefault;
    return factory;
}

PlayerServices PlayerServices::makeDefault() {
    PlayerServices services;
    services.settings = SettingsStore::userStore();
    services.output = std::make_unique<PulseOutput>();
    services.openAudioFile = &AudioFile::open;
    return services;
}

}  // namespace quenlo
