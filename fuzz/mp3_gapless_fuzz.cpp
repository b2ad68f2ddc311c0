// The MP3 gapless header reader over the first bytes of a file: the ID3v2 size, then the Xing/Info
// and LAME headers of the frame after it (and of a frame at the very start, so that inputs reach the
// frame parser without first growing a tag of the right size).
#include <algorithm>
#include <cstdint>

#include "FuzzCheck.h"
#include "engine/Mp3GaplessInfo.h"

namespace {

void checkFrame(std::span<const unsigned char> frame) {
    const std::optional<quenlo::Mp3GaplessInfo> info = quenlo::parseMp3GaplessInfo(frame);
    if (!info) return;
    fuzzRequire(info->samplesPerFrame == 576 || info->samplesPerFrame == 1152);
    fuzzRequire(info->frameCount >= 0 && info->frameCount <= 0xffffffffLL);
    fuzzRequire(info->encoderDelay >= 0 && info->encoderDelay < 4096);
    fuzzRequire(info->encoderPadding >= 0 && info->encoderPadding < 4096);
    fuzzRequire(info->lengthInFrames() >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const unsigned char> file(data, size);
    const int64_t tag = quenlo::id3v2TagSize(file);
    fuzzRequire(tag >= 0);
    if (static_cast<uint64_t>(tag) < size) {
        const std::size_t start = static_cast<std::size_t>(tag);
        checkFrame(file.subspan(start, std::min(quenlo::kMp3FirstFrameBytes, size - start)));
    }
    checkFrame(file.first(std::min(quenlo::kMp3FirstFrameBytes, size)));
    return 0;
}
