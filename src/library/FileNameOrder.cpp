#include "library/FileNameOrder.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QString>

namespace quenlo {

namespace {

// Qt's collator in the C locale compares code points and ignores numeric mode, which would put
// "Track 10" before "Track 2"; a user without a locale still expects natural order.
QLocale collationLocale() {
    const QLocale user;
    return user.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : user;
}

QCollator fileNameCollator() {
    QCollator collator(collationLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

QString fileName(const QByteArray& path) {
    return QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
}

}  // namespace

void sortByFileName(QList<QByteArray>& paths) {
    const QCollator collator = fileNameCollator();
    // Sort keys cost one collation pass per name instead of one per comparison.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(paths.size());
    for (const QByteArray& path : paths) keys.push_back(collator.sortKey(fileName(path)));

    std::vector<qsizetype> order(paths.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int byName = keys[a].compare(keys[b]);
        if (byName != 0) return byName < 0;
        // Byte order of UTF-8 is code-point order.
        return paths[a] < paths[b];
    });

    QList<QByteArray> sorted;
    sorted.reserve(paths.size());
    for (qsizetype index : order) sorted.append(std::move(paths[index]));
    paths = std::move(sorted);
}

}  // namespace quenlo
