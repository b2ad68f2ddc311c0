#pragma once

// Reading a Qt Quick window as a person sees it: what it drew, how close a colour is, and its items
// by name.

#include <QColor>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace quenlo::testing {

// What the window shows now, as 32-bit RGB for reading pixels.
QImage grabbed(QQuickWindow& window);
// Saves what the window shows as <artifacts>/<name>.png, for a person to look at after the run.
void saveGrab(QQuickWindow& window, const QString& name);

// The straight-line distance between two colours in RGB: 0 for equal, about 441 for black to white.
double colourDistance(QRgb pixel, const QColor& colour);
// Whether each of the pixel's channels lies within `tolerance` of the colour's.
bool near(QRgb pixel, const QColor& colour, int tolerance = 3);

// Every item of the window, overlay included: parents before their children.
QList<QQuickItem*> allItems(const QQuickWindow& window);
// The items under `root` (itself included) whose objectName is `name`, in tree order.
QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name);
// The first item of the window named `name`, overlay included; null if none.
QQuickItem* itemNamed(const QQuickWindow& window, const QString& name);

}  // namespace quenlo::testing
