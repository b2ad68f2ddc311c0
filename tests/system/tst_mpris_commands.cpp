// The remote command handlers the model registers, reached through the service without a bus:
// what each answers at once, what happens afterwards on the main thread, and nothing once the model
// is gone.
#include <QTest>

#include "MprisTestRig.h"
#include "system/MprisMetadata.h"

using namespace quenlo;
using namespace quenlo::mpristest;

// Drives the MPRIS service by calling its dispatch() directly, so the command handlers run without
// a desktop session or a bus. A command passes through two stages: dispatch() answers with a
// status at once, and the effect on the player shows only after the event loop has run. The tests
// therefore check the player twice, before and after processEvents(). Every test builds its own
// MprisRig, which holds a player and a service, while the folder of tracks is made once and
// shared. The remaining tests cover a command that is switched off, a player destroyed while work
// is still queued, and a track already loaded at start-up.
Q_DECLARE_METATYPE(quenlo::RemoteCommand)
Q_DECLARE_METATYPE(quenlo::RemoteCommandStatus)

namespace {

// A connection that never reached a bus: the service works unpublished.
QDBusConnection noBus() {
    // QDBusConnection looks the name up among the connections already opened. None has this name,
    // so the object is simply disconnected.
    return QDBusConnection(QStringLiteral("mpris-test-no-bus"));
}

}  // namespace

class MprisCommandsTest : public QObject {
    Q_OBJECT

private:
    // Made once in initTestCase() and used by the tests after it, since they only need the same
    // tracks to open. The table below relies on it holding three tracks, the first 20 seconds
    // long.
    TrackFolder m_folder;

private slots:
    // A failure here makes Qt Test skip the test functions, so none of them runs against a missing
    // folder.
    void initTestCase() { QVERIFY(m_folder.make()); }

    // Without a connection the service still has to be usable: it owns no bus name, and with
    // nothing loaded it reports Stopped, not Paused.
    void unpublishedWithoutABus() {
        MprisRig rig(noBus());
        QVERIFY(rig.service->serviceName().isEmpty());
        QCOMPARE(rig.service->playbackStatus(), QString("Stopped"));
    }

    // Each row: the command's event, where the model stands before it, the status, and the model after
    // the queued work ran. The start is the 20-second first track, paused at `startAt` seconds.
    void handlerTable_data() {
        // The columns are matched by name and exact type with the QFETCH lines in handlerTable(),
        // so a change here needs the same change there.
        QTest::addColumn<bool>("openFolder");
        QTest::addColumn<double>("startAt");
        QTest::addColumn<RemoteCommand>("command");
        QTest::addColumn<std::optional<double>>("position");
        QTest::addColumn<RemoteCommandStatus>("status");
        QTest::addColumn<bool>("playingAfter");
        QTest::addColumn<qint64>("indexAfter");  // -1: nothing loaded
        QTest::addColumn<double>("timeAfter");   // -1: the track's duration

        using C = RemoteCommand;
        const auto ok = RemoteCommandStatus::Success;
        const auto failed = RemoteCommandStatus::CommandFailed;
        // Typed on purpose: a data row accepts only values of the column's exact type, so
        // std::nullopt or a bare 12.5 would not fit the std::optional<double> column. The same
        // rule is behind the LL suffix on the index values.
        const std::optional<double> none;
        // An empty list is no error to the caller: the handler answers Success, and afterwards
        // nothing is loaded or playing.
        QTest::newRow("play with an empty list")
            << false << 0.0 << C::Play << none << ok << false << -1LL << 0.0;
        QTest::newRow("next with an empty list")
            << false << 0.0 << C::NextTrack << none << ok << false << -1LL << 0.0;
        QTest::newRow("play") << true << 0.0 << C::Play << none << ok << true << 0LL << 0.0;
        QTest::newRow("pause while paused") << true << 4.0 << C::Pause << none << ok << false << 0LL << 4.0;
        QTest::newRow("toggle") << true << 0.0 << C::TogglePlayPause << none << ok << true << 0LL << 0.0;
        // Skipping starts playback even though the player was paused: index 0 becomes 1 and
        // playingAfter is true.
        QTest::newRow("next") << true << 0.0 << C::NextTrack << none << ok << true << 1LL << 0.0;
        // At 4 seconds the command goes back to 0 within the same track and leaves it paused,
        // unlike the next row, where the track changes.
        QTest::newRow("previous restarts after 3 s")
            << true << 4.0 << C::PreviousTrack << none << ok << false << 0LL << 0.0;
        // At 0 seconds there is nothing to restart, so the step goes from index 0 round to the
        // last track, index 2, and playback starts.
        QTest::newRow("previous wraps at the start")
            << true << 0.0 << C::PreviousTrack << none << ok << true << 2LL << 0.0;
        QTest::newRow("position") << true << 0.0 << C::ChangePlaybackPosition << std::optional(12.5) << ok
                                  << false << 0LL << 12.5;
        // 30 seconds lies past the 20-second track, so the time ends at the duration. It is given
        // as -1 because the exact duration is read from the player in handlerTable().
        QTest::newRow("position past the end clamps")
            << true << 0.0 << C::ChangePlaybackPosition << std::optional(30.0) << ok << false << 0LL << -1.0;
        QTest::newRow("negative position clamps")
            << true << 6.0 << C::ChangePlaybackPosition << std::optional(-4.0) << ok << false << 0LL << 0.0;
        // The only row that fails: with no position there is nowhere to seek, so the time stays at
        // 6 seconds.
        QTest::newRow("position event without a position")
            << true << 6.0 << C::ChangePlaybackPosition << none << failed << false << 0LL << 6.0;
    }

