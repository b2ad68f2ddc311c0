#include "library/TagLookup.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace quenlo {

namespace {

struct FormatContextCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatContextCloser>;

// Every entry under `key`, in dictionary order; FFmpeg matches keys without regard to case.
QList<std::optional<QString>> entriesFor(const AVDictionary* metadata, const char* key) {
    QList<std::optional<QString>> items;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(metadata, key, entry, 0)) != nullptr) {
        items.append(entry->value ? std::optional(QString::fromUtf8(entry->value)) : std::nullopt);
    }
    return items;
}

FormatContext openForTags(const QByteArray& path) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.constData(), nullptr, nullptr) < 0) return nullptr;
    return FormatContext(context);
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
    const FormatContext context = openForTags(path);
    if (!context) return {};
    const AVDictionary* metadata = context->metadata;
    return TrackTags{firstNonBlankText(entriesFor(metadata, "title")),
                     firstNonBlankText(entriesFor(metadata, "artist")),
                     firstNonBlankText(entriesFor(metadata, "album"))};
}

}  // namespace quenlo
