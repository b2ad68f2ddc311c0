#include "library/TagLookup.h"

#include "engine/FfmpegLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace quenlo {

namespace {

// Every entry under `key`, in dictionary order; FFmpeg matches keys without regard to case.
QList<std::optional<QString>> entriesFor(const AVDictionary* metadata, const char* key) {
    QList<std::optional<QString>> items;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(metadata, key, entry, 0)) != nullptr) {
        items.append(entry->value ? std::optional(QString::fromUtf8(entry->value)) : std::nullopt);
    }
    return items;
}

// Tags sit in the first few kilobytes (or one chunk further on): a 4 KiB buffer read with pread
// costs a fraction of FFmpeg's default 32 KiB reads through its file protocol.
constexpr int kReadBufferBytes = 4096;

class TagSource {
public:
    explicit TagSource(const QByteArray& path) : m_fd(::open(path.constData(), O_RDONLY | O_CLOEXEC)) {
        if (m_fd < 0) return;
        struct stat info {};
        if (fstat(m_fd, &info) == 0) m_size = info.st_size;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
        m_io = avio_alloc_context(buffer, kReadBufferBytes, 0, this, &TagSource::read, nullptr,
                                  &TagSource::seek);
        if (m_io == nullptr) av_free(buffer);
    }
    ~TagSource() {
        if (m_io != nullptr) av_freep(&m_io->buffer);
        avio_context_free(&m_io);
        if (m_fd >= 0) ::close(m_fd);
    }
    TagSource(const TagSource&) = delete;
    TagSource& operator=(const TagSource&) = delete;

    // The tags of the file read with `format`; absent when the demuxer cannot open it.
    std::optional<TrackTags> readWith(const AVInputFormat* format) {
        silenceFfmpegLog();
        if (m_io == nullptr || seek(this, 0, SEEK_SET) < 0) return std::nullopt;
        avio_flush(m_io);
        m_io->eof_reached = 0;
        m_io->error = 0;
        AVFormatContext* context = avformat_alloc_context();
        if (context == nullptr) return std::nullopt;
        context->pb = m_io;
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&context, "", format, nullptr) < 0) return std::nullopt;  // frees context
        const AVDictionary* metadata = context->metadata;
        TrackTags tags{firstNonBlankText(entriesFor(metadata, "title")),
                       firstNonBlankText(entriesFor(metadata, "artist")),
                       firstNonBlankText(entriesFor(metadata, "album"))};
        avformat_close_input(&context);
        return tags;
    }

private:
    static int read(void* opaque, uint8_t* destination, int size) {
        auto* self = static_cast<TagSource*>(opaque);
        const ssize_t count = ::pread(self->m_fd, destination, size_t(size), self->m_position);
        if (count <= 0) return count == 0 ? AVERROR_EOF : AVERROR(errno);
        self->m_position += count;
        return int(count);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<TagSource*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return self->m_size;
            case SEEK_SET:
                break;
            case SEEK_CUR:
                offset += self->m_position;
                break;
            case SEEK_END:
                offset += self->m_size;
                break;
            default:
                return AVERROR(EINVAL);
        }
        if (offset < 0) return AVERROR(EINVAL);
        return self->m_position = offset;
    }

    int m_fd;
    int64_t m_size = -1;
    int64_t m_position = 0;
    AVIOContext* m_io = nullptr;
};

// The demuxer the extension names; probing every demuxer costs more than reading the tags.
const AVInputFormat* formatForExtension(const QByteArray& path) {
    static const AVInputFormat* const mp3 = av_find_input_format("mp3");
    static const AVInputFormat* const wav = av_find_input_format("wav");
    static const AVInputFormat* const mov = av_find_input_format("mov");
    static const AVInputFormat* const aiff = av_find_input_format("aiff");
    static const AVInputFormat* const caf = av_find_input_format("caf");
    const QByteArray extension = path.mid(path.lastIndexOf('.') + 1).toLower();
    if (extension == "mp3") return mp3;
    if (extension == "wav" || extension == "wave") return wav;
    if (extension == "m4a") return mov;
    if (extension == "aif" || extension == "aiff") return aiff;
    if (extension == "caf") return caf;
    return nullptr;
}

}  // namespace

std::optional<QString> firstNonBlankText(const QList<std::optional<QString>>& items) {
    for (const std::optional<QString>& item : items) {
        if (!item) continue;
        // QString::trimmed() removes exactly the Unicode White_Space characters, line breaks included.
        QString trimmed = item->trimmed();
        if (!trimmed.isEmpty()) return trimmed;
    }
    return std::nullopt;
}

TrackTags readTrackTags(const QByteArray& path) {
    // Only the header is read: stream probing would cost milliseconds per file and adds no tags.
    TagSource source(path);
    if (const AVInputFormat* format = formatForExtension(path)) {
        if (std::optional<TrackTags> tags = source.readWith(format)) return std::move(*tags);
    }
    // A file whose content does not match its extension is still read, by probing.
    return source.readWith(nullptr).value_or(TrackTags{});
}

}  // namespace quenlo
