#include "engine/Mp3GaplessInfo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/RandomAccessFile.h"

namespace quenlo {
namespace {

uint32_t bigEndian32(const unsigned char* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// Bytes to skip for an ID3v2 tag at the start (header, syncsafe size, optional footer).
int64_t id3v2Size(const RandomAccessFile& file) {
    std::array<unsigned char, 10> header{};
    if (file.readAt(header.data(), header.size(), 0) != int64_t(header.size())) return 0;
    if (std::memcmp(header.data(), "ID3", 3) != 0) return 0;
    const int64_t size = (int64_t{header[6] & 0x7f} << 21) | ((header[7] & 0x7f) << 14) |
                         ((header[8] & 0x7f) << 7) | (header[9] & 0x7f);
    const bool hasFooter = (header[5] & 0x10) != 0;
    return 10 + size + (hasFooter ? 10 : 0);
}

struct FrameHeader {
    bool mpeg1 = false;
    bool mono = false;
};

std::optional<FrameHeader> parseLayer3Header(const unsigned char* bytes) {
    if (bytes[0] != 0xff || (bytes[1] & 0xe0) != 0xe0) return std::nullopt;
    const int version = (bytes[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (bytes[1] >> 1) & 3;    // 1: layer III
    if (version == 1 || layer != 1) return std::nullopt;
    return FrameHeader{version == 3, ((bytes[3] >> 6) & 3) == 3};
}

}  // namespace

std::optional<Mp3GaplessInfo> readMp3GaplessInfo(const RandomAccessFile& file) {
    // The Info header sits in the first frame; 4 KiB covers the largest first frame.
    std::vector<unsigned char> bytes(4096);
    const int64_t count = file.readAt(bytes.data(), int64_t(bytes.size()), id3v2Size(file));
    bytes.resize(static_cast<std::size_t>(std::max<int64_t>(0, count)));
    if (bytes.size() < 4) return std::nullopt;

    const auto header = parseLayer3Header(bytes.data());
    if (!header) return std::nullopt;
    // The Info header follows the side information, whose size depends on version and channels.
    const std::size_t sideInfo = header->mpeg1 ? (header->mono ? 17 : 32) : (header->mono ? 9 : 17);
    std::size_t at = 4 + sideInfo;
    if (at + 8 > bytes.size()) return std::nullopt;
    if (std::memcmp(&bytes[at], "Xing", 4) != 0 && std::memcmp(&bytes[at], "Info", 4) != 0)
        return std::nullopt;
    const uint32_t flags = bigEndian32(&bytes[at + 4]);
    at += 8;
    if ((flags & 1) == 0 || at + 4 > bytes.size()) return std::nullopt;

    Mp3GaplessInfo info;
    info.frameCount = bigEndian32(&bytes[at]);
    info.samplesPerFrame = header->mpeg1 ? 1152 : 576;
    at += 4;
    if (flags & 2) at += 4;    // byte count
    if (flags & 4) at += 100;  // seek table
    if (flags & 8) at += 4;    // quality
    // The LAME extension: a 9-byte encoder name, then the delay and padding 21 bytes in, 12 bits each.
    if (at + 24 <= bytes.size() &&
        (std::memcmp(&bytes[at], "LAME", 4) == 0 || std::memcmp(&bytes[at], "Lavf", 4) == 0 ||
         std::memcmp(&bytes[at], "Lavc", 4) == 0)) {
        const unsigned char* gap = &bytes[at + 21];
        info.encoderDelay = (gap[0] << 4) | (gap[1] >> 4);
        info.encoderPadding = ((gap[1] & 0x0f) << 8) | gap[2];
    }
    if (info.lengthInFrames() < 0) return std::nullopt;
    return info;
}

}  // namespace quenlo
