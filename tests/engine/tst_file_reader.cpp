// Reading files the way a playlist plays them: one tone cut into consecutive files joins again sample
// for sample (encoder delay and padding removed), and a seek reads the file near its target only.
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <span>

#include "engine/FfmpegAudioFile.h"
#include "support/AudioAnalysis.h"
#include "support/EngineTestSupport.h"

using namespace quenlo;

Q_DECLARE_METATYPE(QStringList)

namespace {

constexpr int kRate = 44100;
constexpr int64_t kCutFrame = 100003;  // on no codec's frame boundary
constexpr int64_t kCompareFrames = 2048;
constexpr int64_t kLagSearch = 3000;  // beyond MP3's and AAC's encoder delay

bool ffmpeg(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok) qWarning() << "ffmpeg" << arguments << process.readAll();
    return ok;
}

std::vector<float> firstChannel(const QString& path) {
    const auto file = AudioFile::open(path.toStdString(), nullptr);
    if (!file) return {};
    return analysis::channel(testing::decodeAll(*file), file->processingFormat().channelCount, 0);
}

// The shift of `piece` against `original` around `at` that matches best (a chirp matches at one shift).
int64_t bestLag(const std::vector<float>& piece, int64_t pieceStart, const std::vector<float>& original,
                int64_t at) {
    int64_t best = 0;
    double bestScore = -INFINITY;
    for (int64_t lag = -kLagSearch; lag <= kLagSearch; ++lag) {
        if (at + lag < 0 || at + lag + kCompareFrames > int64_t(original.size())) continue;
        double score = 0;
        for (int64_t i = 0; i < kCompareFrames; ++i)
            score += double(piece[size_t(pieceStart + i)]) * double(original[size_t(at + lag + i)]);
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

double peak(std::span<const float> samples) {
    double largest = 0;
    for (const float sample : samples) largest = std::max(largest, double(std::fabs(sample)));
    return largest;
}

// The length in frames an MP4 container records for its audio (its edit list applied), as ffprobe
// reads it; absent for other containers, whose pieces must hold exactly what they were cut from.
std::optional<int64_t> recordedLength(const QString& path) {
    if (!path.endsWith(".m4a")) return std::nullopt;
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration_ts",
                              "-of", "default=noprint_wrappers=1:nokey=1", path});
    if (!ffprobe.waitForFinished(30000)) return std::nullopt;
    bool ok = false;
    const int64_t frames = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toLongLong(&ok);
    return ok ? std::optional<int64_t>(frames) : std::nullopt;
}

// A file as the reader sees it, with the bytes read from it added up.
class CountingFile final : public RandomAccessFile {
public:
    explicit CountingFile(std::shared_ptr<const RandomAccessFile> file) : m_file(std::move(file)) {}
    int64_t readAt(void* destination, int64_t size, int64_t offset) const override {
        const int64_t read = m_file->readAt(destination, size, offset);
        if (read > 0) m_bytesRead += read;
        return read;
    }
    int64_t size() const override { return m_file->size(); }
    int64_t takeBytesRead() const { return m_bytesRead.exchange(0); }

private:
    std::shared_ptr<const RandomAccessFile> m_file;
    mutable std::atomic<int64_t> m_bytesRead{0};
};

}  // namespace

