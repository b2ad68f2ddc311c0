// The player on a private PulseAudio server, as a desktop sees it: corked while paused, named and
// tagged for the desktop's mixer, click-free at pause and seek, and alive after the server dies.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/AudioEngine.h"
#include "engine/output/PulseOutput.h"
#include "playback/MusicPlayer.h"
#include "support/AudioAnalysis.h"
#include "support/Fixtures.h"

using namespace quenlo;

namespace {

constexpr int kRate = 48000;  // the null sink's own rate, so the server does not resample
constexpr double kFrequency = 1000;
constexpr double kToneSeconds = 3;  // whole periods: the file itself starts and ends at zero
constexpr double kShortToneSeconds = 0.5;

QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start("pactl", arguments);
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// "yes" or "no" for the player's one stream; empty while the server shows none.
QString corkedState() {
    const QString inputs = pactl({"list", "sink-inputs"});
    const qsizetype at = inputs.indexOf("Corked: ");
    return at < 0 ? QString() : inputs.mid(at + 8, inputs.indexOf('\n', at) - at - 8).trimmed();
}

// Takes the test sink away, as unplugging the only device does; the connection stays.
bool removeSink() {
    const QStringList modules = pactl({"list", "short", "modules"}).split('\n');
    for (const QString& module : modules) {
        if (!module.contains("module-null-sink")) continue;
        return QProcess::execute("pactl", {"unload-module", module.section('\t', 0, 0)}) == 0;
    }
    return false;
}

bool restoreSink() {
    const QString sink = qEnvironmentVariable("QUENLO_TEST_SINK");
    return QProcess::execute("pactl", {"load-module", "module-null-sink", "sink_name=" + sink, "rate=48000",
                                       "channels=2", "norewinds=1"}) == 0 &&
           QProcess::execute("pactl", {"set-default-sink", sink}) == 0;
}

bool runServerHelper(const char* command) {
    return QProcess::execute(qEnvironmentVariable("QUENLO_TEST_PULSE_SERVER"), {command}) == 0;
}

// Records the null sink's monitor as interleaved stereo float, from the moment the server shows it.
class MonitorRecording {
public:
    MonitorRecording() {
        m_parec.start("parec", {"-d", qEnvironmentVariable("QUENLO_TEST_SINK") + ".monitor", "--format=float32le",
                                "--rate=48000", "--channels=2", "--raw", "--latency-msec=20"});
        m_parec.waitForStarted();
        m_listening = QTest::qWaitFor([] { return !pactl({"list", "short", "source-outputs"}).trimmed().isEmpty(); });
    }
    bool isListening() const { return m_listening; }
    std::vector<float> finish() {
        m_parec.terminate();
        m_parec.waitForFinished();
        const QByteArray bytes = m_parec.readAllStandardOutput();
        std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
    }

private:
    QProcess m_parec;
    bool m_listening = false;
};

// How many whole milliseconds of `samples` reach `level`.
int millisecondsReaching(const std::vector<float>& samples, float level) {
    const std::size_t window = kRate / 1000;
    int count = 0;
    for (std::size_t start = 0; start + window <= samples.size(); start += window)
        if (std::any_of(samples.begin() + std::ptrdiff_t(start), samples.begin() + std::ptrdiff_t(start + window),
                        [level](float sample) { return std::abs(sample) >= level; }))
            ++count;
    return count;
}

double largestStep(const std::vector<float>& samples) {
    double largest = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        largest = std::max(largest, double(std::abs(samples[i] - samples[i - 1])));
    return largest;
}

}  // namespace

class PlayerPulseTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_music;
    QString m_twoTones;  // two short tones, then a silent track
    QString m_twoFormats;  // the same, the second tone at another rate
    int m_storeCount = 0;

    std::unique_ptr<MusicPlayer> makePlayer(const QString& folder = {}) {
        PlayerServices services;
        services.settings =
            std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("store-%1.conf").arg(++m_storeCount)));
        services.output = std::make_unique<PulseOutput>();
        auto player = std::make_unique<MusicPlayer>(std::move(services));
        player->openFolder(QUrl::fromLocalFile(folder.isEmpty() ? m_music : folder), false);
        return player;
    }

    // Waits, refreshing the clock as the window's timer does, until `seconds` have been heard.
    static bool hear(MusicPlayer& player, double seconds) {
        return QTest::qWaitFor([&] {
            player.refreshPlaybackTime();
            return player.currentTime() >= seconds;
        });
    }

