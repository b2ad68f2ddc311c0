#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace quenlo {

// Small versioned data naming a folder by path and identity (device and inode), so that the
// folder is found again after a rename or a move nearby.

// Absent when the folder cannot be examined.
std::optional<QByteArray> makeBookmark(const QString& folderPath);

// The folder's current path, without asking the user; absent when the data is malformed or foreign,
// or the folder cannot be found (the stored path then carries the restore).
std::optional<QString> resolveBookmark(const QByteArray& bookmark);

// The same for paths in the file system's own bytes, which need not be valid UTF-8.
std::optional<QByteArray> makeBookmarkFromBytes(const QByteArray& folderPath);
std::optional<QByteArray> resolveBookmarkBytes(const QByteArray& bookmark);

}  // namespace quenlo
