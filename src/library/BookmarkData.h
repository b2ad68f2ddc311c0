#pragma once

#include <optional>

#include <QByteArray>

#include "library/FolderIdentity.h"

namespace quenlo {

// What a bookmark holds: the folder's absolute path (the file system's bytes) and its identity.
struct BookmarkData {
    QByteArray path;
    FolderIdentity identity;
    bool operator==(const BookmarkData&) const = default;
};

// The current version of the data.
QByteArray encodeBookmark(const BookmarkData& data);

// Reads every version written so far (version 1 holds no stamps); absent for anything malformed,
// foreign, of an unknown version, with trailing bytes or a relative path. Untrusted input: the
// settings file may hold anything.
std::optional<BookmarkData> decodeBookmark(const QByteArray& bytes);

}  // namespace quenlo
