#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QUrl>

#include "library/MusicTrack.h"

namespace quenlo {

// The accepted extensions, lower case.
inline constexpr const char* kAudioExtensions[] = {"mp3", "wav", "wave", "m4a", "aif", "aiff", "caf"};

struct FolderListing {
    QList<QUrl> files;             // accepted regular files, sorted
    std::optional<QString> error;  // a readable description when the folder could not be listed
};

// Lists `folder` (deep when `includeSubfolders`), keeps accepted regular files and sorts them by file
// name in the user's locale (numbers by value, case ignored), equal names by full path in code-point
// order. Hidden names (starting with ".") are skipped; links to files are followed, links to folders
// are not entered; unreadable entries are skipped. Main thread; blocks until done.
FolderListing listAudioFiles(const QUrl& folder, bool includeSubfolders);

// One record per file, in order, tags read (possibly on worker threads); returns when all are made.
QList<MusicTrack> makeTracks(const QList<QUrl>& files);

}  // namespace quenlo
