// Files damaged inside: what still decodes is played and the file ends as usual; a read that keeps
// failing ends the segment with a failure instead, and the decoder never hangs or spins on either.
#include <QFile>
#include <QTest>

#include "engine/FfmpegAudioFile.h"
#include "engine/FfmpegFileIo.h"
#include "support/AudioAnalysis.h"
#include "support/EngineTestSupport.h"

using namespace quenlo;

Q_DECLARE_METATYPE(std::optional<quenlo::FileFailure>)

namespace {

constexpr double kSeconds = 4;
constexpr int kRate = 44100;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where a WAV file's sample data begins, just after the "data" chunk's size field.
qsizetype wavDataStart(const QByteArray& bytes) {
    const qsizetype chunk = bytes.indexOf("data", 12);
    return chunk < 0 ? -1 : chunk + 8;
}

void setWavDataSize(QByteArray& bytes, quint32 size) {
    const qsizetype at = wavDataStart(bytes) - 4;
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((size >> (8 * i)) & 0xff);
}

// Damage done to a file's bytes before it is opened; false when the bytes don't have the shape expected.
bool applyDamage(const QString& kind, QByteArray& bytes) {
    const qsizetype size = bytes.size();
    if (kind == "cut inside a frame") {
        bytes.truncate(size / 2 + 7);
    } else if (kind == "cut inside a sample") {
        // Stereo 16-bit: a frame is 4 bytes; one byte more leaves half a sample.
        const qsizetype data = wavDataStart(bytes);
        bytes.truncate(data + (size - data) / 2 / 4 * 4 + 1);
    } else if (kind == "zeroed span") {
        bytes.replace(size / 3, 4096, QByteArray(4096, '\0'));
    } else if (kind == "long span of noise") {
        // Two fifths of the file, over a second and a half of audio: far more than a few packets.
        for (qsizetype i = size / 5; i < size * 3 / 5; ++i) bytes[i] = char((i * 7919) >> 3);
    } else if (kind == "flipped frame header bits") {
        // Every MPEG frame header in the middle third gets another bitrate, so its length is wrong.
        int flipped = 0;
        for (qsizetype i = size / 3; i < size / 2; ++i) {
            if (uchar(bytes[i]) == 0xff && (uchar(bytes[i + 1]) & 0xe0) == 0xe0) {
                bytes[i + 2] = char(uchar(bytes[i + 2]) ^ 0xf0);
                ++flipped;
            }
        }
        return flipped > 5;
    } else if (kind == "flipped stream bits") {
        for (qsizetype i = size / 3; i < size / 2; i += 53) bytes[i] = char(uchar(bytes[i]) ^ 0x10);
    } else if (kind == "data size too large") {
        setWavDataSize(bytes, 0x7fffff00);
    } else if (kind == "data size too small") {
        setWavDataSize(bytes, quint32(size - wavDataStart(bytes)) / 2 / 4 * 4);
    }
    return wavDataStart(bytes) > 0 || !kind.startsWith("data size");
}

}  // namespace