class FileReaderTest : public QObject {
    Q_OBJECT

private slots:
    void cutToneJoinsSampleForSample_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("codecArgs");
        QTest::newRow("wav") << "wav" << QStringList{};
        QTest::newRow("mp3") << "mp3" << QStringList{"-b:a", "192k"};
        QTest::newRow("m4a aac") << "m4a" << QStringList{"-c:a", "aac", "-b:a", "192k"};
        QTest::newRow("m4a alac") << "m4a" << QStringList{"-c:a", "alac"};
    }

    // A rising chirp: every stretch of it is unlike any other, so a shift of one frame shows.
    void cutToneJoinsSampleForSample() {
        QFETCH(QString, extension);
        QFETCH(QStringList, codecArgs);
        const QString name = QTest::currentDataTag();
        const QString whole = testing::workPath(name + "-whole.wav");
        const QString first = testing::workPath(name + "-a." + extension);
        const QString second = testing::workPath(name + "-b." + extension);
        QVERIFY(ffmpeg({"-f", "lavfi", "-i",
                        QStringLiteral("aevalsrc=exprs=0.5*sin(2*PI*(200*t+200*t*t)):s=%1:d=4").arg(kRate),
                        "-ac", "2", whole}));
        QVERIFY(ffmpeg(QStringList{"-i", whole, "-af", QStringLiteral("atrim=end_sample=%1").arg(kCutFrame)} +
                       codecArgs + QStringList{first}));
        QVERIFY(ffmpeg(QStringList{"-i", whole, "-af",
                                   QStringLiteral("atrim=start_sample=%1,asetpts=N/SR/TB").arg(kCutFrame)} +
                       codecArgs + QStringList{second}));

        const std::vector<float> original = firstChannel(whole);
        const std::vector<float> a = firstChannel(first);
        const std::vector<float> b = firstChannel(second);
        QCOMPARE(int64_t(original.size()), int64_t(4 * kRate));
        // No silence and no overlap: each piece holds the frames it was cut from, as many as its
        // container records (FFmpeg's AAC encoder records a few fewer than it was given)...
        QCOMPARE(int64_t(a.size()), recordedLength(first).value_or(kCutFrame));
        QCOMPARE(int64_t(b.size()), recordedLength(second).value_or(int64_t(original.size()) - kCutFrame));
        QVERIFY(a.size() > size_t(kCutFrame - 64) && b.size() > original.size() - size_t(kCutFrame) - 64);
        // ...from their first frame on: the end of the first and the start of the second line up with
        // the whole, encoder delay removed.
        const int64_t aTail = int64_t(a.size()) - kCompareFrames;
        QCOMPARE(bestLag(a, aTail, original, aTail), 0);
        QCOMPARE(bestLag(b, 0, original, kCutFrame), 0);
        // And the level holds across the join, 1 ms at a time: no fade at either edge.
        std::vector<float> joined(a.end() - kCompareFrames, a.end());
        joined.insert(joined.end(), b.begin(), b.begin() + kCompareFrames);
        const std::vector<float> expected(original.begin() + kCutFrame - kCompareFrames,
                                          original.begin() + kCutFrame + kCompareFrames);
        constexpr size_t kWindow = kRate / 1000;
        for (size_t start = 0; start + kWindow <= joined.size(); start += kWindow) {
            const double heard = peak(std::span<const float>(joined).subspan(start, kWindow));
            const double meant = peak(std::span<const float>(expected).subspan(start, kWindow));
            QVERIFY2(heard > 0.8 * meant,
                     qPrintable(QString("peak %1 instead of %2 at %3 frames from the join")
                                    .arg(heard)
                                    .arg(meant)
                                    .arg(int64_t(start) - kCompareFrames)));
        }
    }

    void seekReadsNearItsTarget_data() {
        QTest::addColumn<QString>("extension");
        for (const char* extension : {"mp3", "wav", "wave", "m4a", "aif", "aiff", "caf"})
            QTest::newRow(extension) << QString(extension);
    }

    // A seek costs what reading from the start to its target would at most, whatever the format: 16-bit
    // WAV used to be searched through megabytes for a hidden codec at every seek.
    void seekReadsNearItsTarget() {
        QFETCH(QString, extension);
        fixtures::Tone tone;
        tone.seconds = 60;
        const QString path = testing::workPath("long." + extension);
        QVERIFY(fixtures::makeTone(path, tone));
        std::shared_ptr<CountingFile> counted;
        FileFailure failure{};
        const auto file = FfmpegAudioFile::open(
            path.toStdString(), &failure, [&](const std::string& name, int* errorNumber) {
                counted = std::make_shared<CountingFile>(RandomAccessFile::open(name, errorNumber));
                return counted;
            });
        QVERIFY2(file, nameOf(failure));
        const int64_t target = file->length() / 10;
        counted->takeBytesRead();
        auto reader = file->openReader(target);
        std::vector<float> frames(size_t(4096 * file->processingFormat().channelCount));
        QCOMPARE(reader->read(frames.data(), 4096), int64_t(4096));
        const int64_t bytesRead = counted->takeBytesRead();
        const int64_t bytesBefore = counted->size() / 10;
        QVERIFY2(bytesRead <= bytesBefore + 256 * 1024,
                 qPrintable(QString("%1 KB read for a seek %2 KB into the file")
                                .arg(bytesRead / 1024)
                                .arg(bytesBefore / 1024)));
        const std::vector<float> left = analysis::channel(frames, file->processingFormat().channelCount, 0);
        QCOMPARE_GT(analysis::toneAmplitude(left, 1000, kRate), 0.3);
    }
};

QTEST_GUILESS_MAIN(FileReaderTest)
#include "tst_file_reader.moc"
