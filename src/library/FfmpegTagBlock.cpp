#include "library/FfmpegTagBlock.h"

#include "engine/FfmpegFileIo.h"
#include "engine/FfmpegLog.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace quenlo {

namespace {

// Tags sit in the first few kilobytes (or one chunk further on): a 4 KiB buffer read with pread
// costs a fraction of FFmpeg's default 32 KiB reads through its file protocol.
constexpr int kReadBufferBytes = 4096;

// Every entry under `key`, in dictionary order; FFmpeg matches keys without regard to case.
QList<QStringList> entriesFor(const AVDictionary* metadata, const char* key) {
    QList<QStringList> items;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(metadata, key, entry, 0)) != nullptr) {
        items.append(entry->value ? QStringList{QString::fromUtf8(entry->value)} : QStringList{});
    }
    return items;
}

}  // namespace

std::optional<TagBlock> readFfmpegTagBlock(std::shared_ptr<const RandomAccessFile> file,
                                           const char* formatName) {
    silenceFfmpegLog();
    const AVInputFormat* format = av_find_input_format(formatName);
    // Only the header is read: stream probing would cost milliseconds per file and adds no tags.
    FfmpegFileIo io(std::move(file), kReadBufferBytes);
    if (format == nullptr || io.context() == nullptr) return std::nullopt;
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) return std::nullopt;
    context->pb = io.context();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&context, "", format, nullptr) < 0) return std::nullopt;  // frees context
    const AVDictionary* metadata = context->metadata;
    TagBlock block{entriesFor(metadata, "title"), entriesFor(metadata, "artist"),
                   entriesFor(metadata, "album")};
    avformat_close_input(&context);
    return block;
}

}  // namespace quenlo
