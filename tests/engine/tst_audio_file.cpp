// Opening files of every accepted kind: exact lengths, the right tone, reads from any frame, and
// readable errors for files that can't be played.
#include <QFile>
#include <QProcess>
#include <QTest>
#include <cmath>

#include "EngineTestSupport.h"
#include "engine/AudioEngine.h"
#include "engine/EqualizerUnit.h"
#include "engine/NullOutput.h"
#include "engine/PlayerNode.h"
#include "support/AudioAnalysis.h"

using namespace quenlo;

Q_DECLARE_METATYPE(QStringList)

namespace {

double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return INFINITY;
    double largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, double(std::abs(a[i] - b[i])));
    return largest;
}

std::string openError(const QString& path) {
    std::string error;
    return AudioFile::open(path.toStdString(), &error) ? std::string("(opened)") : error;
}

// Plays the whole file through the engine and reports whether its completion came.
bool playsToCompletion(const std::shared_ptr<const AudioFile>& file) {
    auto* output = new NullOutput;
    AudioEngine engine{std::unique_ptr<AudioOutput>(output)};
    PlayerNode node;
    EqualizerUnit equalizer(5);
    engine.attach(node);
    engine.attach(equalizer);
    engine.connect(node, equalizer, file->processingFormat());
    engine.connect(equalizer, engine.mainMixer(), file->processingFormat());
    std::string error;
    if (!engine.start(&error)) return false;
    std::atomic<bool> completed{false};
    node.scheduleSegment(file, 0, uint32_t(file->length()), [&] { completed = true; });
    node.play();
    output->advance(file->length() + 8192);
    return QTest::qWaitFor([&] { return completed.load(); }, 5000);
}

}  // namespace

