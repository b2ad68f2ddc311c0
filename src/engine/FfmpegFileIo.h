#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

#include "engine/AudioFile.h"
#include "engine/RandomAccessFile.h"

namespace quenlo {

// FFmpeg's byte input over a RandomAccessFile, from a position of its own: a demuxer reads through
// it with pread, in buffers of `bufferBytes`. A read that fails (an I/O error, or the file ending
// before the size it had when opened: cut short while open) is tried a few times; after that the
// input fails for good and failure() says why. Used by one thread at a time.
class FfmpegFileIo {
public:
    // Tries of a failing read before it counts as failed for good.
    static constexpr int kReadTries = 4;

    FfmpegFileIo(std::shared_ptr<const RandomAccessFile> file, int bufferBytes);
    ~FfmpegFileIo();
    FfmpegFileIo(const FfmpegFileIo&) = delete;
    FfmpegFileIo& operator=(const FfmpegFileIo&) = delete;

    // Null when it could not be allocated. Give it to a format context flagged AVFMT_FLAG_CUSTOM_IO.
    AVIOContext* context() const { return m_context; }
    // Back to the first byte with nothing buffered, for another demuxer to start on.
    bool rewind();
    // FileFailure::CutShort or NoLongerReadable.
    std::optional<FileFailure> failure() const { return m_failure; }

private:
    static int read(void* opaque, uint8_t* destination, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    std::shared_ptr<const RandomAccessFile> m_file;
    AVIOContext* m_context = nullptr;
    int64_t m_position = 0;
    std::optional<FileFailure> m_failure;
};

}  // namespace quenlo
