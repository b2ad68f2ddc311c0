#pragma once

#include <compare>
#include <optional>

#include <QByteArray>
#include <QtGlobal>

namespace quenlo {

// When the file system made the folder (statx's birth time).
struct BirthTime {
    qint64 seconds = 0;
    quint32 nanoseconds = 0;
    bool operator==(const BirthTime&) const = default;
};

// What tells one folder from every other: device and inode, plus what a reused inode does not share
// but a rename keeps, where the file system offers it (the inode generation, the birth time).
struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    std::optional<quint32> generation;
    std::optional<BirthTime> birthTime;
    bool operator==(const FolderIdentity&) const = default;
};

// The identity of the folder at `path` (symbolic links followed); absent when nothing is there, it
// is not a folder or cannot be examined.
std::optional<FolderIdentity> readFolderIdentity(const QByteArray& path);

// Whether `found` is the folder `remembered` was taken of: same device and inode, and every stamp that
// both carry equal. A stamp only one of them carries (an older bookmark, a file system without it)
// does not decide.
bool isSameFolder(const FolderIdentity& remembered, const FolderIdentity& found);

}  // namespace quenlo
