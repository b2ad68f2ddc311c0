#include "library/TagLookup.h"

#include "engine/FfmpegFileIo.h"
#include "engine/FfmpegLog.h"
#include "engine/RandomAccessFile.h"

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

// The tags of the file read with `format`; absent when the demuxer cannot open it.
std::optional<TrackTags> readWith(FfmpegFileIo& io, const AVInputFormat* format) {
    silenceFfmpegLog();
    if (io.context() == nullptr || !io.rewind()) return std::nullopt;
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) return std::nullopt;
    context->pb = io.context();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&context, "", format, nullptr) < 0) return std::nullopt;  // frees context
    const AVDictionary* metadata = context->metadata;
    TrackTags tags{firstNonBlankText(entriesFor(metadata, "title")),
                   firstNonBlankText(entriesFor(metadata, "artist")),
                   firstNonBlankText(entriesFor(metadata, "album"))};
    avformat_close_input(&context);
    return tags;
}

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
    int errorNumber = 0;
    std::shared_ptr<const RandomAccessFile> file = RandomAccessFile::open(path.toStdString(), &errorNumber);
    if (!file) return {};
    // Only the header is read: stream probing would cost milliseconds per file and adds no tags.
    FfmpegFileIo io(std::move(file), kReadBufferBytes);
    if (const AVInputFormat* format = formatForExtension(path)) {
        if (std::optional<TrackTags> tags = readWith(io, format)) return std::move(*tags);
    }
    // A file whose content does not match its extension is still read, by probing.
    return readWith(io, nullptr).value_or(TrackTags{});
}

}  // namespace quenlo
