#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/AudioFile.h"
#include "engine/FfmpegStream.h"

namespace quenlo {

// Decodes frames [startFrame, endFrame) of a file into interleaved float, sample-accurately.
class FfmpegFrameReader final : public FrameReader {
public:
    // Null, with `failure` set, when the file can no longer be demultiplexed.
    static std::unique_ptr<FfmpegFrameReader> open(std::shared_ptr<const RandomAccessFile> file,
                                                   const std::string& name, int64_t startFrame,
                                                   int64_t endFrame, FileFailure* failure);

    int64_t read(float* destination, int64_t frameCount) override;
    std::optional<FileFailure> failure() const override;

private:
    FfmpegFrameReader(std::unique_ptr<FfmpegStream> stream, int64_t startFrame, int64_t endFrame);
    bool seekNear(const std::shared_ptr<const RandomAccessFile>& file, const std::string& name,
                  FileFailure* failure);
    // Decodes the next frame into m_pending; false at the end.
    bool decodeIntoPending();
    bool convert(const AVFrame& frame);

    std::unique_ptr<FfmpegStream> m_stream;
    ffmpeg::ResamplerHandle m_resampler;
    int m_resamplerInputFormat = -1;
    int m_channelCount;
    std::vector<float> m_pending;
    int64_t m_pendingFrames = 0;
    int64_t m_pendingOffset = 0;    // frames of m_pending already handed out or skipped
    int64_t m_pendingPosition = 0;  // file frame of m_pending's first frame
    int64_t m_startFrame;
    int64_t m_endFrame;
    bool m_positionFromTimestamps = false;
    bool m_ended = false;
    bool m_reachedEndFrame = false;
};

}  // namespace quenlo
