/*
 * Registers a new IconProvider under "icon"; the engine takes ownership of it.
 */
#include "ui/ViewSetup.h"

#include <QQmlEngine>
#include <QString>

#include "ui/IconProvider.h"

namespace quenlo {

void setUpViews(QQmlEngine& engine) {
    engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
}

}  // namespace quenlo
