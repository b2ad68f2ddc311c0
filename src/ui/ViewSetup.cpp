#include "ui/ViewSetup.h"

#include <QQmlEngine>
#include <QString>

#include "playback/MusicPlayer.h"
#include "ui/IconProvider.h"

namespace quenlo {

void setUpViews(QQmlEngine& engine) {
    static const int modelType = qmlRegisterType<MusicPlayer>("Quenlo", 1, 0, "MusicPlayer");
    Q_UNUSED(modelType);
    engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
}

}  // namespace quenlo
