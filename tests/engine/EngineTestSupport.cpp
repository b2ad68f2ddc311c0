/*
 * Makes tones in a scratch folder, opens them and decodes them into one interleaved vector of
 * floats.
 */
#include "EngineTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace quenlo::testing {

QString workPath(const QString& name) {
    // Created on the first call and removed at program exit, so the tests of one program share it
    // and reusing a name means the same path.
    static QTemporaryDir dir;
    return QDir(dir.path()).filePath(name);
}

std::shared_ptr<const AudioFile> openTone(const QString& name, const fixtures::Tone& tone) {
    const QString path = workPath(name);
    if (!fixtures::makeTone(path, tone)) {
        // qFail records the failure but doesn't leave the calling test, so callers still have to
        // check for null.
        QTest::qFail(qPrintable("could not make " + name), __FILE__, __LINE__);
        return nullptr;
    }
    std::string error;
    auto file = AudioFile::open(path.toStdString(), &error);
    if (!file) QTest::qFail(qPrintable(name + ": " + QString::fromStdString(error)), __FILE__, __LINE__);
    return file;
}

std::vector<float> decodeAll(const AudioFile& file, int64_t startFrame, int64_t readFrames) {
    const auto channels = static_cast<std::size_t>(file.processingFormat().channelCount);
    std::vector<float> frames;
    auto reader = file.openReader(startFrame);
    if (!reader) return frames;
    std::vector<float> buffer(static_cast<std::size_t>(readFrames) * channels);
    // A read of 0 frames ends the loop. A short read fills only the front of the buffer: 700
    // stereo frames append 1400 floats.
    while (const int64_t got = reader->read(buffer.data(), readFrames))
        frames.insert(frames.end(), buffer.begin(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(got * channels));
    return frames;
}

}  // namespace quenlo::testing
