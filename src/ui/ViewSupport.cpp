/*
 * Builds display texts for the views from stateless static functions: the arguments, the system's
 * fixed font and the platform's key bindings are the only inputs.
 */
#include "ui/ViewSupport.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QKeySequence>

#include "ui/ClockString.h"

namespace quenlo {

QString ViewSupport::monospacedFamily() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QString ViewSupport::openFolderTip() {
    // NativeText spells the keys as the platform shows them to users.
    const QString keys = QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText);
    return QStringLiteral("Choose music folder (%1)").arg(keys);
}

QString ViewSupport::clock(double seconds) {
    return clockString(seconds);
}

QString ViewSupport::rowNumber(int index) {
    return QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

QString ViewSupport::folderText(const QUrl& folder, bool includeSubfolders) {
    if (folder.isEmpty()) return QStringLiteral("No folder");
    // A folder URL may end in "/", which QFileInfo would read as an empty name.
    QString path = folder.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    QString name = QFileInfo(path).fileName();
    // The root folder "/" has no name of its own, so its path is shown. A folder "/home/Music/"
    // has lost its slash above and gives "Music".
    if (name.isEmpty()) name = path;
    return includeSubfolders ? name + QStringLiteral(" (+ subfolders)") : name;
}

}  // namespace quenlo
