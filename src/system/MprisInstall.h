#pragma once

#include <memory>

#include "playback/PlayerServices.h"
#include "system/MprisService.h"

namespace quenlo {

// Makes `service` the model's Now Playing centre and remote command centre, and attaches it to the
// model when the model has started (after any onPlayerCreated already set, which still runs).
void installMprisService(PlayerServices& services, const std::shared_ptr<MprisService>& service);

}  // namespace quenlo
