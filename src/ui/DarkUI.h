#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QPalette>

namespace quenlo {

// The window's fixed dark palette: seven sRGB colours, opaque. The one table behind the views (the
// QML singleton DarkUI) and behind the toolkit's own parts (palette()).
class DarkUI : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor panel READ panel CONSTANT)
    Q_PROPERTY(QColor raised READ raised CONSTANT)
    Q_PROPERTY(QColor divider READ divider CONSTANT)
    Q_PROPERTY(QColor muted READ muted CONSTANT)
    Q_PROPERTY(QColor bright READ bright CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)

public:
    using QObject::QObject;

    static QColor background();
    static QColor panel();
    static QColor raised();
    static QColor divider();
    static QColor muted();
    static QColor bright();
    static QColor blue();

    // The toolkit's palette in these colours, for the widgets (the folder panel) and the window's
    // own controls (menus, tooltips, scroll bars) alike.
    static QPalette palette();
    // Gives a Qt Quick palette (a window's `palette`) every colour of palette(), role for role and
    // group for group: Qt Quick's controls do not take the application's palette.
    Q_INVOKABLE static void applyTo(QObject* quickPalette);
};

}  // namespace quenlo
