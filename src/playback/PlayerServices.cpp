/*
 * Assembles the starting set of services, leaving the desktop integrations null and the callbacks
 * empty for the caller to fill in.
 */
#include "playback/PlayerServices.h"

#include "engine/output/OutputChoice.h"

namespace quenlo {

PlayerServices PlayerServices::makeDefault() {
    PlayerServices services;
    services.settings = SettingsStore::userStore();
    services.output = makeAudioOutput();
    services.openAudioFile = &AudioFile::open;
    return services;
}

}  // namespace quenlo
