// The output's life as the player drives it, through NullOutput: corked while nothing plays, one
// stream kept across tracks of every format, the loaded track heard after a seek or a change, and a
// device lost mid-play survived.
#include <QtTest>

#include "engine/AudioEngine.h"
#include "playback/FailureText.h"
#include "support/AudioAnalysis.h"
#include "support/PlayerRig.h"

using namespace quenlo;
using namespace quenlo::testing;

namespace {

// The tones of a.wav, b.wav and c.wav.
constexpr double kTrackFrequencies[] = {440, 660, 880};

enum class Step {
    Play,
    Pause,
    Hear1s,         // one second is heard and the clock refreshed
    HearAlmostAll,  // the loaded 4 s track is heard to 3.97 s
    Seek2s,
    LoadSameFormat,   // b.wav, like a.wav
    LoadOtherFormat,  // c.wav, another rate and layout
    FailOutput,
    RequestCork,  // the desktop asks the player to pause
    RefuseNextStart,
};

struct Expected {
    bool corked = false;
    bool playing = false;
    qint64 index = 0;
    double currentTime = 0;
    int streamsOpened = 1;
    QString error;  // empty: none
};

}  // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(Expected)

class OutputLifecycleTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_music;
    int m_storeCount = 0;

    // Performs one step and waits until the model has seen what it caused.
    static void perform(PlayerRig& rig, Step step) {
        MusicPlayer& player = *rig.player;
        switch (step) {
            case Step::Play:
                player.play();
                break;
            case Step::Pause:
                player.pause();
                break;
            case Step::Hear1s:
                rig.output->advanceSeconds(1.0);
                player.refreshPlaybackTime();
                break;
            case Step::HearAlmostAll:
                rig.output->advanceSeconds(kToneSeconds - 0.03);
                player.refreshPlaybackTime();
                break;
            case Step::Seek2s:
                player.seek(2.0);
                break;
            case Step::LoadSameFormat:
                player.loadTrack(1, true);
                break;
            case Step::LoadOtherFormat:
                player.loadTrack(2, true);
                break;
            case Step::FailOutput: {
                const bool wasPlaying = player.isPlaying();
                rig.output->inner().failNow(OutputLoss::DeviceGone);
                if (wasPlaying)
                    QTRY_VERIFY(!player.isPlaying());
                else
                    QTRY_VERIFY(!player.engine().isRunning());
                break;
            }
            case Step::RequestCork:
                rig.output->inner().requestCork();
                QTRY_VERIFY(!player.isPlaying());
                break;
            case Step::RefuseNextStart:
                rig.output->failStart = true;
                break;
        }
    }

