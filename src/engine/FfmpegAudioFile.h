#pragma once

#include <string>

#include "engine/AudioFile.h"

namespace quenlo {

// An AudioFile decoded by FFmpeg. Each reader opens the file anew, so readers are independent.
class FfmpegAudioFile final : public AudioFile {
public:
    FfmpegAudioFile(std::string path, AudioFormat format, int64_t length)
        : m_path(std::move(path)), m_format(format), m_length(length) {}

    int64_t length() const override { return m_length; }
    AudioFormat processingFormat() const override { return m_format; }
    std::unique_ptr<FrameReader> openReader(int64_t startFrame) const override;

private:
    std::string m_path;
    AudioFormat m_format;
    int64_t m_length;
};

}  // namespace quenlo
