#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>

namespace quenlo {

// Text and fonts the views need from C++: the clock text, row numbers, the folder caption, the
// platform's monospaced family and its own spelling of the open-folder shortcut.
class ViewSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString monospacedFamily READ monospacedFamily CONSTANT)
    Q_PROPERTY(QString openFolderTip READ openFolderTip CONSTANT)
    // How a disabled control and its content are dimmed.
    Q_PROPERTY(double disabledOpacity READ disabledOpacity CONSTANT)

public:
    using QObject::QObject;

    static QString monospacedFamily();
    // "Choose music folder (Ctrl+O)" on Linux: the platform's text for the Open key sequence.
    static QString openFolderTip();
    static double disabledOpacity() { return 0.4; }

    Q_INVOKABLE static QString clock(double seconds);
    // One-based, at least two digits: 0 gives "01", 99 gives "100".
    Q_INVOKABLE static QString rowNumber(int index);
    // The folder's name, with " (+ subfolders)" when they are scanned; "No folder" without one.
    Q_INVOKABLE static QString folderText(const QUrl& folder, bool includeSubfolders);
};

}  // namespace quenlo
