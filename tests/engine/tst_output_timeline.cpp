// What a device fed by the output's timeline plays, on a virtual clock: clicks, gaps and where play
// resumes, under a writer that runs late, with the equalizer flat, boosted or cut.
#include <QProcess>
#include <QTest>
#include <atomic>
#include <cmath>
#include <numbers>

#include "engine/AudioEngine.h"
#include "engine/EqualizerUnit.h"
#include "engine/PlaybackGraph.h"
#include "engine/PlayerNode.h"
#include "engine/output/SimulatedOutput.h"
#include "support/AudioAnalysis.h"
#include "support/EngineTestSupport.h"

using namespace quenlo;

namespace {

constexpr int kRate = 48000;
constexpr double kToneFrequency = 437;  // no whole number of cycles in a device block
constexpr double kToneAmplitude = 0.2;

std::shared_ptr<const AudioFile> sine() {
    fixtures::Tone tone;
    tone.frequency = kToneFrequency;
    tone.seconds = 4;
    tone.sampleRate = kRate;
    tone.channels = 1;
    tone.amplitude = kToneAmplitude;
    tone.codecArgs = {"-c:a", "pcm_f32le"};
    return testing::openTone("sine.wav", tone);
}

// A file whose every sample tells where it is: 0.1 at the start, rising evenly to 0.9 at the end.
constexpr double kRampSeconds = 4;
std::shared_ptr<const AudioFile> positionRamp() {
    const QString path = testing::workPath("ramp.wav");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                            QString("aevalsrc=0.1+0.8*t/%1:s=%2:d=%1").arg(kRampSeconds).arg(kRate), "-c:a",
                            "pcm_f32le", path});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) return nullptr;
    return AudioFile::open(path.toStdString(), nullptr);
}

// A rising chirp: every stretch of it is unlike any other, so a shift of one frame shows.
std::shared_ptr<const AudioFile> chirp() {
    const QString path = testing::workPath("chirp.wav");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                            QString("aevalsrc=0.5*sin(2*PI*(200*t+200*t*t)):s=%1:d=3").arg(kRate), "-c:a",
                            "pcm_f32le", path});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) return nullptr;
    return AudioFile::open(path.toStdString(), nullptr);
}

// Where the chirp is cut in two, and its frequency there (200 + 400 t Hz).
constexpr int64_t kJoin = kRate + 777;
constexpr float kChirpAtJoin = 200.0f + 400.0f * float(kJoin) / kRate;

double rampPosition(float sample) {
    return (double(sample) - 0.1) / 0.8 * kRampSeconds * kRate;
}

SimulatedConditions writerLateBy(double seconds) {
    SimulatedConditions conditions;
    conditions.writerLateSeconds = seconds;
    return conditions;
}

// The device plays the file's own format, so that what it plays compares with the file sample for sample.
SimulatedConditions inFormatOf(const AudioFile& file, SimulatedConditions conditions) {
    conditions.deviceFormat = file.processingFormat();
    return conditions;
}

struct Player {
    Player(const std::shared_ptr<const AudioFile>& file, SimulatedConditions conditions)
        : output(new SimulatedOutput(inFormatOf(*file, conditions))),
          engine(std::unique_ptr<AudioOutput>(output)) {
        engine.attach(node);
        engine.attach(equalizer);
        connect();
        std::string error;
        engine.start(&error);
    }
    // As the player does for each track: the engine stopped, the graph wired again, the engine started.
    void restartEngine() {
        engine.stop();
        connect();
        std::string error;
        QVERIFY2(engine.start(&error), error.c_str());
    }
    void connect() {
        std::string error;
        const auto format = engine.deviceFormat(&error);
        QVERIFY2(format, error.c_str());
        connectPlaybackGraph(engine, node, equalizer, *format);
        engine.prepare();
    }
    void playFrom(const std::shared_ptr<const AudioFile>& file, int64_t frame) {
        node.stop();
        node.scheduleSegment(file, frame, uint32_t(file->length() - frame), {});
        node.play();
    }
    SimulatedOutput* output;
    AudioEngine engine;
    PlayerNode node;
    EqualizerUnit equalizer{5};
};

