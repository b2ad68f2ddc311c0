/*
 * Grabs a window's picture, compares its pixels with expected colours and finds its items for UI
 * tests. The item searches start at the window's content item and walk childItems(), so they
 * follow the visual tree rather than QObject ownership.
 */
#include "support/WindowHelpers.h"

#include <cmath>

#include "support/Fixtures.h"

namespace quenlo::testing {

QImage grabbed(QQuickWindow& window) {
    return window.grabWindow().convertToFormat(QImage::Format_RGB32);
}

void saveGrab(QQuickWindow& window, const QString& name) {
    window.grabWindow().save(fixtures::artifactDir() + "/" + name + ".png");
}

double colourDistance(QRgb pixel, const QColor& colour) {
    return std::hypot(qRed(pixel) - colour.red(), qGreen(pixel) - colour.green(),
                      qBlue(pixel) - colour.blue());
}

bool near(QRgb pixel, const QColor& colour, int tolerance) {
    return qAbs(qRed(pixel) - colour.red()) <= tolerance &&
           qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

QList<QQuickItem*> allItems(const QQuickWindow& window) {
    QList<QQuickItem*> found{window.contentItem()};
    // Appends to the list it is walking, which gives breadth-first order. It uses an index because
    // appending may reallocate the list and invalidate iterators.
    for (qsizetype at = 0; at < found.size(); ++at) found += found[at]->childItems();
    return found;
}

namespace {

// Adds an item before descending into its children, depth first. itemNamed() relies on this order
// when it takes the first match.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (item->objectName() == name) found.append(item);
    for (QQuickItem* child : item->childItems()) collect(child, name, found);
}

}  // namespace

QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    collect(root, name, found);
    return found;
}

QQuickItem* itemNamed(const QQuickWindow& window, const QString& name) {
    const QList<QQuickItem*> found = itemsNamed(window.contentItem(), name);
    return found.isEmpty() ? nullptr : found.constFirst();
}

}  // namespace quenlo::testing