private slots:
    void initTestCase() {
        m_music = m_dir.filePath("music");
        QDir().mkpath(m_music);
        fixtures::Tone tone;
        tone.frequency = kFrequency;
        tone.seconds = kToneSeconds;
        tone.sampleRate = kRate;
        tone.amplitude = 0.5;
        tone.codecArgs = {"-c:a", "pcm_f32le"};
        tone.tags = {{"title", "Tone"}};
        QVERIFY(fixtures::makeTone(m_music + "/tone.wav", tone));
        // The next track has another rate: the stream is replaced.
        tone.sampleRate = 44100;
        QVERIFY(fixtures::makeTone(m_music + "/tone2.wav", tone));
        tone.sampleRate = kRate;

        m_twoTones = m_dir.filePath("two-tones");
        QDir().mkpath(m_twoTones);
        tone.seconds = kShortToneSeconds;
        QVERIFY(fixtures::makeTone(m_twoTones + "/1.wav", tone));
        QVERIFY(fixtures::makeTone(m_twoTones + "/2.wav", tone));
        tone.amplitude = 0;
        QVERIFY(fixtures::makeTone(m_twoTones + "/3 silence.wav", tone));
        // The same, the second at another rate.
        m_twoFormats = m_dir.filePath("two-formats");
        QDir().mkpath(m_twoFormats);
        tone.amplitude = 0.5;
        QVERIFY(fixtures::makeTone(m_twoFormats + "/1.wav", tone));
        tone.sampleRate = 44100;
        QVERIFY(fixtures::makeTone(m_twoFormats + "/2.wav", tone));
        tone.amplitude = 0;
        QVERIFY(fixtures::makeTone(m_twoFormats + "/3 silence.wav", tone));
    }

    void corkedWhileNothingPlays() {
        const auto player = makePlayer();
        QTRY_COMPARE(corkedState(), QStringLiteral("yes"));
        const QString inputs = pactl({"list", "sink-inputs"});
        for (const char* property : {"media.role = \"music\"", "application.name = \"Quenlo\"",
                                     "application.icon_name = \"quenlo\"", "media.name = \"Tone\""})
            QVERIFY2(inputs.contains(property), property);

        player->play();
        QTRY_COMPARE(corkedState(), QStringLiteral("no"));
        QVERIFY(hear(*player, 0.3));
        player->pause();
        QTRY_COMPARE(corkedState(), QStringLiteral("yes"));
        QCOMPARE(player->engine().output().underrunCount(), 0);
    }

    // The largest step between neighbouring samples around a start, a pause, a resume, a seek, a
    // change to a track of another format and quitting while playing stays close to the largest step
    // the tone makes by itself.
    void noClickAtPauseSeekTrackChangeOrQuit() {
        auto player = makePlayer();
        MonitorRecording recording;
        QVERIFY(recording.isListening());
        player->play();
        QVERIFY(hear(*player, 0.5));
        player->pause();
        QTRY_COMPARE(corkedState(), QStringLiteral("yes"));
        player->play();
        const double resumedAt = player->currentTime();
        QVERIFY(hear(*player, resumedAt + 0.3));
        player->seek(0.4);
        QVERIFY(hear(*player, 0.7));
        player->next();
        QCOMPARE(player->currentIndex(), std::optional<qint64>(1));
        QVERIFY(hear(*player, 0.3));
        const double volume = player->volume();
        player.reset();
        QTRY_COMPARE(corkedState(), QString());
        const std::vector<float> captured = recording.finish();
        QFile file(fixtures::artifactDir() + "/pause-and-seek.f32");
        if (file.open(QIODevice::WriteOnly))
            file.write(reinterpret_cast<const char*>(captured.data()), qint64(captured.size() * sizeof(float)));
        const std::vector<float> left = analysis::channel(captured, 2, 0);

        const double amplitude = 0.5 * std::sqrt(0.5) * volume;  // ffmpeg spreads mono over two
        const double toneStep = 2 * amplitude * std::sin(M_PI * kFrequency / kRate);
        QVERIFY2(analysis::firstAbove(left, float(amplitude * 0.9)) < left.size(), "the tone was not heard");
        const double step = largestStep(left);
        QVERIFY2(step <= 1.5 * toneStep,
                 qPrintable(QStringLiteral("largest step %1 = %2 x the tone's").arg(step).arg(step / toneStep)));
    }

    // A track that runs into the next is heard to its last frame, whether the next joins it at once or
    // after a gap on a busy machine, and the join does not click.
    void followingTracksAreHeardWhole() {
        const auto player = makePlayer(m_twoTones);
        MonitorRecording recording;
        QVERIFY(recording.isListening());
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(player->currentIndex(), std::optional<qint64>(2), 10000);
        QVERIFY(hear(*player, 0.2));
        player->pause();
        QTRY_COMPARE(corkedState(), QStringLiteral("yes"));
        const std::vector<float> left = analysis::channel(recording.finish(), 2, 0);

        const double amplitude = 0.5 * std::sqrt(0.5) * player->volume();
        // Each track fades in over a few milliseconds, under a tenth of its level for less than one.
        const int heard = millisecondsReaching(left, float(amplitude * 0.1));
        QCOMPARE_GE(heard, int(2 * kShortToneSeconds * 1000) - 3);
        QCOMPARE_LE(heard, int(2 * kShortToneSeconds * 1000) + 2);
        const double toneStep = 2 * amplitude * std::sin(M_PI * kFrequency / kRate);
        QCOMPARE_LE(largestStep(left), 1.5 * toneStep);
    }

    // A change of format replaces the stream; the old fades out before the new sounds, briefly.
    void formatChangeLeavesAShortGap() {
        const auto player = makePlayer(m_twoFormats);
        MonitorRecording recording;
        QVERIFY(recording.isListening());
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(player->currentIndex(), std::optional<qint64>(2), 10000);
        QVERIFY(hear(*player, 0.2));
        player->pause();
        QTRY_COMPARE(corkedState(), QStringLiteral("yes"));
        const std::vector<float> left = analysis::channel(recording.finish(), 2, 0);

        // The longest quiet run between the first tone's start and the second's end, in 1 ms windows.
        const float level = float(0.5 * std::sqrt(0.5) * player->volume() * 0.1);
        const std::size_t window = kRate / 1000;
        std::vector<bool> loud;
        for (std::size_t start = 0; start + window <= left.size(); start += window)
            loud.push_back(std::any_of(left.begin() + std::ptrdiff_t(start),
                                       left.begin() + std::ptrdiff_t(start + window),
                                       [level](float sample) { return std::abs(sample) >= level; }));
        const auto first = std::find(loud.begin(), loud.end(), true);
        const auto last = std::find(loud.rbegin(), loud.rend(), true).base();
        QVERIFY(first < last);
        int longestQuiet = 0;
        for (auto run = first; run < last;) {
            const auto end = std::find(run, last, true);
            longestQuiet = std::max(longestQuiet, int(end - run));
            run = std::find(end, last, false);
        }
        QCOMPARE_GE(millisecondsReaching(left, level), int(2 * kShortToneSeconds * 1000) - 10);
        // 13 to 40 ms at rest; on a busy machine the rewrite margin grows with the writer's lateness
        // (up to 100 ms) so that nothing clicks. A stream opened without replacing its first silence
        // leaves about 300 ms.
        QVERIFY2(longestQuiet < 120, qPrintable(QString("%1 ms of silence").arg(longestQuiet)));
    }

    void survivesTheServerDyingMidPlay() {
        const auto player = makePlayer();
        player->play();
        QVERIFY(hear(*player, 0.5));

        QElapsedTimer clock;
        clock.start();
        QVERIFY(runServerHelper("kill"));
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 2000);
        QCOMPARE_LT(clock.elapsed(), 1000);
        const double kept = player->currentTime();
        QCOMPARE_GE(kept, 0.5);
        QVERIFY2(player->errorMessage().value_or("").startsWith("Audio output was lost: "),
                 qPrintable(player->errorMessage().value_or("")));

        // Still gone: the usual message.
        player->dismissError();
        player->play();
        QVERIFY(!player->isPlaying());
        QVERIFY2(player->errorMessage().value_or("").startsWith("Audio could not start: "),
                 qPrintable(player->errorMessage().value_or("")));

        // Back: play connects again and goes on from where it was.
        QVERIFY(runServerHelper("start"));
        player->play();
        QVERIFY(player->isPlaying());
        QCOMPARE_LT(std::abs(player->currentTime() - kept), 1e-3);
        QVERIFY(hear(*player, kept + 0.3));
        QTRY_COMPARE(corkedState(), QStringLiteral("no"));
    }

    // The stream lost while the connection stays, then the server lost: each is noticed, whatever
    // went before it.
    void noticesEveryLoss() {
        const auto player = makePlayer();
        player->play();
        QVERIFY(hear(*player, 0.3));
        const auto noticesLoss = [&] {
            return QTest::qWaitFor([&] { return !player->isPlaying(); }, 3000) &&
                   player->errorMessage().value_or("").startsWith("Audio output was lost: ");
        };

        QVERIFY(removeSink());
        QVERIFY2(noticesLoss(), qPrintable(player->errorMessage().value_or("(no message)")));
        player->dismissError();
        QVERIFY(restoreSink());
        const double kept = player->currentTime();
        player->play();
        QVERIFY(player->isPlaying());
        QVERIFY(hear(*player, kept + 0.3));

        QVERIFY(runServerHelper("kill"));
        QVERIFY2(noticesLoss(), qPrintable(player->errorMessage().value_or("(no message)")));
        QVERIFY(runServerHelper("start"));
    }
};

QTEST_GUILESS_MAIN(PlayerPulseTest)
#include "tst_player_pulse.moc"
