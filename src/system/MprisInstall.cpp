/*
 * Plugs one shared service into the player's service table, both for publishing and for commands.
 */
#include "system/MprisInstall.h"

#include <utility>

#include "playback/MusicPlayer.h"

namespace quenlo {

void installMprisService(PlayerServices& services, const std::shared_ptr<MprisService>& service) {
    services.nowPlaying = service;
    services.remoteCommands = service;
    // The earlier callback is moved into the lambda before the member is overwritten; the captured
    // shared pointer keeps the service alive.
    services.onPlayerCreated = [previous = std::move(services.onPlayerCreated),
                                service](MusicPlayer& player) {
        if (previous) previous(player);
        service->attach(player);
    };
}

}  // namespace quenlo