class DamagedFilesTest : public QObject {
    Q_OBJECT

private slots:
    // Fractions are of the frames the intact file decodes to.
    void damageInsideAFile_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<std::optional<FileFailure>>("failure");  // none: ends like any file
        QTest::addColumn<double>("leastPlayed");
        QTest::addColumn<double>("mostPlayed");
        QTest::addColumn<bool>("endIsHeard");  // the tone is still there in the last part played
        const std::optional<FileFailure> cutShort = FileFailure::CutShort;
        const std::optional<FileFailure> unreadable = FileFailure::NoLongerReadable;
        const auto row = [](const char* format, const char* damage, std::optional<FileFailure> failure,
                            double least, double most, bool endIsHeard) {
            QTest::addRow("%s, %s", format, damage)
                << QString(format) << QString(damage) << failure << least << most << endIsHeard;
        };
        row("mp3", "cut inside a frame", {}, 0.4, 0.6, true);
        row("m4a", "cut inside a frame", {}, 0.4, 0.6, true);
        row("wav", "cut inside a sample", {}, 0.49, 0.51, true);
        row("mp3", "zeroed span", {}, 0.85, 1.0, true);
        row("m4a", "zeroed span", {}, 0.85, 1.0, true);
        row("wav", "zeroed span", {}, 1.0, 1.0, true);
        row("mp3", "long span of noise", {}, 0.55, 0.7, true);
        row("m4a", "long span of noise", {}, 0.55, 0.7, true);
        row("mp3", "flipped frame header bits", {}, 0.6, 1.0, true);
        row("m4a", "flipped stream bits", {}, 0.6, 1.0, true);
        row("wav", "data size too large", {}, 1.0, 1.0, true);
        row("wav", "data size too small", {}, 0.49, 0.51, true);
        row("mp3", "read error", unreadable, 0.3, 0.6, false);
        row("m4a", "read error", unreadable, 0.3, 0.6, false);
        row("wav", "read error", unreadable, 0.3, 0.6, false);
        row("mp3", "cut short while open", cutShort, 0.3, 0.6, false);
        row("wav", "cut short while open", cutShort, 0.3, 0.6, false);
    }

    void damageInsideAFile() {
        QFETCH(QString, format);
        QFETCH(QString, damage);
        using Failure = std::optional<FileFailure>;
        QFETCH(Failure, failure);
        QFETCH(double, leastPlayed);
        QFETCH(double, mostPlayed);
        QFETCH(bool, endIsHeard);

        fixtures::Tone tone;
        tone.seconds = kSeconds;
        tone.sampleRate = kRate;
        // The index first, so that an m4a cut short still has it.
        if (format == "m4a") tone.codecArgs = {"-c:a", "aac", "-movflags", "+faststart"};
        // Large enough that the reads up to the middle don't reach past it: FFmpeg reads 32 KiB at a time.
        if (format == "mp3") tone.codecArgs = {"-b:a", "320k"};
        const QString intact = testing::workPath("intact." + format);
        QVERIFY(fixtures::makeTone(intact, tone));
        QByteArray bytes = readAll(intact);
        QVERIFY(applyDamage(damage, bytes));
        const QString path =
            testing::workPath(QString(QTest::currentDataTag()).replace(", ", "-") + "." + format);
        QVERIFY(fixtures::writeBytes(path, bytes));

        // A bad patch of disk is stood in for by a file whose reads fail from its middle on for an
        // eighth of it.
        std::shared_ptr<testing::FailingFile> failing;
        const auto openFile = [&](const std::string& name,
                                  int* errorNumber) -> std::shared_ptr<const RandomAccessFile> {
            auto file = RandomAccessFile::open(name, errorNumber);
            if (!file || damage != "read error") return file;
            return failing = std::make_shared<testing::FailingFile>(file, file->size() / 2,
                                                                    file->size() / 2 + file->size() / 8);
        };
        FileFailure openFailure{};
        const auto file = FfmpegAudioFile::open(path.toStdString(), &openFailure, openFile);
        QVERIFY2(file, nameOf(openFailure));
        if (damage == "cut short while open") QVERIFY(QFile::resize(path, bytes.size() / 2));

        const auto channels = std::size_t(file->processingFormat().channelCount);
        const auto reader = file->openReader(0);
        std::vector<float> played;
        std::vector<float> buffer(4096 * channels);
        while (const int64_t got = reader->read(buffer.data(), 4096))
            played.insert(played.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got * channels));
        QCOMPARE(reader->failure(), failure);
        if (failing) QCOMPARE(failing->failedReads(), FfmpegFileIo::kReadTries);

        const double fraction = double(played.size() / channels) / (kSeconds * kRate);
        QVERIFY2(fraction >= leastPlayed && fraction <= mostPlayed,
                 qPrintable(QString("played %1 of the file").arg(fraction)));
        QVERIFY(int64_t(played.size() / channels) <= file->length());
        if (endIsHeard) {
            // Past the damage, the tone goes on: the last quarter second of what played holds it.
            const std::vector<float> left = analysis::channel(played, int(channels), 0);
            const std::vector<float> end(left.end() - kRate / 4, left.end());
            QCOMPARE_GT(analysis::toneAmplitude(end, 1000, kRate), 0.3);
        }

        const int failedBefore = failing ? failing->failedReads() : 0;
        const testing::PlayOutcome outcome = testing::playThrough(file);
        QCOMPARE(outcome.completed, !failure.has_value());
        QCOMPARE(outcome.failure, failure);
        if (failing) QCOMPARE(failing->failedReads() - failedBefore, FfmpegFileIo::kReadTries);
        QVERIFY2(outcome.decoderWentToSleep, "the decoder thread never went back to sleep");
        qInfo("%s: decoder thread CPU %.1f ms", QTest::currentDataTag(), outcome.decoderCpuSeconds * 1e3);
    }
};

QTEST_GUILESS_MAIN(DamagedFilesTest)
#include "tst_damaged_files.moc"
