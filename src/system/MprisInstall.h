#pragma once

#include <memory>

#include "playback/PlayerServices.h"
#include "system/MprisService.h"

namespace quenlo {

// Makes `service` the model's Now Playing centre and remote command centre, and attaches it to the
// model when the model has started (after any onPlayerCreated already set, which still runs).
void installMprisService(PlayerServices& services, const std::shared_ptr<MprisService>& service);

// For the app, once, before the window makes its player: publishes one service on `bus` and adds it
// to what PlayerServices::defaultFactory() gives. The app keeps the result to set Raise (and Quit).
std::shared_ptr<MprisService> installMprisAsDefault(QDBusConnection bus = QDBusConnection::sessionBus());

}  // namespace quenlo
