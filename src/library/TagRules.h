#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace quenlo {

// The texts of a file's title, artist and album tags; absent when the file has no usable one.
struct TrackTags {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
};

// One tag block of a file (an ID3v2 tag, an APE tag, the atoms of an MP4 file, ...) as it was
// written: per key, one entry per frame, atom or item, each holding its values in the order written.
struct TagBlock {
    QList<QStringList> title;
    QList<QStringList> artist;
    QList<QStringList> album;
};

// The first item that is not empty once white space and line breaks are trimmed from both ends
// (Unicode's definition), trimmed; items without a text value are skipped. Absent when none is left.
std::optional<QString> firstNonBlankText(const QList<std::optional<QString>>& items);

// The texts shown for a file whose tag blocks are given in precedence order (ID3v2 before APE before
// ID3v1). Each frame is one item: its non-blank values, trimmed, joined with ", "; a frame with
// nothing else is an item without text. The first non-blank item per key wins.
TrackTags trackTagsFromBlocks(const QList<TagBlock>& blocksInPrecedence);

}  // namespace quenlo
