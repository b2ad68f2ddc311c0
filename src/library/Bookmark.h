#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

#include "library/FolderIdentity.h"

namespace quenlo {

// Small versioned data naming a folder by path and identity (device, inode and, where the file system
// offers them, the inode generation and birth time), so that the folder is found again after a
// rename or a move nearby, and a new folder that reuses the inode is never taken for it.

// Absent when the folder cannot be examined.
std::optional<QByteArray> makeBookmark(const QString& folderPath);

// The folder's current path, without asking the user; absent when the data is malformed or foreign,
// or the folder cannot be found (the stored path then carries the restore).
std::optional<QString> resolveBookmark(const QByteArray& bookmark);

// The same for paths in the file system's own bytes, which need not be valid UTF-8.
std::optional<QByteArray> makeBookmarkFromBytes(const QByteArray& folderPath);
std::optional<QByteArray> resolveBookmarkBytes(const QByteArray& bookmark);

// How resolution reads a candidate's whole identity (readFolderIdentity unless a test says otherwise:
// inode reuse cannot be forced on every file system).
using FolderIdentityReader = std::function<std::optional<FolderIdentity>(const QByteArray& path)>;
std::optional<QByteArray> resolveBookmarkBytes(const QByteArray& bookmark,
                                               const FolderIdentityReader& readIdentity);

}  // namespace quenlo
