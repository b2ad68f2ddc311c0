#pragma once

#include <optional>

#include <QList>

#include "library/TagRules.h"

namespace TagLib {
class IOStream;
}

namespace quenlo {

// The containers whose tags TagLib reads.
enum class TagLibContainer { Mpeg, Mp4, Wave, Aiff };

// The tag blocks of the file in `stream`, in TagLib's precedence: MPEG: ID3v2, APE, ID3v1; WAVE:
// ID3v2, RIFF INFO; AIFF: ID3v2, then the NAME and AUTH chunks; MP4: its atoms. Absent when TagLib
// does not take the file for that container.
std::optional<QList<TagBlock>> readTagLibBlocks(TagLib::IOStream& stream, TagLibContainer container);

}  // namespace quenlo
