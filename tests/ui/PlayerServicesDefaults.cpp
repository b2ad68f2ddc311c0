// The playback library does not define the default-services hook yet; these definitions let the
// view tests link until it does. The tests always install their own factory and output.
#include "playback/PlayerServices.h"

#include "playback/engine/NullOutput.h"

namespace quenlo {

std::function<PlayerServices()>& PlayerServices::defaultFactory() {
    static std::function<PlayerServices()> factory = [] { return makeDefault(); };
    return factory;
}

PlayerServices PlayerServices::makeDefault() {
    PlayerServices services;
    services.settings = SettingsStore::userStore();
    services.output = std::make_unique<NullOutput>();
    return services;
}

}  // namespace quenlo
