#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/AudioFormat.h"
#include "engine/FfmpegHandles.h"

namespace quenlo {

// Converts one segment's audio from its file's format to the stream's, with libswresample: the rate,
// and the channels placed as the sound server places them when a stream's channels differ from its
// sink's (a mono file at full level on every channel but the LFE, a sum of all channels at equal
// weight on a mono sink; other counts by FFmpeg's own layout mix, scaled so that no channel clips).
// Used by the decoder thread only; allocates.
class FormatConverter {
public:
    // Null when libswresample can't convert between the two.
    static std::unique_ptr<FormatConverter> make(const AudioFormat& from, const AudioFormat& to);

    // The most frames converting `inputFrames` can yield, draining included.
    int64_t maxOutputFrames(int64_t inputFrames) const;
    // Converts `frames` interleaved frames; the result is valid until the next call. Some frames stay
    // inside the converter's filter until more come, or until the `last` frames of the segment, which
    // take them out.
    std::span<const float> convert(const float* input, int64_t frames, bool last);

private:
    FormatConverter(ffmpeg::ResamplerHandle resampler, const AudioFormat& from, const AudioFormat& to);
    // Appends what converting `frames` (none: draining) yields to the first `at` frames of m_output.
    int64_t run(const float* input, int64_t frames, int64_t at);

    ffmpeg::ResamplerHandle m_resampler;
    AudioFormat m_from;
    AudioFormat m_to;
    std::vector<float> m_output;
};

}  // namespace quenlo