// The largest step over the tone's own, as heard in the steady part [steadyFrom, steadyTo) or as in
// the file.
double largestStepRatio(const std::vector<float>& played, std::size_t steadyFrom, std::size_t steadyTo) {
    const std::span<const float> all(played);
    return analysis::stepOverTone(all, all.subspan(steadyFrom, steadyTo - steadyFrom), kToneAmplitude,
                                  kToneFrequency, kRate);
}

// The tone's level over 10 ms from `secondsAfter` a change made at frame `changedAt` of what was
// played; signed: the level before the change is read at a negative offset.
double toneLevelAround(const std::vector<float>& played, std::size_t changedAt, double secondsAfter) {
    const auto from = played.begin() + std::ptrdiff_t(changedAt) + std::ptrdiff_t(secondsAfter * kRate);
    return analysis::toneAmplitude(std::vector<float>(from, from + kRate / 100), kToneFrequency, kRate);
}

}  // namespace

class OutputTimelineTest : public QObject {
    Q_OBJECT

private slots:
    void noClickAtTransitions_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<float>>("gains");  // dB of the bands at the tone's frequency
        QTest::addColumn<double>("writerLate");
        QTest::newRow("seek, the writer waking between stop and play")
            << QString("slow seek") << QList<float>{12} << 0.0;
        // On a server the play's resume can reach the writer after the seek's rewrite has already
        // rendered the fresh audio: that audio is rewritten again.
        QTest::newRow("seek, play again once it is written")
            << QString("seek, play again") << QList<float>{-12, -12} << 0.0;
        QTest::newRow("seek, play again, flat") << QString("seek, play again") << QList<float>{} << 0.0;
        for (const QString action : {"pause and play", "seek"}) {
            QTest::addRow("%s, flat", qPrintable(action)) << action << QList<float>{} << 0.0;
            QTest::addRow("%s, one band +12 dB", qPrintable(action)) << action << QList<float>{12} << 0.0;
            QTest::addRow("%s, two bands -12 dB", qPrintable(action))
                << action << QList<float>{-12, -12} << 0.0;
            QTest::addRow("%s, writer 30 ms late", qPrintable(action)) << action << QList<float>{} << 0.03;
            QTest::addRow("%s, writer 60 ms late, +12 dB", qPrintable(action))
                << action << QList<float>{12} << 0.06;
        }
    }

    void noClickAtTransitions() {
        QFETCH(QString, action);
        QFETCH(QList<float>, gains);
        QFETCH(double, writerLate);
        const auto file = sine();
        QVERIFY(file);
        Player player(file, writerLateBy(writerLate));
        for (int band = 0; band < gains.size(); ++band) {
            player.equalizer.bands()[band].setFrequency(float(kToneFrequency));
            player.equalizer.bands()[band].setGain(gains[band]);
        }
        player.playFrom(file, 0);
        player.output->run(0.6);
        const std::size_t steadyTo = std::size_t(player.output->framesPlayed());
        if (action == "seek") {
            player.playFrom(file, kRate + 1234);
            player.output->run(0.6);
        } else if (action == "seek, play again") {
            player.playFrom(file, kRate + 1234);
            player.output->run(0.05);
            player.node.play();
            player.output->run(0.6);
        } else if (action == "slow seek") {
            player.node.stop();
            player.output->run(0.005);
            player.node.scheduleSegment(file, kRate + 1234, uint32_t(file->length() - kRate - 1234), {});
            player.node.play();
            player.output->run(0.6);
        } else {
            player.node.pause();
            player.output->run(0.3);
            player.node.play();
            player.output->run(0.6);
        }
        const std::vector<float> played = player.output->played();
        QCOMPARE(player.output->framesStarved(), int64_t(0));
        QVERIFY2(std::size_t(player.output->framesPlayed()) > steadyTo + kRate / 2,
                 "the tone goes on after it");
        const double ratio = largestStepRatio(played, steadyTo / 2, steadyTo);
        QVERIFY2(ratio < 1.5, qPrintable(QString("largest step %1x the tone's own").arg(ratio)));
    }

    // A change of volume or equalizer is heard within a few tens of milliseconds, though the device
    // holds 300 ms, and glides in without a click.
    void settingChangeIsHeardAtOnce_data() {
        QTest::addColumn<float>("bandGain");
        QTest::addColumn<float>("volume");
        QTest::newRow("band +12 dB") << 12.0f << 1.0f;
        QTest::newRow("volume halved") << 0.0f << 0.5f;
    }

    void settingChangeIsHeardAtOnce() {
        QFETCH(float, bandGain);
        QFETCH(float, volume);
        const auto file = sine();
        QVERIFY(file);
        Player player(file, {});
        player.equalizer.bands()[0].setFrequency(float(kToneFrequency));
        player.playFrom(file, 0);
        player.output->run(0.5);
        const auto changedAt = std::size_t(player.output->framesPlayed());
        player.equalizer.bands()[0].setGain(bandGain);
        player.engine.mainMixer().setOutputVolume(volume);
        player.output->run(0.5);
        const std::vector<float> played = player.output->played();
        const auto levelAt = [&](double secondsAfter) {
            return toneLevelAround(played, changedAt, secondsAfter);
        };
        const double expectedDb = bandGain + analysis::toDecibels(volume);
        const double before = levelAt(-0.02);
        QCOMPARE_LT(std::abs(analysis::toDecibels(levelAt(0.06) / before) - expectedDb), 0.5);
        QCOMPARE_LT(largestStepRatio(played, changedAt / 2, changedAt),
                    1.5 * std::max(1.0, std::pow(10.0, expectedDb / 20)));
    }

    // Settings changed one right after another, as switching the equalizer on sets every band, are
    // heard together, even when the writer renders the buffer again between them.
    void settingsChangedTogetherAreHeardTogether() {
        const auto file = sine();
        QVERIFY(file);
        Player player(file, {});
        EqualizerBand& band = player.equalizer.bands()[0];
        band.setFrequency(float(kToneFrequency));
        player.playFrom(file, 0);
        player.output->run(0.5);
        const auto changedAt = std::size_t(player.output->framesPlayed());
        player.engine.mainMixer().setOutputVolume(0.5f);
        player.output->run(0.0001);  // the writer wakes and renders the unheard audio again
        band.setGain(12);
        player.output->run(0.5);
        const std::vector<float> played = player.output->played();
        const auto levelAt = [&](double secondsAfter) {
            return toneLevelAround(played, changedAt, secondsAfter);
        };
        // Past the margin, the fade and the glide, as a single change is (settingChangeIsHeardAtOnce).
        const double change = analysis::toDecibels(levelAt(0.035) / levelAt(-0.02));
        QVERIFY2(std::abs(change - (12 + analysis::toDecibels(0.5))) < 0.5,
                 qPrintable(QString("%1 dB").arg(change)));
    }

    // Pause then play goes on where the sound stopped: what was rendered beyond it is neither
    // skipped nor heard twice, whatever the writer's lateness.
    void resumesWhereTheSoundStopped_data() {
        QTest::addColumn<double>("writerLate");
        QTest::addColumn<double>("pausedSeconds");
        QTest::newRow("at rest") << 0.0 << 0.3;
        QTest::newRow("writer 30 ms late") << 0.03 << 0.3;
        QTest::newRow("a long pause") << 0.0 << 2.0;
    }

    void resumesWhereTheSoundStopped() {
        QFETCH(double, writerLate);
        QFETCH(double, pausedSeconds);
        const auto file = positionRamp();
        QVERIFY(file);
        Player player(file, writerLateBy(writerLate));
        player.playFrom(file, 0);
        player.output->run(0.5);
        player.node.pause();
        player.output->run(pausedSeconds);
        player.node.play();
        player.output->run(0.5);

        const std::vector<float> played = player.output->played();
        // The fade-out begins where the ramp first falls; the fade-in ends where it rises again evenly.
        std::size_t fadeOut = 1;
        while (fadeOut < played.size() && played[fadeOut] >= played[fadeOut - 1]) ++fadeOut;
        std::size_t silenceEnd = fadeOut;
        while (silenceEnd < played.size() && played[silenceEnd] > 0) ++silenceEnd;
        while (silenceEnd < played.size() && played[silenceEnd] == 0) ++silenceEnd;
        const std::size_t fadeFrames = std::size_t(player.output->fadeSeconds() * kRate);
        const std::size_t afterFadeIn = silenceEnd + 2 * fadeFrames;
        QVERIFY2(afterFadeIn < played.size(), "the sound comes back");
        const double stoppedAt = rampPosition(played[fadeOut - 1]) + double(fadeFrames);
        const double resumedAt = rampPosition(played[afterFadeIn]) - double(afterFadeIn - silenceEnd);
        const double offsetMs = (resumedAt - stoppedAt) * 1000 / kRate;
        QVERIFY2(std::abs(offsetMs) <= 5,
                 qPrintable(QString("resumed %1 ms from where it stopped").arg(offsetMs)));
    }

    // A corked stream is not read, so play rewrites it from where the device will read next: the
    // device plays the sound from its first block after the uncork, with no buffered silence first,
    // however late the writer.
    void playIsHeardFromTheFirstBlock_data() {
        QTest::addColumn<bool>("afterPause");
        QTest::addColumn<double>("writerLate");
        QTest::newRow("first play") << false << 0.0;
        QTest::newRow("first play, writer 30 ms late") << false << 0.03;
        QTest::newRow("play after a pause") << true << 0.0;
        QTest::newRow("play after a pause, writer 30 ms late") << true << 0.03;
    }

    void playIsHeardFromTheFirstBlock() {
        QFETCH(bool, afterPause);
        QFETCH(double, writerLate);
        const auto file = sine();
        QVERIFY(file);
        Player player(file, writerLateBy(writerLate));
        player.output->run(0.5);
        if (afterPause) {
            player.playFrom(file, 0);
            player.output->run(0.5);
            player.node.pause();
            player.output->run(0.5);
            QVERIFY(player.output->isCorked());
        }
        const auto uncorkedFrom = std::size_t(player.output->framesPlayed());
        if (afterPause)
            player.node.play();
        else
            player.playFrom(file, 0);
        player.output->run(0.5);
        const std::vector<float> played = player.output->played();
        QVERIFY2(played.size() > uncorkedFrom + kRate / 4, "the sound comes back");
        const std::size_t silent =
            analysis::firstAbove(std::span<const float>(played).subspan(uncorkedFrom), 1e-4f);
        // The node's fade-in starts from zero, and slowly: its first few frames stay below the threshold.
        QVERIFY2(silent <= 8,
                 qPrintable(QString("%1 ms of silence after the uncork").arg(double(silent) * 1000 / kRate)));
    }

    // After a pause the equalizer goes on from where the sound stopped: a narrow boost, whose filter
    // takes tens of milliseconds to build up from nothing, is at its level once the fade-in is over.
    void equalizerContinuesAfterAPause() {
        const auto file = sine();
        QVERIFY(file);
        Player player(file, {});
        EqualizerBand& band = player.equalizer.bands()[0];
        band.setFrequency(float(kToneFrequency));
        band.setBandwidth(0.05f);
        band.setGain(12);
        player.playFrom(file, 0);
        player.output->run(0.5);
        player.node.pause();
        player.output->run(0.3);
        const auto pausedUntil = std::size_t(player.output->framesPlayed());
        player.node.play();
        player.output->run(0.5);

        const std::vector<float> played = player.output->played();
        const std::size_t back =
            pausedUntil + analysis::firstAbove(std::span<const float>(played).subspan(pausedUntil), 1e-4f);
        const auto fadeFrames = std::size_t(player.output->fadeSeconds() * kRate);
        QVERIFY2(back + kRate / 4 + kRate / 100 <= played.size(), "the sound comes back");
        const auto levelAt = [&](std::size_t from) {
            return analysis::toneAmplitude(std::span<const float>(played).subspan(from, kRate / 100),
                                           kToneFrequency, kRate);
        };
        const double early = levelAt(back + 2 * fadeFrames);
        const double steady = levelAt(back + kRate / 4);
        const double dipDb = analysis::toDecibels(early / steady);
        QVERIFY2(dipDb > -1.5, qPrintable(QString("%1 dB just after the fade-in").arg(dipDb)));
    }

    // A stop of the engine and a start around a rewiring that changes nothing, while the node plays:
    // the engine goes on with its stream and its run, so what is heard is the file played through,
    // sample for sample, with nothing cut, replaced or played twice.
    void stopAndStartAroundTheSameGraphCutNothing() {
        const auto file = chirp();
        QVERIFY(file);
        Player player(file, {});
        Player whole(file, {});
        player.playFrom(file, 0);
        player.output->run(0.5);
        player.restartEngine();
        player.output->run(0.5);
        whole.playFrom(file, 0);
        whole.output->run(1.0);

        const std::vector<float> played = player.output->played();
        const std::vector<float> meant = whole.output->played();
        QCOMPARE(played.size(), meant.size());
        for (std::size_t sample = 0; sample < played.size(); ++sample)
            QVERIFY2(played[sample] == meant[sample],
                     qPrintable(QString("%1 heard instead of %2 at frame %3")
                                    .arg(played[sample])
                                    .arg(meant[sample])
                                    .arg(sample / std::size_t(file->processingFormat().channelCount))));
    }

    // A track that completes is followed by the next as the player does it (stop, schedule, play, on
    // the main thread once the completion is told; the player also starts the engine again): the two
    // are heard sample for sample as the file played through, with no silence, no overlap, no fade
    // and no filter starting afresh between them.
    void joinedTracksAreSampleContiguous_data() {
        QTest::addColumn<double>("writerLate");
        QTest::addColumn<bool>("restartsEngine");
        QTest::addColumn<float>("bandGain");  // dB, at the chirp's frequency at the join
        QTest::newRow("at rest") << 0.0 << false << 0.0f;
        QTest::newRow("writer 5 ms late") << 0.005 << false << 0.0f;
        QTest::newRow("a band +12 dB") << 0.0 << false << 12.0f;
        QTest::newRow("engine started again") << 0.0 << true << 0.0f;
        QTest::newRow("engine started again, writer 5 ms late") << 0.005 << true << 0.0f;
        QTest::newRow("engine started again, a band +12 dB") << 0.0 << true << 12.0f;
        QTest::newRow("engine started again, a band -12 dB") << 0.0 << true << -12.0f;
    }

    void joinedTracksAreSampleContiguous() {
        QFETCH(double, writerLate);
        QFETCH(bool, restartsEngine);
        QFETCH(float, bandGain);
        const auto file = chirp();
        QVERIFY(file);
        Player player(file, writerLateBy(writerLate));
        Player whole(file, {});
        for (Player* each : {&player, &whole}) {
            each->equalizer.bands()[0].setFrequency(kChirpAtJoin);
            each->equalizer.bands()[0].setGain(bandGain);
        }
        std::atomic<bool> completed{false};
        player.node.scheduleSegment(file, 0, uint32_t(kJoin), [&completed] { completed = true; });
        player.node.play();
        // The virtual clock stands still while the completion, due within its lead, is told.
        const auto leadFrames = int64_t(player.output->completionLeadSeconds() * kRate);
        while (!completed) {
            player.output->run(0.001);
            const auto time = player.node.playerTime();
            if (time && time->sampleTime >= kJoin - leadFrames + kRate / 1000)
                QTRY_VERIFY_WITH_TIMEOUT(completed, 10000);
        }
        player.node.stop();
        if (restartsEngine) player.restartEngine();
        player.node.scheduleSegment(file, kJoin, uint32_t(file->length() - kJoin), {});
        player.node.play();
        player.output->run(0.5);
        whole.playFrom(file, 0);
        whole.output->run(double(kJoin) / kRate + 0.5);

        const std::vector<float> played = player.output->played();
        const std::vector<float> meant = whole.output->played();
        QCOMPARE(player.output->framesStarved(), int64_t(0));
        // Both begin with the same fade-in: where each is first above zero lines them up.
        const auto heardStart = int64_t(analysis::firstAbove(played, 1e-6f));
        const auto meantStart = int64_t(analysis::firstAbove(meant, 1e-6f));
        constexpr int64_t kAround = kRate / 50;
        QVERIFY(heardStart + kJoin + kAround < int64_t(played.size()));
        QVERIFY(meantStart + kJoin + kAround < int64_t(meant.size()));
        for (int64_t frame = kJoin - kAround; frame < kJoin + kAround; ++frame) {
            const float heard = played[size_t(heardStart + frame)];
            const float expected = meant[size_t(meantStart + frame)];
            QVERIFY2(std::abs(heard - expected) < 1e-4f,
                     qPrintable(QString("%1 heard instead of %2 at %3 frames from the join")
                                    .arg(heard)
                                    .arg(expected)
                                    .arg(frame - kJoin)));
        }
    }
};

QTEST_GUILESS_MAIN(OutputTimelineTest)
#include "tst_output_timeline.moc"