    void handlerTable() {
        QFETCH(bool, openFolder);
        QFETCH(double, startAt);
        QFETCH(RemoteCommand, command);
        QFETCH(std::optional<double>, position);
        QFETCH(RemoteCommandStatus, status);
        QFETCH(bool, playingAfter);
        QFETCH(qint64, indexAfter);
        QFETCH(double, timeAfter);

        // A fresh rig for each row, so no queued work or player state carries over from the row
        // before.
        MprisRig rig(noBus());
        MusicPlayer& player = *rig.player;
        if (openFolder) {
            player.openFolder(m_folder.url(), false);
            player.seek(startAt);
            // Confirms the starting point first; otherwise a seek that missed would look like a
            // fault in the command.
            QCOMPARE(player.currentTime(), startAt);
        }
        // Taken after openFolder() and seek(), so that only changes caused by the command count.
        const qint64 generation = player.playbackGeneration();
        const bool playingBefore = player.isPlaying();

        QCOMPARE(rig.service->dispatch({command, position}), status);
        // The handler only queued the work: nothing has changed yet.
        QCOMPARE(player.playbackGeneration(), generation);
        QCOMPARE(player.isPlaying(), playingBefore);

        // Delivers the queued work. Without this call the player would still be in the state
        // checked above.
        QCoreApplication::processEvents();
        QCOMPARE(player.isPlaying(), playingAfter);
        // value_or(-1) turns "no current track" into the -1 that the table uses.
        QCOMPARE(player.currentIndex().value_or(-1), indexAfter);
        QCOMPARE(player.currentTime(), timeAfter < 0 ? player.duration() : timeAfter);
        // A refused command must not have queued anything either, so the generation is compared
        // once more after the event loop ran.
        if (status == RemoteCommandStatus::CommandFailed) QCOMPARE(player.playbackGeneration(), generation);
    }

    void disabledCommandsAreNotHandled() {
        MprisRig rig(noBus());
        rig.player->openFolder(m_folder.url(), false);
        // Switching off one command has two effects checked below: dispatch() refuses it, and
        // canPlay() turns false. Pause keeps working, which shows that the switch is per command.
        rig.service->setEnabled(RemoteCommand::Play, false);
        QCOMPARE(rig.service->dispatch({RemoteCommand::Play, std::nullopt}),
                 RemoteCommandStatus::CommandFailed);
        QCoreApplication::processEvents();
        QVERIFY(!rig.player->isPlaying());
        QVERIFY(!rig.service->canPlay());
        QVERIFY(rig.service->canPause());
    }

    void nothingHappensOnceTheModelIsGone() {
        MprisRig rig(noBus());
        rig.player->openFolder(m_folder.url(), false);
        // Work queued while the model lived, then the model goes before it runs.
        QCOMPARE(rig.service->dispatch({RemoteCommand::Play, std::nullopt}), RemoteCommandStatus::Success);
        // Destroys the player between queueing and delivery. The queued Play must then find out
        // that its target is gone instead of using a dangling pointer.
        rig.player.reset();
        for (const RemoteCommand command :
             {RemoteCommand::Play, RemoteCommand::Pause, RemoteCommand::TogglePlayPause,
              RemoteCommand::NextTrack, RemoteCommand::PreviousTrack}) {
            QCOMPARE(rig.service->dispatch({command, std::nullopt}), RemoteCommandStatus::Success);
        }
        // Carries a position, because without one the command fails for that reason alone, as the
        // table shows.
        QCOMPARE(rig.service->dispatch({RemoteCommand::ChangePlaybackPosition, 3.0}),
                 RemoteCommandStatus::Success);
        QCoreApplication::processEvents();
        // What was published last stays; nothing can be done any more.
        QCOMPARE(rig.service->metadata().value("xesam:title").toString(), QString("Long Song"));
        QVERIFY(!rig.service->canPlay());
        QVERIFY(!rig.service->canSeek());
        QCOMPARE(rig.service->position(), 0);
        // Nothing is compared after these two calls: they pass by returning normally with no
        // player behind them.
        rig.service->setVolume(0.3);
        rig.service->seekBy(1'000'000);
    }

    // The rig gets the folder's path on construction, so a track is loaded before the test calls
    // anything. The metadata must already carry that track's id, and the status is Paused because
    // a track is present.
    void trackRestoredAtStartUpHasItsId() {
        MprisRig rig(noBus(), m_folder.dir.path());
        QVERIFY(rig.player->currentTrack());
        const QVariantMap metadata = rig.service->metadata();
        QCOMPARE(metadata.value("mpris:trackid").value<QDBusObjectPath>(),
                 mprisTrackId(rig.player->currentTrack()->url()));
        QCOMPARE(QUrl(metadata.value("xesam:url").toString()), rig.player->currentTrack()->url());
        QCOMPARE(rig.service->playbackStatus(), QString("Paused"));
    }
};

// The guiless variant creates a QCoreApplication, which is enough for processEvents() and needs no
// display.
QTEST_GUILESS_MAIN(MprisCommandsTest)
#include "tst_mpris_commands.moc"