private slots:
    void initTestCase() {
        m_music = m_dir.filePath("music");
        QVERIFY(makeMusicFolder(m_music));
    }

    void lifecycle_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<Expected>("expected");
        using S = Step;
        const QString lost =
            QStringLiteral("Audio output was lost: ") + outputLossText(OutputLoss::DeviceGone);
        const QString noStart = QStringLiteral("Audio could not start: ") + TestOutput::kStartError;
        QTest::newRow("idle: loaded, corked") << QList<S>{} << Expected{true, false, 0, 0, 1, {}};
        QTest::newRow("play") << QList<S>{S::Play} << Expected{false, true, 0, 0, 1, {}};
        QTest::newRow("pause") << QList<S>{S::Play, S::Hear1s, S::Pause}
                               << Expected{true, false, 0, 1, 1, {}};
        QTest::newRow("resume after pause") << QList<S>{S::Play, S::Hear1s, S::Pause, S::Play, S::Hear1s}
                                            << Expected{false, true, 0, 2, 1, {}};
        QTest::newRow("seek while playing")
            << QList<S>{S::Play, S::Hear1s, S::Seek2s} << Expected{false, true, 0, 2, 1, {}};
        QTest::newRow("seek while paused")
            << QList<S>{S::Play, S::Hear1s, S::Pause, S::Seek2s} << Expected{true, false, 0, 2, 1, {}};
        QTest::newRow("track change, same format: stream kept")
            << QList<S>{S::Play, S::Hear1s, S::LoadSameFormat} << Expected{false, true, 1, 0, 1, {}};
        QTest::newRow("track change, other format: stream kept")
            << QList<S>{S::Play, S::Hear1s, S::LoadOtherFormat} << Expected{false, true, 2, 0, 1, {}};
        QTest::newRow("paused in the last moments stays")
            << QList<S>{S::Play, S::HearAlmostAll, S::Pause}
            << Expected{true, false, 0, kToneSeconds - 0.03, 1, {}};
        QTest::newRow("then play finishes it and moves on")
            << QList<S>{S::Play, S::HearAlmostAll, S::Pause, S::Play, S::Hear1s}
            << Expected{false, true, 1, 0, 1, {}};
        QTest::newRow("desktop asks to pause")
            << QList<S>{S::Play, S::Hear1s, S::RequestCork} << Expected{true, false, 0, 1, 1, {}};
        // A lost output stops the node and the engine; the next start opens a new stream.
        QTest::newRow("failure mid-play")
            << QList<S>{S::Play, S::Hear1s, S::FailOutput} << Expected{true, false, 0, 1, 1, lost};
        QTest::newRow("failure while paused: no alert")
            << QList<S>{S::Play, S::Hear1s, S::Pause, S::FailOutput} << Expected{true, false, 0, 1, 1, {}};
        QTest::newRow("recovery: play resumes in place")
            << QList<S>{S::Play, S::Hear1s, S::FailOutput, S::Play, S::Hear1s}
            << Expected{false, true, 0, 2, 2, lost};
        QTest::newRow("recovery fails: server still absent")
            << QList<S>{S::Play, S::Hear1s, S::FailOutput, S::RefuseNextStart, S::Play}
            << Expected{true, false, 0, 1, 1, noStart};
    }

    void lifecycle() {
        QFETCH(QList<Step>, steps);
        QFETCH(Expected, expected);
        PlayerRig rig = makePlayer({m_dir.filePath(QStringLiteral("store-%1.conf").arg(++m_storeCount))});
        MusicPlayer& player = *rig.player;
        player.openFolder(QUrl::fromLocalFile(m_music), false);
        for (const Step step : steps) perform(rig, step);
        // A completion reaches the model through the engine's thread, whenever a busy machine lets it;
        // after that, nothing the engine still has to say changes the outcome.
        QTRY_COMPARE(player.currentIndex(), std::optional<qint64>(expected.index));
        QTest::qWait(50);

        NullOutput& output = rig.output->inner();
        QCOMPARE(output.isStarted() ? output.isCorked() : true, expected.corked);
        QCOMPARE(player.isPlaying(), expected.playing);
        QCOMPARE(player.currentIndex(), std::optional<qint64>(expected.index));
        QVERIFY2(qAbs(player.currentTime() - expected.currentTime) < 1e-3,
                 qPrintable(QString::number(player.currentTime())));
        QCOMPARE(output.streamsOpened(), expected.streamsOpened);
        QCOMPARE(player.errorMessage().value_or(QString()), expected.error);
        QCOMPARE(rig.nowPlaying->states.last(),
                 expected.playing ? NowPlayingPlaybackState::Playing : NowPlayingPlaybackState::Paused);
        QCOMPARE(player.engine().isRunning(), output.isStarted());
        // A corked output renders nothing; a playing one renders the loaded track, none of the last.
        const std::vector<float>& heard = rig.output->advanceSeconds(0.1);
        QCOMPARE(heard.empty(), expected.corked);
        if (!expected.corked) {
            const AudioFormat format = output.format();
            const double frequency = analysis::zeroCrossingFrequency(
                analysis::channel(heard, format.channelCount, 0), format.sampleRate);
            QCOMPARE_LT(std::abs(frequency - kTrackFrequencies[expected.index]), 15.0);
        }
    }

    void streamIsNamedAfterTheTrack() {
        PlayerRig rig = makePlayer({m_dir.filePath(QStringLiteral("store-%1.conf").arg(++m_storeCount))});
        rig.player->openFolder(QUrl::fromLocalFile(m_music), false);
        QCOMPARE(rig.output->inner().streamTitle(), std::string("Alpha"));
        rig.player->loadTrack(2, false);
        QCOMPARE(rig.output->inner().streamTitle(), std::string("c.wav"));
        // A track that can't be started (the output lost, and no stream to be had) leaves the name of
        // the one still loaded.
        rig.output->inner().failNow();
        QTRY_VERIFY(!rig.player->engine().isRunning());
        rig.output->failStart = true;
        rig.player->loadTrack(1, false);
        QVERIFY(rig.player->errorMessage().has_value());
        QCOMPARE(rig.output->inner().streamTitle(), std::string("c.wav"));
    }
};

QTEST_MAIN(OutputLifecycleTest)
#include "tst_output_lifecycle.moc"
