#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/AudioFile.h"
#include "engine/RandomAccessFile.h"

namespace quenlo {

// An AudioFile decoded by FFmpeg. The file is opened once; each reader demultiplexes it anew from a
// position of its own, so readers are independent.
class FfmpegAudioFile final : public AudioFile {
public:
    FfmpegAudioFile(std::shared_ptr<const RandomAccessFile> file, std::string name, AudioFormat format,
                    int64_t length)
        : m_file(std::move(file)), m_name(std::move(name)), m_format(format), m_length(length) {}

    // AudioFile::open with the file opened by `openFile` (RandomAccessFile::open's contract), which
    // tests replace to make reads fail.
    using FileOpener =
        std::function<std::shared_ptr<const RandomAccessFile>(const std::string& path, int* errorNumber)>;
    static std::shared_ptr<const AudioFile> open(const std::string& path, FileFailure* failure,
                                                 const FileOpener& openFile);

    int64_t length() const override { return m_length; }
    AudioFormat processingFormat() const override { return m_format; }
    std::unique_ptr<FrameReader> openReader(int64_t startFrame) const override;

private:
    std::shared_ptr<const RandomAccessFile> m_file;
    std::string m_name;  // helps FFmpeg recognise the container
    AudioFormat m_format;
    int64_t m_length;
};

}  // namespace quenlo
