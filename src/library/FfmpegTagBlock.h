#pragma once

#include <memory>
#include <optional>

#include "engine/RandomAccessFile.h"
#include "library/TagRules.h"

namespace quenlo {

// The container-level tags that FFmpeg's demuxer `formatName` reads from `file`, as one block in
// which every entry is an item of its own. Absent when the demuxer cannot open the file.
// For the containers TagLib does not read (CAF). Thread-safe.
std::optional<TagBlock> readFfmpegTagBlock(std::shared_ptr<const RandomAccessFile> file,
                                           const char* formatName);

}  // namespace quenlo
