/*
 * Lets FFmpeg pull bytes from a shared file through two callbacks, which find this object through
 * the opaque pointer. Both work on its own position, so it must outlive any demuxer using the
 * context. Once a read has failed for good, later reads fail at once, even after a seek or rewind.
 */
#include "engine/FfmpegFileIo.h"

#include <cerrno>
#include <chrono>
#include <thread>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace quenlo {
namespace {

// Between tries of a failing read the pause grows: long enough for a transient error to clear, short
// enough (60 ms in all) never to hold the decoder up for long.
constexpr auto kRetryPause = std::chrono::milliseconds(10);

}  // namespace

FfmpegFileIo::FfmpegFileIo(std::shared_ptr<const RandomAccessFile> file, int bufferBytes)
    : m_file(std::move(file)) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(static_cast<std::size_t>(bufferBytes)));
    if (buffer == nullptr) return;
    m_context =
        avio_alloc_context(buffer, bufferBytes, 0, this, &FfmpegFileIo::read, nullptr, &FfmpegFileIo::seek);
    // The context takes over the buffer only if it was created.
    if (m_context == nullptr) av_free(buffer);
}

FfmpegFileIo::~FfmpegFileIo() {
    // FFmpeg may have replaced the original buffer, and avio_context_free does not free the
    // current one.
    if (m_context != nullptr) av_freep(&m_context->buffer);
    avio_context_free(&m_context);
}

bool FfmpegFileIo::rewind() {
    if (m_context == nullptr || avio_seek(m_context, 0, SEEK_SET) < 0) return false;
    m_context->eof_reached = 0;
    // An error from the previous demuxer's reads outlasts the seek and would be reported to the
    // next one.
    m_context->error = 0;
    return true;
}

int FfmpegFileIo::read(void* opaque, uint8_t* destination, int size) {
    auto* self = static_cast<FfmpegFileIo*>(opaque);
    if (self->m_failure) return AVERROR(EIO);
    for (int attempt = 1;; ++attempt) {
        const int64_t count = self->m_file->readAt(destination, size, self->m_position);
        if (count > 0) {
            self->m_position += count;
            return static_cast<int>(count);
        }
        // No bytes at or past the opening size is the normal end; before it, the read counts as
        // failed and is tried again.
        if (count == 0 && self->m_position >= self->m_file->size()) return AVERROR_EOF;
        if (attempt == kReadTries) {
            self->m_failure = count == 0 ? FileFailure::CutShort : FileFailure::NoLongerReadable;
            return AVERROR(EIO);
        }
        // Four tries leave three pauses: 10, 20 and 30 ms.
        std::this_thread::sleep_for(kRetryPause * attempt);
    }
}

int64_t FfmpegFileIo::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FfmpegFileIo*>(opaque);
    // AVSEEK_FORCE is a flag FFmpeg may add to whence, so it is masked off before comparing.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            // A size query must leave the position alone.
            return self->m_file->size();
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += self->m_position;
            break;
        case SEEK_END:
            offset += self->m_file->size();
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    return self->m_position = offset;
}

}  // namespace quenlo
