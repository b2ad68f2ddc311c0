#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

namespace quenlo {

// The texts of a file's title, artist and album tags; absent when the file has no usable one.
struct TrackTags {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
};

// The first item that is not empty once white space and line breaks are trimmed from both ends
// (Unicode's definition), trimmed; items without a text value are skipped. Absent when none is left.
std::optional<QString> firstNonBlankText(const QList<std::optional<QString>>& items);

// Reads the container-level tags of the file at `path` (the file system's bytes). Every entry under
// a key counts, in the order the file gives them. A file that cannot be read gives no tags.
// Thread-safe.
TrackTags readTrackTags(const QByteArray& path);

}  // namespace quenlo
