#pragma once

#include <QtQml/qqml.h>
#include <QObject>

#include "playback/MusicPlayer.h"
#include "playback/PlayerServicesSource.h"

namespace quenlo {

// The playback library's types as the views know them. That library has no QML module of its own,
// so the Quenlo module registers them here, by declaration.

struct MusicPlayerForeign {
    Q_GADGET
    QML_FOREIGN(quenlo::MusicPlayer)
    QML_NAMED_ELEMENT(MusicPlayer)
};

struct PlayerServicesSourceForeign {
    Q_GADGET
    QML_FOREIGN(quenlo::PlayerServicesSource)
    QML_NAMED_ELEMENT(PlayerServicesSource)
    QML_UNCREATABLE("handed in by the app")
};

}  // namespace quenlo