class AudioFileTest : public QObject {
    Q_OBJECT

private slots:
    void formats_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codecArgs");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channels");
        const auto row = [](const char* name, QStringList args, int rate = 44100, int channels = 2) {
            QTest::newRow(name) << QString(name) << args << rate << channels;
        };
        row("tone.mp3", {});
        row("mono-22k.mp3", {}, 22050, 1);
        row("tone-48k.mp3", {"-b:a", "192k"}, 48000, 2);
        row("tone.wav", {});
        row("tone.wave", {});
        row("u8.wav", {"-c:a", "pcm_u8"}, 8000, 1);
        row("s24.wav", {"-c:a", "pcm_s24le"}, 96000, 2);
        row("s32.wav", {"-c:a", "pcm_s32le"}, 48000, 2);
        row("f32.wav", {"-c:a", "pcm_f32le"}, 44100, 2);
        row("f64.wav", {"-c:a", "pcm_f64le"}, 44100, 1);
        row("192k.wav", {}, 192000, 2);
        row("surround-5.1.wav", {}, 48000, 6);
        row("surround-7.1.wav", {}, 48000, 8);
        row("tone.aif", {});
        row("s24.aiff", {"-c:a", "pcm_s24be"}, 48000, 2);
        row("tone.caf", {});
        row("alac.caf", {"-c:a", "alac"});
        row("aac.m4a", {"-c:a", "aac"});
        row("aac-mono-48k.m4a", {"-c:a", "aac"}, 48000, 1);
        row("alac.m4a", {"-c:a", "alac"});
        row("alac-24.m4a", {"-c:a", "alac", "-sample_fmt", "s32p"}, 96000, 2);
    }

    void formats() {
        QFETCH(QString, name);
        QFETCH(QStringList, codecArgs);
        QFETCH(int, sampleRate);
        QFETCH(int, channels);
        fixtures::Tone tone;
        tone.frequency = 1000;
        tone.seconds = 1.5;
        tone.sampleRate = sampleRate;
        tone.channels = channels;
        tone.codecArgs = codecArgs;
        const auto file = testing::openTone(name, tone);
        QVERIFY(file);
        QCOMPARE(file->processingFormat(), (AudioFormat{double(sampleRate), channels}));
        QCOMPARE(file->sampleRate(), double(sampleRate));

        // The length is exact: what decoding yields, which is what was encoded.
        const std::vector<float> all = testing::decodeAll(*file);
        QCOMPARE(int64_t(all.size()) / channels, file->length());
        QCOMPARE(file->length(), int64_t(std::llround(1.5 * sampleRate)));

        // ffmpeg spreads the mono tone over the layout; the loudest channel carries it.
        std::vector<float> loudest;
        for (int ch = 0; ch < channels; ++ch) {
            std::vector<float> samples = analysis::channel(all, channels, ch);
            if (analysis::rms(samples) > analysis::rms(loudest)) loudest = std::move(samples);
        }
        const std::vector<float> middle(loudest.begin() + sampleRate / 4, loudest.end() - sampleRate / 4);
        QCOMPARE_LT(std::abs(analysis::zeroCrossingFrequency(middle, sampleRate) - 1000), 2.0);
        QCOMPARE_GT(analysis::toneAmplitude(middle, 1000, sampleRate), 0.3);

        // Reads from any frame line up sample for sample with a read from the start. Lossy decoders
        // restarted mid-file differ a little in level; a shift of one frame would differ by ~0.07.
        const bool lossy = name.endsWith("mp3") || name.startsWith("aac");
        const double tolerance = lossy ? 0.02 : 1e-6;
        for (const int64_t start :
             {int64_t(1), int64_t(4095), file->length() / 2 + 3, file->length() - 700}) {
            const std::vector<float> tail = testing::decodeAll(*file, start, 1000);
            const std::vector<float> expected(all.begin() + start * channels, all.end());
            QVERIFY2(largestDifference(tail, expected) < tolerance,
                     qPrintable(QString("from frame %1: %2 frames, difference %3")
                                    .arg(start)
                                    .arg(tail.size() / channels)
                                    .arg(largestDifference(tail, expected))));
        }
        QVERIFY(testing::decodeAll(*file, file->length()).empty());
    }

    void unplayableFilesGiveReadableErrors_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        const QString dir = testing::workPath("");
        fixtures::writeBytes(dir + "empty.mp3", {});
        fixtures::writeBytes(dir + "text.wav", "These are not the samples you are looking for.\n");
        fixtures::makeTone(dir + "whole.wav");
        fixtures::truncatedCopy(dir + "whole.wav", dir + "header-cut.wav", 20);
        QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=32x32:d=0.2",
                                     "-c:v", "mpeg4", "-f", "mp4", dir + "video-only.m4a"});
        QTest::newRow("missing") << dir + "nowhere.mp3"
                                 << "The file doesn't exist.";
        QTest::newRow("a folder") << dir << "It is a folder, not a file.";
        QTest::newRow("empty") << dir + "empty.mp3"
                               << "The file is empty.";
        QTest::newRow("not audio") << dir + "text.wav"
                                   << "The file isn't in a format that can be played.";
        QTest::newRow("header cut short") << dir + "header-cut.wav"
                                          << "The file is damaged or incomplete.";
        QTest::newRow("no audio stream") << dir + "video-only.m4a"
                                         << "The file contains no audio.";
    }

    void unplayableFilesGiveReadableErrors() {
        QFETCH(QString, path);
        QFETCH(QString, error);
        QCOMPARE(QString::fromStdString(openError(path)), error);
    }

    // Files that break after their header play what they hold, then complete like any segment.
    void filesBrokenMidWayPlayWhatTheyCanThenComplete_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated mp3") << "long.mp3"
                                       << "truncate";
        QTest::newRow("truncated wav") << "long.wav"
                                       << "truncate";
        QTest::newRow("truncated m4a") << "long.m4a"
                                       << "truncate";
        QTest::newRow("corrupt mp3 frames") << "long.mp3"
                                            << "corrupt";
        QTest::newRow("corrupt aac frames") << "long.m4a"
                                            << "corrupt";
    }

    void filesBrokenMidWayPlayWhatTheyCanThenComplete() {
        QFETCH(QString, source);
        QFETCH(QString, damage);
        fixtures::Tone tone;
        tone.seconds = 4;
        // Index first, so that a cut-off m4a still has its index.
        if (source.endsWith("m4a")) tone.codecArgs = {"-c:a", "aac", "-movflags", "+faststart"};
        const QString whole = testing::workPath(source);
        QVERIFY(fixtures::makeTone(whole, tone));
        const QString broken = testing::workPath(damage + "-" + source);
        const qint64 size = QFileInfo(whole).size();
        if (damage == "truncate") {
            QVERIFY(fixtures::truncatedCopy(whole, broken, size / 2));
        } else {
            QFile in(whole);
            QVERIFY(in.open(QIODevice::ReadOnly));
            QByteArray bytes = in.readAll();
            for (qint64 i = size / 3; i < size / 3 + 3000; ++i) bytes[i] = char((i * 7919) & 0xff);
            QVERIFY(fixtures::writeBytes(broken, bytes));
        }
        std::string error;
        const auto file = AudioFile::open(broken.toStdString(), &error);
        QVERIFY2(file, error.c_str());
        const int64_t decoded =
            int64_t(testing::decodeAll(*file).size()) / file->processingFormat().channelCount;
        QVERIFY(decoded > 0);
        QVERIFY(decoded <= file->length());
        QVERIFY(playsToCompletion(file));
    }

    void fileDeletedWhilePlayingCompletes() {
        fixtures::Tone tone;
        tone.seconds = 3;
        const QString path = testing::workPath("deleted.mp3");
        QVERIFY(fixtures::makeTone(path, tone));
        std::string error;
        const auto file = AudioFile::open(path.toStdString(), &error);
        QVERIFY(file);
        QVERIFY(QFile::remove(path));
        QVERIFY(playsToCompletion(file));
    }
};

QTEST_GUILESS_MAIN(AudioFileTest)
#include "tst_audio_file.moc"
