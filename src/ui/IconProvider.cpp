/*
 * Turns an image id into a tinted icon: the id is split into name and colour, the SVG text is
 * recoloured before parsing, and the result is rendered into a transparent image. An icon that
 * cannot be read or parsed gives a fully transparent image.
 */
#include "ui/IconProvider.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace quenlo {
namespace {

constexpr int kDefaultSide = 24;  // px, the icons' own viewBox

QByteArray tintedSvg(const QString& name, const QString& colour) {
    QFile file(QStringLiteral(":/Quenlo/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().replace("currentColor", colour.toUtf8());
}

// A side of zero or less counts as not given and follows from the other by the natural
// proportions. For a 24x24 icon, 48x0 gives 48x48, while 48x32 gives 32x32, the largest fit.
QSize targetSize(const QSizeF& natural, const QSize& requested) {
    if (requested.width() <= 0 && requested.height() <= 0) return natural.toSize();
    QSizeF bounds(
        requested.width() > 0 ? requested.width() : natural.width() * requested.height() / natural.height(),
        requested.height() > 0 ? requested.height() : natural.height() * requested.width() / natural.width());
    return natural.scaled(bounds, Qt::KeepAspectRatio).toSize();
}

}  // namespace

IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // Without a "?" the index is -1, for which left() returns the whole id, and the colour falls
    // back to white.
    const qsizetype query = id.indexOf(QLatin1Char('?'));
    const QString name = id.left(query);
    // The colour comes as hex digits without "#", which a URL would take for a fragment.
    const QString colour = QLatin1Char('#') + (query < 0 ? QStringLiteral("ffffff") : id.mid(query + 1));

    QSvgRenderer renderer(tintedSvg(name, colour));
    const QSizeF natural =
        renderer.isValid() ? QSizeF(renderer.defaultSize()) : QSizeF(kDefaultSide, kDefaultSide);
    const QSize side = targetSize(natural, requestedSize);
    QImage image(side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels.
    image.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    if (size) *size = side;
    return image;
}

}  // namespace quenlo
