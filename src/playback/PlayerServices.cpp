#include "playback/PlayerServices.h"

#include "engine/output/PulseOutput.h"

namespace quenlo {

PlayerServices PlayerServices::makeDefault() {
    PlayerServices services;
    services.settings = SettingsStore::userStore();
    services.output = std::make_unique<PulseOutput>();
    services.openAudioFile = &AudioFile::open;
    return services;
}

}  // namespace quenlo
