// Opening files of every accepted kind: exact lengths, the right tone, reads from any frame, and
// readable errors for files that can't be played.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <cmath>
#include <cstdio>

#include "support/AudioAnalysis.h"
#include "support/EngineTestSupport.h"

using namespace quenlo;

Q_DECLARE_METATYPE(QStringList)
Q_DECLARE_METATYPE(quenlo::FileFailure)

namespace {

// A difference in length counts as infinite, so a read that ends early or runs over fails under
// any tolerance.
double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return INFINITY;
    double largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, double(std::abs(a[i] - b[i])));
    return largest;
}

// A file that opens gives nullopt, which equals no FileFailure, so a row whose file turns out to
// be playable fails.
std::optional<FileFailure> openFailure(const QString& path) {
    FileFailure failure{};
    if (AudioFile::open(path.toStdString(), &failure)) return std::nullopt;
    return failure;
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
        // Rows that give only arguments are 44100 Hz stereo. The name is also the file name, and
        // formats() picks its tolerance from it: a new lossy format needs a name that ends in
        // "mp3" or starts with "aac", or it is held to the lossless limit.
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
        // Decoding must keep the file's own rate and channel count, with no resampling or downmix;
        // the frame arithmetic below relies on both.
        QCOMPARE(file->processingFormat(), (AudioFormat{double(sampleRate), channels}));
        QCOMPARE(file->sampleRate(), double(sampleRate));

        // The length is exact: what decoding yields, which is what was encoded.
        const std::vector<float> all = testing::decodeAll(*file);
        // The vector holds interleaved samples, so it is divided by the channel count to get
        // frames: 1.5 s of 44100 Hz stereo is 132300 samples, or 66150 frames.
        QCOMPARE(int64_t(all.size()) / channels, file->length());
        QCOMPARE(file->length(), int64_t(std::llround(1.5 * sampleRate)));

        // ffmpeg spreads the mono tone over the layout; the loudest channel carries it.
        std::vector<float> loudest;
        for (int ch = 0; ch < channels; ++ch) {
            std::vector<float> samples = analysis::channel(all, channels, ch);
            if (analysis::rms(samples) > analysis::rms(loudest)) loudest = std::move(samples);
        }
        // Drops a quarter of a second at each end, where an encoder's start and stop could disturb
        // the tone, and leaves one second: 66150 - 2 * 11025 = 44100 samples.
        const std::vector<float> middle(loudest.begin() + sampleRate / 4, loudest.end() - sampleRate / 4);
        // Catches a wrong sample rate as well as wrong content: 48000 Hz audio treated as 44100 Hz
        // would measure about 919 Hz, far outside the 2 Hz allowed.
        QCOMPARE_LT(std::abs(analysis::zeroCrossingFrequency(middle, sampleRate) - 1000), 2.0);
        QCOMPARE_GT(analysis::toneAmplitude(middle, 1000, sampleRate), 0.3);

        // Reads from any frame line up sample for sample with a read from the start. Lossy decoders
        // restarted mid-file differ a little in level; a shift of one frame would differ by ~0.07.
        const bool lossy = name.endsWith("mp3") || name.startsWith("aac");
        const double tolerance = lossy ? 0.02 : 1e-6;
        // The starts are one frame in, one frame short of decodeAll's default read of 4096, an odd
        // spot near the middle, and close enough to the end that the first read of 1000 can't be
        // filled. The shortest row, 1.5 s at 8000 Hz, has 12000 frames, so each start lies inside
        // the file.
        for (const int64_t start :
             {int64_t(1), int64_t(4095), file->length() / 2 + 3, file->length() - 700}) {
            const std::vector<float> tail = testing::decodeAll(*file, start, 1000);
            // A frame number becomes a sample index by multiplying by the channel count: frame
            // 4095 in stereo begins at sample 8190.
            const std::vector<float> expected(all.begin() + start * channels, all.end());
            QVERIFY2(largestDifference(tail, expected) < tolerance,
                     qPrintable(QString("from frame %1: %2 frames, difference %3")
                                    .arg(start)
                                    .arg(tail.size() / channels)
                                    .arg(largestDifference(tail, expected))));
        }
        // Starting exactly at the end yields nothing. decodeAll also returns an empty vector when
        // no reader can be opened, so this accepts either outcome.
        QVERIFY(testing::decodeAll(*file, file->length()).empty());
    }

    void unplayableFilesGiveReadableErrors_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<FileFailure>("failure");
        // Inside the suite's temporary folder, which goes with it.
        const QString dir = testing::workPath("") + "/";
        // The data function runs before the first row is tested, so the files made here are in
        // place for all of them.
        fixtures::writeBytes(dir + "empty.mp3", {});
        fixtures::writeBytes(dir + "text.wav", "These are not the samples you are looking for.\n");
        fixtures::makeTone(dir + "whole.wav");
        fixtures::truncatedCopy(dir + "whole.wav", dir + "header-cut.wav", 20);
        // A real MP4 container under an audio extension, holding just a video stream, so what is
        // wrong with it is the lack of audio and not its structure.
        QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=32x32:d=0.2",
                                     "-c:v", "mpeg4", "-f", "mp4", dir + "video-only.m4a"});
        QTest::newRow("missing") << dir + "nowhere.mp3" << FileFailure::Missing;
        QTest::newRow("a folder") << dir << FileFailure::Folder;
        QTest::newRow("empty") << dir + "empty.mp3" << FileFailure::Empty;
        QTest::newRow("not audio") << dir + "text.wav" << FileFailure::NotAudio;
        QTest::newRow("header cut short") << dir + "header-cut.wav" << FileFailure::Damaged;
        QTest::newRow("no audio stream") << dir + "video-only.m4a" << FileFailure::NoAudioStream;
    }

    void unplayableFilesGiveReadableErrors() {
        QFETCH(QString, path);
        QFETCH(FileFailure, failure);
        QCOMPARE(openFailure(path), std::optional<FileFailure>(failure));
    }

    // The file is opened once and kept: what happens to its name afterwards changes nothing.
    void fileChangedWhileOpenReadsAsOpened_data() {
        QTest::addColumn<QString>("change");
        // The word names the row, selects what changeUnderneath does, and becomes the file name,
        // which keeps the rows from touching each other's files.
        for (const char* change : {"deleted", "renamed", "moved", "replaced"})
            QTest::newRow(change) << change;
    }

    void fileChangedWhileOpenReadsAsOpened() {
        QFETCH(QString, change);
        fixtures::Tone tone;
        tone.seconds = 3;
        const QString path = testing::workPath(change + ".mp3");
        QVERIFY(fixtures::makeTone(path, tone));
        const auto file = AudioFile::open(path.toStdString(), nullptr);
        QVERIFY(file);
        const int64_t middle = file->length() / 2;
        // Both references are decoded before the change and from the same open file that is read
        // again afterwards.
        const std::vector<float> whole = testing::decodeAll(*file);
        const std::vector<float> fromTheMiddle = testing::decodeAll(*file, middle);

        // Another tone, so that reading the new file instead could not pass.
        fixtures::Tone other;
        // One second against the original three: the length alone would make the decoded vectors
        // unequal.
        other.frequency = 440;
        other.seconds = 1;
        QVERIFY(fixtures::changeUnderneath(path, change, other));
        // Exact equality is right here even for MP3, because the start frame and the read size
        // match those of the reference. The tolerance in formats() is for decoding that starts at
        // a different frame.
        QCOMPARE(testing::decodeAll(*file), whole);
        QCOMPARE(testing::decodeAll(*file, middle), fromTheMiddle);
        // Playback, and not only decoding, must still reach the end once the name has changed.
        QVERIFY(testing::playThrough(file).completed);
    }
};

// Runs with a core application object and no GUI, so this suite needs no display.
QTEST_GUILESS_MAIN(AudioFileTest)
#include "tst_audio_file.moc"
