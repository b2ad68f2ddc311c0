#pragma once

#include <QByteArray>

#include "library/TagRules.h"

namespace quenlo {

// Reads the title, artist and album of the file at `path` (the file system's bytes): MP3, MP4, WAVE
// and AIFF with TagLib, CAF with FFmpeg; the container is known by its first bytes, whatever the
// extension says. A file or tag that cannot be read gives no tags. Thread-safe.
TrackTags readTrackTags(const QByteArray& path);

}  // namespace quenlo
