#pragma once

#include <cstdint>

namespace quenlo {

// The longest segment a player node takes at once: the largest unsigned 32-bit frame count.
inline constexpr uint32_t kMaxSegmentFrames = 4294967295u;

// The frame at which playing from `seconds` starts: truncated toward zero, then kept within
// 0...lengthFrames. A time that is not a number starts at 0, an infinite one at the matching end.
int64_t startFrameFor(double seconds, double sampleRate, int64_t lengthFrames);

// The frames of one segment covering `remainingFrames` (>= 1), cut at the 32-bit limit.
uint32_t segmentFrameCount(int64_t remainingFrames);

}  // namespace quenlo
