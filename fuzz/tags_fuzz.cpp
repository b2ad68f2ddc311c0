// The tag reader's own code around libavformat: its pread I/O callbacks, the demuxer chosen by the
// extension with probing as the fallback, and the trimming of the texts. The first byte picks the
// extension; the rest is the file.
#include <cstdint>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FuzzCheck.h"
#include "library/TagLookup.h"

namespace {

void checkText(const std::optional<QString>& text) {
    if (text) fuzzRequire(!text->isEmpty() && *text == text->trimmed());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const extensions[] = {"mp3", "wav", "wave", "m4a", "aif", "aiff", "caf", "bin"};
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenlo-fuzz-tags-XXXXXX"));
    if (size == 0) return 0;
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
