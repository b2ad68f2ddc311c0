#pragma once

#include <QByteArray>
#include <QList>

namespace quenlo {

// Sorts paths (the file system's bytes) by file name as people expect in the user's locale: letters
// without regard to case, runs of digits by their value. Equal names are ordered by the full path
// in plain code-point order, so the result never depends on the order given.
void sortByFileName(QList<QByteArray>& paths);

}  // namespace quenlo
