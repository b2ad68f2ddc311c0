// The tag reader: the container chosen by signature or extension, TagLib over its pread stream (MP3,
// MP4, WAVE, AIFF with its text chunks), libavformat for CAF, and the rules that make the texts.
// The first byte picks the extension; the rest is the file.
#include <cstdint>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include <libavutil/mem.h>
}

#include "FuzzCheck.h"
#include "library/TagLookup.h"

namespace {

// FFmpeg allocates whatever size a chunk claims before reading it (an AIFF NAME chunk of 1.25 GB,
// never touched, since the file holds a few bytes), which trips libFuzzer's malloc limit. That is
// FFmpeg's own choice: capped here so that the run goes on looking at our code.
constexpr size_t kLargestFfmpegAllocation = size_t{256} << 20;

void checkText(const std::optional<QString>& text) {
    if (text) fuzzRequire(!text->isEmpty() && *text == text->trimmed());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const extensions[] = {"mp3", "wav", "wave", "m4a", "aif", "aiff", "caf", "bin"};
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenlo-fuzz-tags-XXXXXX"));
    static const bool capped = (av_max_alloc(kLargestFfmpegAllocation), true);
    if (size == 0 || !capped) return 0;
    const char* extension = extensions[data[0] % std::size(extensions)];
    const QString path = folder.filePath(QStringLiteral("track.") + QLatin1String(extension));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
    }
    const quenlo::TrackTags tags = quenlo::readTrackTags(QFile::encodeName(path));
    checkText(tags.title);
    checkText(tags.artist);
    checkText(tags.album);
    return 0;
}
