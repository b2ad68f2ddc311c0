// The player on a private PulseAudio server, as a desktop sees it: corked while paused, named and
// tagged for the desktop's mixer, click-free at pause and seek, heard whole across joins, going on where
// the sound stopped, and alive after the server dies.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <span>

#include "engine/AudioEngine.h"
#include "playback/MusicPlayer.h"
#include "support/AudioAnalysis.h"
#include "support/EngineTestSupport.h"
#include "support/Fixtures.h"
#include "support/SoundServer.h"

using namespace quenlo;
using namespace quenlo::soundserver;

namespace {

constexpr int kRate = kSinkRate;  // so that the server does not resample
constexpr double kFrequency = 1000;
constexpr double kToneSeconds = 3;  // whole periods: the file itself starts and ends at zero
constexpr double kShortToneSeconds = 0.5;
constexpr double kNoiseSeconds = 3;

// How many whole milliseconds of `samples` reach `level`.
int millisecondsReaching(const std::vector<float>& samples, float level) {
    const std::vector<bool> loud = analysis::loudWindows(samples, kRate / 1000, level);
    return int(std::count(loud.begin(), loud.end(), true));
}

// Where the sound stopped and where it went on, in milliseconds of `source`, from a capture of it
// with one silence of at least 20 ms: a stretch before the silence and one after it are found in the
// source and extended to the silence's edges. Away from the edges, so that no fade changes them.
struct Resumption {
    bool found = false;
    double stoppedMs = 0;
    double resumedMs = 0;
};
Resumption resumption(const std::vector<float>& heard, const std::vector<float>& source) {
    constexpr std::size_t kMs = kRate / 1000;
    const std::vector<bool> loud = analysis::loudWindows(heard, kMs, 0.01f);
    const auto soundStart = std::find(loud.begin(), loud.end(), true);
    auto silence = soundStart;
    while (silence != loud.end()) {
        silence = std::find(silence, loud.end(), false);
        const auto after = std::find(silence, loud.end(), true);
        if (after - silence >= 20 && after != loud.end()) break;
        silence = after;
    }
    if (soundStart == loud.end() || silence == loud.end()) return {};
    const auto soundAgain = std::find(silence, loud.end(), true);
    // The sound that went on, for long enough to find it in the source.
    constexpr std::ptrdiff_t kGoneOnMs = 50;
    if (loud.end() - soundAgain < kGoneOnMs ||
        std::count(soundAgain, soundAgain + kGoneOnMs, true) < kGoneOnMs)
        return {};
    const std::size_t stopped = std::size_t(silence - loud.begin()) * kMs;
    const std::size_t resumed = std::size_t(soundAgain - loud.begin()) * kMs;
    constexpr std::size_t kAway = 10 * kMs;
    constexpr std::size_t kStretch = 20 * kMs;
    if (stopped < kAway + kStretch || resumed + kAway + kStretch > heard.size()) return {};
    const std::span<const float> all(heard);
    const std::size_t before = stopped - kAway - kStretch;
    const std::size_t after = resumed + kAway;
    const std::size_t beforeInSource = analysis::bestAlignment(source, all.subspan(before, kStretch));
    const std::size_t afterInSource = analysis::bestAlignment(source, all.subspan(after, kStretch));
    return {true, double(beforeInSource + (stopped - before)) / kMs,
            (double(afterInSource) - double(after - resumed)) / kMs};
}

}  // namespace

class PlayerPulseTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_music;
    QString m_twoTones;    // two short tones, then a silent track
    QString m_threeRates;  // three short tones at 48, 44.1 and 48 kHz, then a silent track
    QString m_noise;       // a noise track, then one that cannot be opened
    int m_storeCount = 0;

    std::unique_ptr<MusicPlayer> makePlayer(const QString& folder = {}) {
        PlayerServices services;
        services.settings = std::make_unique<SettingsStore>(
            m_dir.filePath(QStringLiteral("store-%1.conf").arg(++m_storeCount)));
        services.output = makeSuiteOutput();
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
        // The next track has another rate: the player converts it.
        tone.sampleRate = 44100;
        QVERIFY(fixtures::makeTone(m_music + "/tone2.wav", tone));
        tone.sampleRate = kRate;

        m_twoTones = m_dir.filePath("two-tones");
        QDir().mkpath(m_twoTones);
        tone.seconds = kShortToneSeconds;
        QVERIFY(fixtures::makeTone(m_twoTones + "/1.wav", tone));
        QVERIFY(fixtures::makeTone(m_twoTones + "/2.wav", tone));
        m_threeRates = m_dir.filePath("three-rates");
        QDir().mkpath(m_threeRates);
        QVERIFY(fixtures::makeTone(m_threeRates + "/1.wav", tone));
        tone.sampleRate = 44100;
        QVERIFY(fixtures::makeTone(m_threeRates + "/2.wav", tone));
        tone.sampleRate = kRate;
        QVERIFY(fixtures::makeTone(m_threeRates + "/3.wav", tone));
        tone.amplitude = 0;
        QVERIFY(fixtures::makeTone(m_twoTones + "/3 silence.wav", tone));
        QVERIFY(fixtures::makeTone(m_threeRates + "/4 silence.wav", tone));

        m_noise = m_dir.filePath("noise");
        QDir().mkpath(m_noise);
        QVERIFY(fixtures::makeNoise(m_noise + "/1 noise.wav", kNoiseSeconds, kRate, 0.3));
        QVERIFY(fixtures::writeBytes(m_noise + "/2 broken.wav", QByteArray(4096, 'x')));
    }

    void corkedWhileNothingPlays() {
        const auto player = makePlayer();
        QTRY_COMPARE(corkedState(), QStringLiteral("yes"));
        const QString inputs = pactl({"list", "sink-inputs"});
        for (const char* property : {"media.role = \"music\"", "application.name = \"Quenlo\"",
                                     "application.icon_name = \"quenlo\"", "media.name = \"Tone\""})
            QVERIFY2(inputs.contains(property), qPrintable(QString(property) + " is not in " + inputs));

        MonitorRecording recording;
        QVERIFY(recording.isListening());
        player->play();
        QTRY_COMPARE(corkedState(), QStringLiteral("no"));
        QVERIFY(hear(*player, 0.3));
        // And until the capture, which may lag on a busy machine, holds a quarter second of it.
        const double amplitude = 0.5 * std::sqrt(0.5) * player->volume();
        QVERIFY(recording.recordUntil([&](const std::vector<float>& captured) {
            return millisecondsReaching(analysis::channel(captured, 2, 0), float(amplitude / 2)) >= 250;
        }));
        player->pause();
        QTRY_COMPARE(corkedState(), QStringLiteral("yes"));
        // Heard without a dropout: no 5 ms of the tone below half its level; nor did the server
        // report an underflow to the stream.
        const std::vector<float> left = analysis::channel(recording.finish(), 2, 0);
        const int quietWindows = analysis::longestQuietRun(left, kRate / 200, float(amplitude / 2));
        QVERIFY2(quietWindows == 0, qPrintable(QString("a dropout of %1 ms").arg(quietWindows * 5)));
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
        fixtures::keepCapture("pause-and-seek.f32", captured);
        const std::vector<float> left = analysis::channel(captured, 2, 0);

        const double amplitude = 0.5 * std::sqrt(0.5) * volume;  // ffmpeg spreads mono over two
        QVERIFY2(analysis::firstAbove(left, float(amplitude * 0.9)) < left.size(), "the tone was not heard");
        const double step = analysis::stepOverTone(left, {}, amplitude, kFrequency, kRate);
        QVERIFY2(step <= 1.5, qPrintable(QStringLiteral("largest step %1 x the tone's").arg(step)));
    }

    // A track that runs into the next is heard to its last frame, whether the next joins it at once or
    // after a gap on a busy machine, and the join does not click. The tones are one tone cut in
    // pieces: joined at once, they are heard as one, without a dip, and without an overlap where the
    // rate changes (48, 44.1, 48 kHz: one stream plays them all).
    void followingTracksAreHeardWhole_data() {
        QTest::addColumn<bool>("ratesChange");
        QTest::newRow("one rate") << false;
        QTest::newRow("rates change") << true;
    }
    void followingTracksAreHeardWhole() {
        QFETCH(bool, ratesChange);
        const qint64 tones = ratesChange ? 3 : 2;
        const auto player = makePlayer(ratesChange ? m_threeRates : m_twoTones);
        MonitorRecording recording;
        QVERIFY(recording.isListening());
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(player->currentIndex(), std::optional<qint64>(tones), 10000);
        QVERIFY(hear(*player, 0.2));
        player->pause();
        QTRY_COMPARE(corkedState(), QStringLiteral("yes"));
        const std::vector<float> captured = recording.finish();
        fixtures::keepCapture(QStringLiteral("following-tracks-%1.f32").arg(tones), captured);
        const std::vector<float> left = analysis::channel(captured, 2, 0);

        const double amplitude = 0.5 * std::sqrt(0.5) * player->volume();
        // Each track fades in over a few milliseconds, under a tenth of its level for less than one.
        const int heard = millisecondsReaching(left, float(amplitude * 0.1));
        QCOMPARE_GE(heard, int(double(tones) * kShortToneSeconds * 1000) - 3);
        QCOMPARE_LE(heard, int(double(tones) * kShortToneSeconds * 1000) + 2);
        QCOMPARE_LE(analysis::stepOverTone(left, {}, amplitude, kFrequency, kRate), 1.5);
        const int gapWindows = analysis::longestQuietRun(left, kRate / 4000, float(amplitude * 0.01));
        if (gapWindows > 0) {
            qInfo("the second track followed after %.2f ms of silence: its writer came late",
                  gapWindows / 4.0);
            return;
        }
        QCOMPARE(analysis::longestQuietRun(left, kRate / 1000, float(amplitude * 0.9)), 0);
    }

    // A track at 44.1 kHz on the 48 kHz sink: converted by the player, heard at its own pitch, and
    // the position it shows at a pause is what was heard. The pause itself is heard a few tens of
    // milliseconds later (50 to 68 ms more heard than shown, measured alike for a 48 kHz track); a
    // clock in the wrong rate would be 176 ms off either way after two seconds.
    void otherRateIsHeardAtItsPitchAndPosition() {
        const auto player = makePlayer();
        player->loadTrack(1, false);
        QCOMPARE(player->duration(), kToneSeconds);
        MonitorRecording recording;
        QVERIFY(recording.isListening());
        player->play();
        QVERIFY(hear(*player, 2.0));
        player->pause();
        QTRY_COMPARE(corkedState(), QStringLiteral("yes"));
        const double positionMs = player->currentTime() * 1000;
        const std::vector<float> left = analysis::channel(recording.finish(), 2, 0);

        const double amplitude = 0.5 * std::sqrt(0.5) * player->volume();
        const int heardMs = millisecondsReaching(left, float(amplitude / 2));
        QVERIFY2(heardMs >= positionMs - 5 && heardMs <= positionMs + 100,
                 qPrintable(QString("%1 ms heard at %2 ms").arg(heardMs).arg(positionMs)));
        const std::size_t begin = analysis::firstAbove(left, float(amplitude / 2));
        QVERIFY(begin + kRate / 10 + kRate / 2 <= left.size());
        const std::span<const float> steady(left.data() + begin + kRate / 10, kRate / 2);
        QCOMPARE_LT(std::abs(analysis::zeroCrossingFrequency(steady, kRate) - kFrequency), 1.0);
        QCOMPARE_LT(
            std::abs(analysis::toDecibels(analysis::toneAmplitude(steady, kFrequency, kRate) / amplitude)),
            0.5);
    }

    // Play after a pause, or after a track that cannot be opened was chosen, goes on where the sound
    // stopped, as the capture shows: within 5 ms, but for the pause's fade-out, which may be heard
    // again.
    void resumesWhereTheSoundStopped_data() {
        QTest::addColumn<bool>("failedLoad");
        QTest::newRow("pause") << false;
        QTest::newRow("failed load") << true;
    }
    void resumesWhereTheSoundStopped() {
        QFETCH(bool, failedLoad);
        FileFailure failure{};
        const auto file = AudioFile::open((m_noise + "/1 noise.wav").toStdString(), &failure);
        QVERIFY2(file, nameOf(failure));
        const std::vector<float> source = analysis::channel(testing::decodeAll(*file), 2, 0);
        const auto player = makePlayer(m_noise);
        MonitorRecording recording;
        QVERIFY(recording.isListening());
        player->play();
        QVERIFY(hear(*player, 1.0));
        if (failedLoad) {
            player->loadTrack(1);
            QVERIFY(player->errorMessage().value_or("").startsWith("Can't play 2 broken.wav"));
            player->dismissError();
        } else {
            player->pause();
        }
        QVERIFY(!player->isPlaying());
        QTRY_COMPARE(corkedState(), QStringLiteral("yes"));
        QVERIFY(recording.record(0.1));
        const double stoppedAt = player->currentTime();
        player->play();
        QVERIFY(hear(*player, stoppedAt + 0.3));
        // And until the capture, which may lag on a busy machine, holds what went on.
        QVERIFY2(recording.recordUntil([&](const std::vector<float>& captured) {
            return resumption(analysis::channel(captured, 2, 0), source).found;
        }),
                 "no stop and resumption in the capture");
        player->pause();
        QTRY_COMPARE(corkedState(), QStringLiteral("yes"));
        const std::vector<float> captured = recording.finish();
        fixtures::keepCapture(QStringLiteral("resume-%1.f32").arg(QTest::currentDataTag()), captured);
        const std::vector<float> left = analysis::channel(captured, 2, 0);

        const Resumption found = resumption(left, source);
        QVERIFY2(found.found, "no stop and resumption in the capture");
        const double offsetMs = found.resumedMs - found.stoppedMs;
        const double fadeMs = player->engine().output().fadeSeconds() * 1000;
        qInfo("stopped at %.1f ms, went on at %.1f ms of the track", found.stoppedMs, found.resumedMs);
        QVERIFY2(offsetMs >= -fadeMs - 5 && offsetMs <= 5,
                 qPrintable(QString("went on %1 ms from where it stopped").arg(offsetMs)));
    }

    void survivesTheServerDyingMidPlay() {
        const auto player = makePlayer();
        player->play();
        QVERIFY(hear(*player, 0.5));

        QElapsedTimer clock;
        clock.start();
        QVERIFY(killServer());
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
};

QTEST_GUILESS_MAIN(PlayerPulseTest)
#include "tst_player_pulse.moc"
