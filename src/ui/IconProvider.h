#pragma once

#include <QQuickImageProvider>

namespace quenlo {

// Serves the SVG icons of the views, tinted: "image://icon/<name>?<rrggbb>" renders
// icons/<name>.svg with every "currentColor" replaced by the colour, at the size asked for, so the
// icons stay crisp at any scale.
class IconProvider : public QQuickImageProvider {
public:
    IconProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace quenlo
