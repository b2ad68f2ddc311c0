/*
 * Works out the exact length of an MP3 from the Xing/Info header in its first MPEG frame. The file
 * reader skips an ID3v2 tag, loads the bytes after it and hands them to the parser, which walks a
 * running offset through fields whose presence depends on flags. Reads past the given bytes are
 * prevented by size checks before each access, and a result without a usable frame count is
 * absent.
 */
#include "engine/Mp3GaplessInfo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/RandomAccessFile.h"

namespace quenlo {
namespace {

uint32_t bigEndian32(const unsigned char* bytes) {
    // The first three bytes are widened before shifting, since a byte of 0x80 or more shifted by
    // 24 would not fit a signed int.
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

struct FrameHeader {
    bool mpeg1 = false;
    bool mono = false;
};

std::optional<FrameHeader> parseLayer3Header(std::span<const unsigned char> bytes) {
    // A frame starts with eleven set bits: all of the first byte and the top three of the second.
    if (bytes.size() < 4 || bytes[0] != 0xff || (bytes[1] & 0xe0) != 0xe0) return std::nullopt;
    const int version = (bytes[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (bytes[1] >> 1) & 3;    // 1: layer III
    if (version == 1 || layer != 1) return std::nullopt;
    return FrameHeader{version == 3, ((bytes[3] >> 6) & 3) == 3};
}

bool startsWith(std::span<const unsigned char> bytes, std::size_t at, const char (&tag)[5]) {
    return at + 4 <= bytes.size() && std::memcmp(&bytes[at], tag, 4) == 0;
}

}  // namespace

int64_t id3v2TagSize(std::span<const unsigned char> fileStart) {
    if (fileStart.size() < 10 || std::memcmp(fileStart.data(), "ID3", 3) != 0) return 0;
    // Each size byte carries seven bits, so 00 00 02 01 gives 2 * 128 + 1 = 257, and the tag takes
    // 267 bytes with its header, or 277 with a footer.
    const int64_t size = (int64_t{fileStart[6] & 0x7f} << 21) | ((fileStart[7] & 0x7f) << 14) |
                         ((fileStart[8] & 0x7f) << 7) | (fileStart[9] & 0x7f);
    const bool hasFooter = (fileStart[5] & 0x10) != 0;
    return 10 + size + (hasFooter ? 10 : 0);
}

std::optional<Mp3GaplessInfo> parseMp3GaplessInfo(std::span<const unsigned char> frame) {
    const auto header = parseLayer3Header(frame);
    if (!header) return std::nullopt;
    // The Info header follows the side information, whose size depends on version and channels.
    const std::size_t sideInfo = header->mpeg1 ? (header->mono ? 17 : 32) : (header->mono ? 9 : 17);
    std::size_t at = 4 + sideInfo;
    if (!startsWith(frame, at, "Xing") && !startsWith(frame, at, "Info")) return std::nullopt;
    if (at + 8 > frame.size()) return std::nullopt;
    const uint32_t flags = bigEndian32(&frame[at + 4]);
    at += 8;
    // Bit 0 announces the frame count, without which no length can be computed.
    if ((flags & 1) == 0 || at + 4 > frame.size()) return std::nullopt;

    Mp3GaplessInfo info;
    info.frameCount = bigEndian32(&frame[at]);
    info.samplesPerFrame = header->mpeg1 ? 1152 : 576;
    at += 4;
    if (flags & 2) at += 4;    // byte count
    if (flags & 4) at += 100;  // seek table
    if (flags & 8) at += 4;    // quality
    // The LAME extension: a 9-byte encoder name, then the delay and padding 21 bytes in, 12 bits each.
    if (at + 24 <= frame.size() &&
        (startsWith(frame, at, "LAME") || startsWith(frame, at, "Lavf") || startsWith(frame, at, "Lavc"))) {
        const unsigned char* gap = &frame[at + 21];
        // Delay and padding share the middle byte: 24 04 50 (hex) gives 0x240 = 576 and 0x450 =
        // 1104.
        info.encoderDelay = (gap[0] << 4) | (gap[1] >> 4);
        info.encoderPadding = ((gap[1] & 0x0f) << 8) | gap[2];
    }
    // One MPEG-1 frame with that delay and padding would give 1152 - 1680 = -528, so such a header
    // is rejected.
    if (info.lengthInFrames() < 0) return std::nullopt;
    return info;
}

std::optional<Mp3GaplessInfo> readMp3GaplessInfo(const RandomAccessFile& file) {
    std::array<unsigned char, 10> start{};
    if (file.readAt(start.data(), int64_t(start.size()), 0) != int64_t(start.size())) return std::nullopt;
    std::vector<unsigned char> frame(kMp3FirstFrameBytes);
    const int64_t count = file.readAt(frame.data(), int64_t(frame.size()), id3v2TagSize(start));
    // Shrinking to what was read keeps the parser's bounds checks honest near the end of the file;
    // a negative count leaves an empty span, which it rejects.
    frame.resize(static_cast<std::size_t>(std::max<int64_t>(0, count)));
    return parseMp3GaplessInfo(frame);
}

}  // namespace quenlo
