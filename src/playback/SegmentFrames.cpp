#include "playback/SegmentFrames.h"

#include <algorithm>
#include <cmath>

namespace quenlo {

int64_t startFrameFor(double seconds, double sampleRate, int64_t lengthFrames) {
    const double frames = std::trunc(seconds * sampleRate);
    if (std::isnan(frames) || frames <= 0) return 0;
    // Compared as doubles first so that the conversion never overflows.
    if (frames >= double(lengthFrames)) return lengthFrames;
    return std::min(int64_t(frames), lengthFrames);
}

uint32_t segmentFrameCount(int64_t remainingFrames) {
    return uint32_t(std::min<int64_t>(remainingFrames, int64_t(kMaxSegmentFrames)));
}

}  // namespace quenlo
