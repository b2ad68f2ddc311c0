#pragma once

#include <cstdint>
#include <optional>

namespace quenlo {

class RandomAccessFile;

// What an MP3's Xing/Info header records about its exact length: the number of MPEG frames, the
// samples per frame, and the encoder delay and padding (LAME tag) that decoding removes.
struct Mp3GaplessInfo {
    int64_t frameCount = 0;
    int samplesPerFrame = 0;
    int encoderDelay = 0;
    int encoderPadding = 0;

    int64_t lengthInFrames() const { return frameCount * samplesPerFrame - encoderDelay - encoderPadding; }
};

// Reads the header of the first MPEG frame (after any ID3v2 tag); absent when the file records no
// frame count, as plain CBR files without an Info header do.
std::optional<Mp3GaplessInfo> readMp3GaplessInfo(const RandomAccessFile& file);

}  // namespace quenlo
