// Which sound API the app plays through, as the desktop's servers decide it, and the device format
// PipeWire's native stream reads from the default sink. Runs in both private worlds: each row says
// which one it needs.
#include <QProcess>
#include <QTest>

#include "engine/output/OutputChoice.h"
#include "engine/output/PipeWireOutput.h"
#include "engine/output/PulseOutput.h"
#include "support/SoundServer.h"

using namespace quenlo;

namespace {

// An unset variable reads as an empty string, which has no such ending, so the answer is then
// false and the rows for the PulseAudio world run.
bool inPipeWireWorld() {
    return qEnvironmentVariable("QUENLO_TEST_PULSE_SERVER").endsWith("pipewire-server.sh");
}

// Asks for the object's run-time type, since the choice comes back as a plain AudioOutput.
// "another" equals no row's expected name, so an unforeseen backend fails the comparison.
QString backendName(const AudioOutput& output) {
    if (dynamic_cast<const PipeWireOutput*>(&output) != nullptr) return QStringLiteral("PipeWire");
    if (dynamic_cast<const PulseOutput*>(&output) != nullptr) return QStringLiteral("PulseAudio");
    return QStringLiteral("another");
}

// Runs the commands in list order and stops at the first that fails. An empty list succeeds, which
// the rows that take nothing away rely on.
bool runHelpers(const QStringList& commands) {
    for (const QString& command : commands)
        if (!soundserver::runServerHelper(command.toUtf8().constData())) return false;
    return true;
}

}  // namespace

class OutputChoiceTest : public QObject {
    Q_OBJECT

private slots:
    void followsTheDesktopsServer_data() {
        QTest::addColumn<bool>("pipeWireWorld");
        QTest::addColumn<QStringList>("takenAway");  // server helper commands, undone by "start"
        QTest::addColumn<bool>("onDemandPipeWire");  // a bare PipeWire daemon runs beside, with no sink
        QTest::addColumn<QString>("chosen");
        QTest::newRow("PulseAudio") << false << QStringList{} << false << "PulseAudio";
        QTest::newRow("PulseAudio and an on-demand PipeWire")
            << false << QStringList{} << true << "PulseAudio";
        // With "kill" run and the bare daemon offering no sink, neither server can play.
        // PulseAudio is still the expected answer, so a running PipeWire daemon is not enough to
        // be chosen.
        QTest::newRow("no PulseAudio, an on-demand PipeWire without a sink")
            << false << QStringList{"kill"} << true << "PulseAudio";
        QTest::newRow("pipewire-pulse") << true << QStringList{} << false << "PipeWire";
        QTest::newRow("PipeWire with a sink, no pipewire-pulse")
            << true << QStringList{"kill"} << false << "PipeWire";
        QTest::newRow("PipeWire without a sink, no pipewire-pulse")
            << true << QStringList{"remove-sink", "kill"} << false << "PulseAudio";
    }
    void followsTheDesktopsServer() {
        QFETCH(bool, pipeWireWorld);
        QFETCH(QStringList, takenAway);
        QFETCH(bool, onDemandPipeWire);
        QFETCH(QString, chosen);
        // Skips before any daemon is started or helper run, so a skipped row has nothing to undo.
        if (pipeWireWorld != inPipeWireWorld()) QSKIP("a row of the other world");
        QProcess daemon;
        if (onDemandPipeWire) {
            // PipeWire's own configuration, with no session manager: no sink.
            daemon.start("pipewire", {});
            QVERIFY(daemon.waitForStarted());
            // A started process may not be listening yet. Polling for its socket keeps the choice
            // below from being made before the daemon can be found.
            QTRY_VERIFY(QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/pipewire-0"));
        }
        QVERIFY(runHelpers(takenAway));
        // Only the name is kept: the output itself is destroyed at the end of this statement,
        // before the servers are put back.
        const QString name = backendName(*makeAudioOutput());
        if (takenAway.contains("remove-sink")) QVERIFY(runHelpers({"restore-sink"}));
        if (!takenAway.isEmpty()) QVERIFY(runHelpers({"start"}));
        if (onDemandPipeWire) {
            daemon.terminate();
            QVERIFY(daemon.waitForFinished());
        }
        // Compared last because a failed QCOMPARE returns from the function at once, which would
        // leave the servers as this row changed them for the rows after it.
        QCOMPARE(name, chosen);
    }

    // The default sink's own rate and channels; none where no real sink is left.
    void deviceFormatIsTheDefaultSinks_data() {
        QTest::addColumn<QString>("defaultSink");  // empty: the test sink taken away
        QTest::addColumn<double>("rate");          // 0: no format
        QTest::addColumn<int>("channels");
        QTest::newRow("the test sink") << "test_sink" << 48000.0 << 2;
        QTest::newRow("a mono sink at 44.1 kHz") << "mono_sink" << 44100.0 << 1;
        QTest::newRow("no real sink") << QString() << 0.0 << 0;
    }
    void deviceFormatIsTheDefaultSinks() {
        QFETCH(QString, defaultSink);
        QFETCH(double, rate);
        QFETCH(int, channels);
        if (!inPipeWireWorld()) QSKIP("PipeWire's native stream");
        // pactl prints the index of the module it loads, kept here to unload it later. The mono
        // sink is loaded for every row, so in the "test_sink" row a second sink with another rate
        // and channel count stands beside the default one.
        const QString module = soundserver::pactl({"load-module", "module-null-sink", "sink_name=mono_sink",
                                                   "rate=44100", "channels=1"})
                                   .trimmed();
        QVERIFY(!module.isEmpty());
        if (defaultSink.isEmpty()) {
            // Both sinks have to go in this row, or the mono one would remain as a real sink to
            // read a format from.
            soundserver::pactl({"unload-module", module});
            QVERIFY(soundserver::removeSink());
        } else {
            soundserver::pactl({"set-default-sink", defaultSink});
        }
        std::string error;
        const auto format = PipeWireOutput().deviceFormat(&error);
        // The sinks are restored before the format is checked, since a failed check returns early.
        // The mono module is unloaded only in the other branch: the row without a sink has already
        // done it.
        if (defaultSink.isEmpty()) {
            QVERIFY(soundserver::restoreSink());
        } else {
            soundserver::pactl({"set-default-sink", qEnvironmentVariable("QUENLO_TEST_SINK")});
            soundserver::pactl({"unload-module", module});
        }
        // The row without a sink ends here, as there is no format to dereference below; it also
        // requires that the error text was filled in.
        if (rate == 0) {
            QVERIFY(!format);
            QVERIFY(!error.empty());
            return;
        }
        QVERIFY2(format, error.c_str());
        QCOMPARE(format->sampleRate, rate);
        QCOMPARE(format->channelCount, channels);
    }
};

QTEST_GUILESS_MAIN(OutputChoiceTest)
#include "tst_output_choice.moc"
