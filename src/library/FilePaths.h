#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace quenlo {

// File URLs that keep the file system's own bytes, so that names which are not valid UTF-8
// are listed, shown and opened like any other.

// A file URL for a path in the file system's bytes.
QUrl fileUrlFromPathBytes(const QByteArray& path);
// The path of a file URL in the file system's bytes, exactly as listed.
QByteArray pathBytes(const QUrl& fileUrl);
// The path as text for display and settings (invalid bytes shown as U+FFFD).
QString pathText(const QUrl& fileUrl);
// The last path component as text.
QString fileNameText(const QUrl& fileUrl);

}  // namespace quenlo
