#include "system/MprisInstall.h"

#include <utility>

#include "playback/MusicPlayer.h"

namespace quenlo {

void installMprisService(PlayerServices& services, const std::shared_ptr<MprisService>& service) {
    services.nowPlaying = service;
    services.remoteCommands = service;
    services.onPlayerCreated = [previous = std::move(services.onPlayerCreated),
                                service](MusicPlayer& player) {
        if (previous) previous(player);
        service->attach(player);
    };
}

std::shared_ptr<MprisService> installMprisAsDefault(QDBusConnection bus) {
    auto service = std::make_shared<MprisService>(std::move(bus));
    std::function<PlayerServices()>& factory = PlayerServices::defaultFactory();
    factory = [previous = std::move(factory), service] {
        PlayerServices services = previous ? previous() : PlayerServices::makeDefault();
        installMprisService(services, service);
        return services;
    };
    return service;
}

}  // namespace quenlo
