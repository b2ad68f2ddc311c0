#include "ui/ViewSetup.h"

#include <QQmlEngine>
#include <QString>

#include "playback/MusicPlayer.h"
#include "playback/PlayerServicesSource.h"
#include "ui/IconProvider.h"

namespace quenlo {

void setUpViews(QQmlEngine& engine) {
    static const int modelType = qmlRegisterType<MusicPlayer>("Quenlo", 1, 0, "MusicPlayer");
    static const int servicesType = qmlRegisterUncreatableType<PlayerServicesSource>(
        "Quenlo", 1, 0, "PlayerServicesSource", QStringLiteral("handed in by the app"));
    Q_UNUSED(modelType);
    Q_UNUSED(servicesType);
    engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
}

}  // namespace quenlo
