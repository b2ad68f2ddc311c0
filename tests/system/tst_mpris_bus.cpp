// The player as desktops see it: MPRIS 2 on a private session bus, driven by playerctl and by raw
// calls, against a real model on NullOutput.
#include <QDBusArgument>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTest>
#include <limits>

#include "MprisTestRig.h"
#include "system/MprisMetadata.h"

using namespace quenlo;
using namespace quenlo::mpristest;

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace

// Tests the service from the outside: calls leave through m_client or a playerctl process, cross
// the bus and are answered on this same thread. So whatever waits for an answer must keep the
// event loop running; a blocking wait would starve the service. The folder and the client
// connection last for the whole suite, while the rig and the collected signals start afresh for
// each test.
class MprisBusTest : public QObject {
    Q_OBJECT

private:
    TrackFolder m_folder;
    // A named connection of its own, apart from the sessionBus() one the service is installed on,
    // so calls and signals really travel over the bus.
    QDBusConnection m_client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "mpris-test-client");
    // Made in init() and dropped in cleanup(). player() and service() dereference it unchecked, so
    // neither may be used while it is null.
    std::unique_ptr<MprisRig> m_rig;
    // Seeked and PropertiesChanged as a client on the bus received them.
    QList<qlonglong> m_seeked;
    // Each entry holds the changed properties of one PropertiesChanged signal, in order of
    // arrival.
    QList<QVariantMap> m_playerChanges;
    QList<QVariantMap> m_rootChanges;

    MusicPlayer& player() { return *m_rig->player; }
    QString service() const { return m_rig->service->serviceName(); }

    // Asks for the service's name on every call, so it also reaches a rig that had to take a
    // suffixed name. An error comes back as a message of type ErrorMessage, not as a failed check.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service(), kPath, interface, method);
        message.setArguments(args);
        return callOverBus(m_client, message);
    }
    // An error reply becomes an invalid QVariant, which reads as false, 0 or empty text in the
    // comparisons.
    QVariant property(const QString& interface, const QString& name) {
        const QDBusMessage reply = call(kProperties, "Get", {interface, name});
        return reply.type() == QDBusMessage::ReplyMessage
                   ? reply.arguments().value(0).value<QDBusVariant>().variant()
                   : QVariant();
    }
    // Set expects its value inside a D-Bus variant; the QDBusVariant wrapper makes it one, where a
    // bare double would go out as a plain double.
    QDBusMessage setProperty(const QString& name, const QVariant& value) {
        return call(kProperties, "Set", {kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
    }
    // A map nested in a variant arrives still marshalled as a QDBusArgument, so it has to be
    // unpacked with qdbus_cast. If the property can't be read, the map is empty.
    QVariantMap metadata() {
        return qdbus_cast<QVariantMap>(property(kPlayer, "Metadata").value<QDBusArgument>());
    }
    // Searches all signals collected since the lists were last cleared, not just the newest. A
    // test that cares about when a value was announced must clear m_playerChanges first.
    bool announced(const QString& name, const QVariant& value) const {
        for (const QVariantMap& change : m_playerChanges) {
            if (change.contains(name) && change.value(name) == value) return true;
        }
        return false;
    }
    // Leaves the first track loaded and paused, the starting point of most tests here. A failed
    // QCOMPARE returns from this helper only; the calling test goes on, already marked as failed.
    void openFolder() {
        player().openFolder(m_folder.url(), false);
        QCOMPARE(player().currentIndex(), std::optional<qint64>(0));
    }
    // Runs a playerctl command and checks that it was accepted.
    void run(const QStringList& args) {
        // playerctl may exit before the model shows the effect, so callers poll with the QTRY
        // macros after this.
        const ProcessResult result = playerctl(args);
        QVERIFY2(result.finished && result.exitCode == 0, qPrintable(args.join(' ') + ": " + result.err));
    }

private slots:
    void onSeeked(qlonglong position) { m_seeked.append(position); }
    // Whatever doesn't come from the player interface lands in m_rootChanges. The list of
    // invalidated names is ignored.
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        (interface == kPlayer ? m_playerChanges : m_rootChanges).append(changed);
    }

    void initTestCase() {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(m_client.isConnected());
        QVERIFY(m_folder.make());
        // The empty service name matches any sender, so these two subscriptions outlive each
        // test's rig and also cover a suffixed name.
        QVERIFY(m_client.connect(QString(), kPath, kPlayer, "Seeked", this, SLOT(onSeeked(qlonglong))));
        QVERIFY(m_client.connect(QString(), kPath, kProperties, "PropertiesChanged", this,
                                 SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
    }

    void init() {
        m_rig = std::make_unique<MprisRig>();
        QCOMPARE(service(), QString("org.mpris.MediaPlayer2.quenlo"));
        // Signals left from an earlier test would otherwise satisfy announced() or upset a count.
        m_seeked.clear();
        m_playerChanges.clear();
        m_rootChanges.clear();
    }

    // The old rig has to go before the next init(), which expects the plain service name to be
    // free again.
    void cleanup() { m_rig.reset(); }

    void rootInterface() {
        QCOMPARE(property(kRoot, "Identity").toString(), QString("Quenlo"));
        QCOMPARE(property(kRoot, "DesktopEntry").toString(), QString("quenlo"));
        QCOMPARE(property(kRoot, "CanQuit").toBool(), true);
        QCOMPARE(property(kRoot, "HasTrackList").toBool(), false);
        QCOMPARE(property(kRoot, "SupportedUriSchemes").toStringList(), QStringList{"file"});
        const QStringList mimeTypes = property(kRoot, "SupportedMimeTypes").toStringList();
        // Checks that these types are among the ones offered; further types in the list don't fail
        // the test.
        for (const char* type : {"audio/mpeg", "audio/wav", "audio/mp4", "audio/aiff", "audio/x-caf"}) {
            QVERIFY2(mimeTypes.contains(type), type);
        }
    }

    void raiseCallsTheAppsHandler() {
        // CanRaise depends on a handler being set: it reads false first, and setting one announces
        // the change on the root interface.
        QCOMPARE(property(kRoot, "CanRaise").toBool(), false);
        int raised = 0;
        m_rig->service->setRaiseHandler([&raised] { ++raised; });
        QTRY_VERIFY(!m_rootChanges.isEmpty());
        QCOMPARE(m_rootChanges.last().value("CanRaise").toBool(), true);
        QCOMPARE(property(kRoot, "CanRaise").toBool(), true);
        QCOMPARE(call(kRoot, "Raise").type(), QDBusMessage::ReplyMessage);
        // No polling here: the handler must have run by the time the client holds the reply to
        // Raise.
        QCOMPARE(raised, 1);
    }

    // The handler may run after the reply has gone out, so the count is polled. With
    // --print-reply, dbus-send waits for an answer, so exit code 0 shows that the caller got one
    // before the application would have gone.
    void quitAnswersThenQuits() {
        int quits = 0;
        m_rig->service->setQuitHandler([&quits] { ++quits; });
        const ProcessResult result = runClient(
            "dbus-send",
            {"--session", "--print-reply", "--dest=" + service(), kPath, "org.mpris.MediaPlayer2.Quit"});
        QVERIFY2(result.finished && result.exitCode == 0, qPrintable(result.err));
        QTRY_COMPARE(quits, 1);
    }

    void takenNameGetsAnInstanceSuffix() {
        // init() already made a rig that owns the plain name; it must be released before the
        // squatter can register it.
        m_rig.reset();
        QDBusConnection squatter =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "mpris-test-squatter");
        QVERIFY(squatter.registerService("org.mpris.MediaPlayer2.quenlo"));
        m_rig = std::make_unique<MprisRig>();
        // With process id 4242 the expected name ends in ".quenlo.instance4242".
        QCOMPARE(service(),
                 QString("org.mpris.MediaPlayer2.quenlo.instance%1").arg(QCoreApplication::applicationPid()));
        QCOMPARE(property(kRoot, "Identity").toString(), QString("Quenlo"));
        // Gives the name back and closes the connection, since the next init() expects the plain
        // name.
        squatter.unregisterService("org.mpris.MediaPlayer2.quenlo");
        QDBusConnection::disconnectFromBus("mpris-test-squatter");
    }

    void nothingLoadedYet() {
        QCOMPARE(playerctl({"status"}).out, QString("Stopped"));
        QVERIFY(metadata().isEmpty());
        // These depend on a loaded track, so they are all off here, while CanControl below is on
        // regardless.
        for (const char* name : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"}) {
            QVERIFY2(!property(kPlayer, name).toBool(), name);
        }
        QCOMPARE(property(kPlayer, "CanControl").toBool(), true);
        QCOMPARE(property(kPlayer, "Rate").toDouble(), 1.0);
        QCOMPARE(property(kPlayer, "MinimumRate").toDouble(), 1.0);
        QCOMPARE(property(kPlayer, "MaximumRate").toDouble(), 1.0);
    }

    void statusAndMetadataOfTheLoadedTrack() {
        openFolder();
        // Waiting for the announcement runs the event loop, so the change has reached the client
        // before anything is asked.
        QTRY_VERIFY(announced("CanPlay", true));
        QCOMPARE(playerctl({"status"}).out, QString("Paused"));
        const ProcessResult shown = playerctl(
            {"metadata", "--format", "{{title}}|{{artist}}|{{album}}|{{mpris:length}}|{{mpris:trackid}}"});
        const qlonglong length = toMicroseconds(player().duration());
        // Lengths are in microseconds: 20 seconds are 20'000'000, and the 100'000 allows a tenth
        // of a second, as an encoded MP3 need not last exactly as long as its source.
        QVERIFY(qAbs(length - 20'000'000) < 100'000);
        // playerctl quotes object paths.
        QCOMPARE(shown.out, QString("Long Song|The Artist|The Album|%1|'%2'")
                                .arg(length)
                                .arg(mprisTrackId(m_folder.trackUrl("01 Long.mp3")).path()));
        QCOMPARE(QUrl(metadata().value("xesam:url").toString()), m_folder.trackUrl("01 Long.mp3"));
        for (const char* name : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"}) {
            QVERIFY2(property(kPlayer, name).toBool(), name);
        }
    }

    // A folder without audio files leaves nothing loaded: the desktop shows no track and "Stopped".
    void anEmptyFolderClearsWhatIsShown_data() {
        QTest::addColumn<bool>("playing");
        QTest::newRow("from paused") << false;
        QTest::newRow("from playing") << true;
    }
    void anEmptyFolderClearsWhatIsShown() {
        QFETCH(bool, playing);
        openFolder();
        if (playing) run({"play"});
        QTRY_COMPARE(playerctl({"status"}).out, QString(playing ? "Playing" : "Paused"));
        QVERIFY(!metadata().isEmpty());

        QTemporaryDir empty;
        // The folder isn't bare: it holds a text file, which must not be taken for a track.
        QVERIFY(fixtures::writeBytes(empty.filePath("notes.txt"), "not audio"));
        QTRY_VERIFY(!m_rig->service->metadata().isEmpty());
        // From here on the list holds only what opening the new folder causes, so an earlier
        // announcement can't pass for the one expected below.
        m_playerChanges.clear();
        player().openFolder(QUrl::fromLocalFile(empty.path()), false);
        QVERIFY(player().tracks().isEmpty());
        QVERIFY(!player().currentIndex());
        QVERIFY(!player().isPlaying());

        QTRY_VERIFY(announced("PlaybackStatus", "Stopped"));
        QCOMPARE(playerctl({"status"}).out, QString("Stopped"));
        QVERIFY(metadata().isEmpty());
        // Only the output is checked, not the exit code, as playerctl may well report failure when
        // there is no title to print.
        const ProcessResult shown = playerctl({"metadata", "title"});
        QVERIFY2(shown.out.isEmpty(), qPrintable(shown.out));
        // announced() can't be used for this: the metadata value is a marshalled map, which has to
        // be unpacked before it can be seen to be empty.
        const bool clearedMetadataAnnounced =
            std::any_of(m_playerChanges.cbegin(), m_playerChanges.cend(), [](const QVariantMap& change) {
                return change.contains("Metadata") &&
                       qdbus_cast<QVariantMap>(change.value("Metadata").value<QDBusArgument>()).isEmpty();
            });
        QVERIFY(clearedMetadataAnnounced);
    }

    void untaggedTrackShowsItsFileName() {
        openFolder();
        // Track numbers start at 0, so this is the second file, the one made without tags.
        player().loadTrack(1, false);
        QTRY_COMPARE(metadata().value("xesam:title").toString(), QString("02 Plain.wav"));
        // A missing key and an empty value read the same here, so the test accepts either.
        QCOMPARE(metadata().value("xesam:artist").toStringList(), QStringList());
        QCOMPARE(metadata().value("xesam:album").toString(), QString());
    }

    void transportFollowsTheCommands() {
        openFolder();
        struct Step {
            QStringList command;
            bool playing;
            qint64 index;
        };
        // Each row builds on the one before. "next" from the paused first track starts playback on
        // track 1, "next" on track 2 wraps to 0, and "previous" on track 0 wraps to 2. "stop"
        // halts playback but keeps track 2 loaded.
        const QList<Step> steps = {
            {{"play"}, true, 0},        {{"pause"}, false, 0},   {{"play-pause"}, true, 0},
            {{"play-pause"}, false, 0}, {{"next"}, true, 1},     {{"next"}, true, 2},
            {{"next"}, true, 0},        {{"previous"}, true, 2}, {{"stop"}, false, 2},
        };
        for (const Step& step : steps) {
            const QString what = step.command.join(' ');
            run(step.command);
            QTRY_VERIFY2(player().isPlaying() == step.playing &&
                             player().currentIndex() == std::optional<qint64>(step.index),
                         qPrintable(what));
            // After "stop" the expected status is therefore "Paused"; "Stopped" is what a player
            // with nothing loaded reports.
            QTRY_COMPARE(playerctl({"status"}).out, QString(step.playing ? "Playing" : "Paused"));
            QCOMPARE(metadata().value("mpris:trackid").value<QDBusObjectPath>(),
                     mprisTrackId(player().currentTrack()->url()));
        }
    }

    void positionsAreSoughtAndAnnounced() {
        openFolder();
        const double duration = player().duration();
        struct Step {
            QString argument;
            double expected;  // seconds
        };
        // 30 is past the 20-second track: the model clamps it to the end.
        const QList<Step> steps = {{"30", duration}, {"5", 5.0}, {"5+", 10.0}, {"5-", 5.0}, {"0", 0.0}};
        // The signs make a step relative to the previous result: "5+" goes from 5 to 10 and "5-"
        // back from 10 to 5. So the order of the rows matters.
        for (const Step& step : steps) {
            // Cleared for every step, so the size check below demands exactly one Seeked per seek.
            m_seeked.clear();
            run({"position", step.argument});
            QTRY_VERIFY2(qAbs(player().currentTime() - step.expected) < 1e-3, qPrintable(step.argument));
            QTRY_COMPARE(m_seeked.size(), 1);
            // The signal must carry the position the model really reached, so after "30" it is the
            // track's end and not 30'000'000.
            QCOMPARE(m_seeked.first(), toMicroseconds(player().currentTime()));
            QCOMPARE(property(kPlayer, "Position").toLongLong(), toMicroseconds(player().currentTime()));
            // playerctl gives the position as decimal text in seconds, hence a small tolerance
            // instead of equality.
            QVERIFY(qAbs(playerctl({"position"}).out.toDouble() - player().currentTime()) < 1e-5);
        }
        QVERIFY(!player().isPlaying());  // a seek keeps the paused state
        // Clients extrapolate the position; announcing it would flood them.
        for (const QVariantMap& change : m_playerChanges) QVERIFY(!change.contains("Position"));
    }

    // A resume goes on where the track was: clients are told of no jump, while a seek is one. Signals
    // from one sender arrive in order, so a Seeked sent at the resume would come before the seek's.
    void seekedOnlyForAJump() {
        openFolder();
        run({"play"});
        QTRY_VERIFY(player().isPlaying());
        // Moves playback off the start, so a Seeked sent by a resume would carry a position
        // clearly different from the seek's target.
        m_rig->output->advanceSeconds(1.0);
        // The last of the four commands resumes, so there are two resumes in all and the track is
        // playing again when the seek comes.
        for (const char* command : {"pause", "play", "play-pause", "play-pause"}) {
            run({command});
            m_rig->output->advanceSeconds(0.5);
        }
        QTRY_VERIFY(player().isPlaying());
        run({"position", "10"});
        QTRY_VERIFY(!m_seeked.isEmpty());
        // Looks at the first signal, not the last. The output was advanced by 3 seconds at most in
        // total, so a Seeked from a resume would fall far outside the tenth of a second allowed
        // around 10 seconds.
        QVERIFY2(qAbs(m_seeked.first() - 10'000'000) < 100'000,
                 qPrintable(QString("the first Seeked said %1 us").arg(m_seeked.first())));
    }

    void relativeSeekFromTheLivePosition() {
        openFolder();
        player().seek(8.0);
        // Offsets are in microseconds: 8 seconds less 3 gives 5. The cast matters, because a plain
        // literal would be sent as a 32-bit integer and the method takes a 64-bit one.
        QCOMPARE(call(kPlayer, "Seek", {qlonglong(-3'000'000)}).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(player().currentTime(), 5.0);
        // 60 seconds back from 5 would be negative, so the position stops at 0.
        QCOMPARE(call(kPlayer, "Seek", {qlonglong(-60'000'000)}).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(player().currentTime(), 0.0);
    }

    void staleTrackIdIsIgnored() {
        openFolder();
        // A seek raises the generation by one. If the stale call had sought as well, the end value
        // would be two higher instead of one, even though the final position would look right.
        const qint64 generation = player().playbackGeneration();
        const QDBusObjectPath otherTrack = mprisTrackId(m_folder.trackUrl("02 Plain.wav"));
        // A track id other than the loaded one is no error: the call gets a normal reply and has
        // no effect.
        QCOMPARE(call(kPlayer, "SetPosition", {QVariant::fromValue(otherTrack), qlonglong(7'000'000)}).type(),
                 QDBusMessage::ReplyMessage);
        // The same call with the loaded track's id is the witness that the first one was processed.
        const QDBusObjectPath loaded = mprisTrackId(m_folder.trackUrl("01 Long.mp3"));
        QCOMPARE(call(kPlayer, "SetPosition", {QVariant::fromValue(loaded), qlonglong(2'000'000)}).type(),
                 QDBusMessage::ReplyMessage);
        QTRY_COMPARE(player().currentTime(), 2.0);
        QCOMPARE(player().playbackGeneration(), generation + 1);
    }

    void volumeReadAndWritten() {
        openFolder();
        run({"volume", "0.25"});
        QTRY_COMPARE(player().volume(), 0.25);
        QCOMPARE(playerctl({"volume"}).out.toDouble(), 0.25);
        player().setVolume(0.6);
        // The other direction: a change made in the application must reach clients without their
        // asking.
        QTRY_VERIFY(announced("Volume", 0.6));
        // MPRIS: a negative volume means silence.
        QCOMPARE(setProperty("Volume", -0.5).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(player().volume(), 0.0);
        QCOMPARE(setProperty("Volume", 40.0).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(player().volume(), 1.0);  // no more than the window's slider offers
        // Not a number would reach the mixer and the settings: ignored.
        QCOMPARE(setProperty("Volume", std::numeric_limits<double>::quiet_NaN()).type(),
                 QDBusMessage::ReplyMessage);
        // Still the 1.0 left by writing 40.0. The call with NaN gets a normal reply but changes
        // nothing.
        QCOMPARE(player().volume(), 1.0);
    }

    void rateZeroPausesOtherRatesAreIgnored() {
        openFolder();
        player().play();
        QCOMPARE(setProperty("Rate", 2.0).type(), QDBusMessage::ReplyMessage);
        // Gives a delayed effect of the call a chance to show before the test asserts that nothing
        // happened.
        QCoreApplication::processEvents();
        QVERIFY(player().isPlaying());
        // A rate of 0 acts as a pause command and isn't stored: the property still reads 1.0
        // afterwards.
        QCOMPARE(setProperty("Rate", 0.0).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(!player().isPlaying());
        QCOMPARE(property(kPlayer, "Rate").toDouble(), 1.0);
    }

    void followSeesEveryChangeOfStatusAndTrack() {
        openFolder();
        QProcess follow;
        follow.start("playerctl",
                     {"-p", "quenlo", "--follow", "metadata", "--format", "{{status}}|{{title}}"});
        QVERIFY(follow.waitForStarted());
        QStringList lines;
        // Output is taken in by the event loop, which must run for the service anyway.
        // canReadLine() leaves a half-received line in the buffer until its end arrives.
        connect(&follow, &QProcess::readyReadStandardOutput, this, [&] {
            while (follow.canReadLine()) lines.append(QString::fromUtf8(follow.readLine()).trimmed());
        });
        // The first line shows that playerctl has found the player and is following it; a change
        // made earlier could go unseen.
        QTRY_COMPARE(lines, QStringList{"Paused|Long Song"});

        const QList<std::pair<std::function<void()>, QString>> changes = {
            {[this] { player().play(); }, "Playing|Long Song"},
            {[this] { player().pause(); }, "Paused|Long Song"},
            {[this] { player().next(); }, "Playing|02 Plain.wav"},
            {[this] { player().loadTrack(2, false); }, "Paused|Third"},
            {[this] { player().togglePlayback(); }, "Playing|Third"},
        };
        for (const auto& [change, expected] : changes) {
            change();
            // Each change waits until its line is the last one, so two quick changes can't merge
            // into one.
            QTRY_COMPARE(lines.value(lines.size() - 1), expected);
        }
        // Every step was seen, in order. playerctl prints once per changed property, so a step that
        // changes the track and the status together may show a mixed line in between.
        QStringList expected{"Paused|Long Song"};
        for (const auto& change : changes) expected.append(change.second);
        // Looks for the expected lines as a subsequence. On "next" from the paused first track, a
        // mixed line such as "Paused|02 Plain.wav" doesn't equal the awaited "Playing|02
        // Plain.wav" and is skipped. All six expected lines, the opening one and five changes,
        // must turn up in this order.
        qsizetype seen = 0;
        for (const QString& line : lines) {
            if (seen < expected.size() && line == expected[seen]) ++seen;
        }
        QVERIFY2(seen == expected.size(), qPrintable(lines.join('\n')));
        // With --follow playerctl doesn't end by itself. Waiting for its end here also keeps the
        // lambda from running after the local `lines` is gone.
        follow.kill();
        follow.waitForFinished();
    }

    void badCallsAreAnsweredWithAnErrorAndChangeNothing_data() {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        // Qt Test calls a _data function before init(), when there is no rig yet, so only m_folder
        // may be used here. The id is that of the track the test loads, which leaves the other
        // argument as the sole reason for refusal.
        const QVariant path = QVariant::fromValue(mprisTrackId(m_folder.trackUrl("01 Long.mp3")));
        // The id here is a string, though shaped like a path, where the method takes a D-Bus
        // object path.
        QTest::newRow("SetPosition with a text id")
            << kPlayer << "SetPosition" << QVariantList{"/x", qlonglong(1)};
        QTest::newRow("SetPosition without position") << kPlayer << "SetPosition" << QVariantList{path};
        // The literal 5 goes out as a 32-bit integer, while the position has to be a 64-bit one.
        QTest::newRow("SetPosition with int32") << kPlayer << "SetPosition" << QVariantList{path, 5};
        QTest::newRow("Seek with a text") << kPlayer << "Seek" << QVariantList{"5"};
        QTest::newRow("Seek with two offsets")
            << kPlayer << "Seek" << QVariantList{qlonglong(1), qlonglong(2)};
        QTest::newRow("Play with an argument") << kPlayer << "Play" << QVariantList{true};
        QTest::newRow("Next with an argument") << kPlayer << "Next" << QVariantList{1};
        QTest::newRow("unknown method") << kPlayer << "Rewind" << QVariantList{};
        QTest::newRow("Quit with an argument") << kRoot << "Quit" << QVariantList{0};
        QTest::newRow("Volume set to a text")
            << kProperties << "Set"
            << QVariantList{kPlayer, "Volume", QVariant::fromValue(QDBusVariant("loud"))};
        // The value is a valid status, so the refusal must come from the property being read-only.
        QTest::newRow("read-only status set")
            << kProperties << "Set"
            << QVariantList{kPlayer, "PlaybackStatus", QVariant::fromValue(QDBusVariant("Playing"))};
        QTest::newRow("Set without a value") << kProperties << "Set" << QVariantList{kPlayer, "Volume"};
    }

    void badCallsAreAnsweredWithAnErrorAndChangeNothing() {
        QFETCH(QString, interface);
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        openFolder();
        int quits = 0;
        m_rig->service->setQuitHandler([&quits] { ++quits; });
        // Noted before the call, since a seek that slipped through would raise the generation even
        // if it ended at the same position.
        const qint64 generation = player().playbackGeneration();
        const double volume = player().volume();

        const QDBusMessage reply = call(interface, method, args);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QVERIFY(!reply.errorName().isEmpty());
        // An effect may come after the answer, as with Quit, so the loop runs a little longer
        // before the state is compared.
        QTest::qWait(50);
        QCOMPARE(player().playbackGeneration(), generation);
        QCOMPARE(player().isPlaying(), false);
        QCOMPARE(player().currentTime(), 0.0);
        QCOMPARE(player().volume(), volume);
        QCOMPARE(property(kPlayer, "PlaybackStatus").toString(), QString("Paused"));
        QCOMPARE(quits, 0);
    }

    void aThousandCommandsLeaveTheModelConsistentAndResponsive() {
        openFolder();
        const QStringList plainCommands = {"Play", "Pause", "PlayPause", "Next", "Previous", "Stop"};
        QList<QDBusPendingCall> calls;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 1000; ++i) {
            QDBusMessage message;
            // Of every eight calls, six are the plain commands in order, the seventh is a Seek and
            // the eighth sets the volume, which makes 125 of each of the last two.
            if (i % 8 == 6) {
                message = QDBusMessage::createMethodCall(service(), kPath, kPlayer, "Seek");
                // The offset is -2, 0 or +2 seconds: i = 6 gives -2, i = 14 gives +2 and i = 22
                // gives 0.
                message << qlonglong((i % 3 - 1) * 2'000'000);
            } else if (i % 8 == 7) {
                message = QDBusMessage::createMethodCall(service(), kPath, kProperties, "Set");
                // The volume is the last digit of i in tenths: i = 7 sets 0.7 and i = 15 sets 0.5.
                message << kPlayer << QString("Volume") << QVariant::fromValue(QDBusVariant((i % 10) / 10.0));
            } else {
                message = QDBusMessage::createMethodCall(service(), kPath, kPlayer, plainCommands[i % 8 % 6]);
            }
            // Nothing waits for a reply inside this loop, so the calls pile up and the service has
            // to work through the backlog once the event loop runs.
            calls.append(m_client.asyncCall(message));
        }
        const auto allAnswered = [&calls] {
            return std::all_of(calls.cbegin(), calls.cend(),
                               [](const QDBusPendingCall& c) { return c.isFinished(); });
        };
        // Polling runs the event loop that lets the service answer. The longer limit replaces the
        // macro's default of five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(allAnswered(), 30000);
        qInfo("1000 commands answered in %lld ms", static_cast<long long>(clock.elapsed()));
        for (const QDBusPendingCall& pending : calls)
            QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));

        // Responsive: a client still gets answers, and what it is told matches the model.
        const ProcessResult status = playerctl({"status"});
        QVERIFY(status.finished);
        // "Stopped" isn't expected even if a Stop came late, because the folder's tracks stay
        // loaded.
        QCOMPARE(status.out, QString(player().isPlaying() ? "Playing" : "Paused"));
        QTRY_COMPARE(metadata().value("mpris:trackid").value<QDBusObjectPath>(),
                     mprisTrackId(player().currentTrack()->url()));
        QCOMPARE(metadata().value("xesam:title").toString(), player().currentTrack()->title());
        // Relative seeks near either end of a track must have been kept within it.
        QVERIFY(player().currentTime() >= 0 && player().currentTime() <= player().duration());
        QCOMPARE(player().volume(), 0.9);  // the last Set was i = 999

        // And it still obeys.
        run({"pause"});
        QTRY_COMPARE(playerctl({"status"}).out, QString("Paused"));
        QVERIFY(!player().isPlaying());
    }
};

// Creates a QCoreApplication without a GUI, which is enough for the event loop and D-Bus, so the
// suite needs no display.
QTEST_GUILESS_MAIN(MprisBusTest)
#include "tst_mpris_bus.moc"
