#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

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

// How many bytes the header reader looks at from the first MPEG frame on: enough for the largest
// first frame.
inline constexpr std::size_t kMp3FirstFrameBytes = 4096;

// Reads the header of the first MPEG frame (after any ID3v2 tag); absent when the file records no
// frame count, as plain CBR files without an Info header do.
std::optional<Mp3GaplessInfo> readMp3GaplessInfo(const RandomAccessFile& file);

// The parts of that, over bytes already read (any bytes: files are untrusted).
// Bytes an ID3v2 tag at the start of the file takes, from its first 10 bytes; 0 without one.
int64_t id3v2TagSize(std::span<const unsigned char> fileStart);
// The Xing/Info header of the MPEG frame that `frame` starts with.
std::optional<Mp3GaplessInfo> parseMp3GaplessInfo(std::span<const unsigned char> frame);

}  // namespace quenlo
