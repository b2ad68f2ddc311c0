// Without any sound server, asking for the device's format and starting fail quickly with a
// description a user can read.
#include <QElapsedTimer>
#include <QTest>

#include "engine/PlaybackGraph.h"
#include "engine/output/OutputChoice.h"
#include "support/EngineTestSupport.h"

using namespace quenlo;

class PulseUnavailableTest : public QObject {
    Q_OBJECT

private slots:
    void startFailsReadablyAndQuickly_data() {
        QTest::addColumn<OutputBackend>("backend");
        QTest::newRow("PulseAudio") << OutputBackend::PulseAudio;
        QTest::newRow("PipeWire") << OutputBackend::PipeWire;
        QTest::newRow("the desktop's") << OutputBackend::Automatic;
    }
    void startFailsReadablyAndQuickly() {
        QFETCH(OutputBackend, backend);
        const auto file = testing::openTone("tone.wav");
        QVERIFY(file);
        PlaybackGraph graph{makeAudioOutput(backend)};
        AudioEngine& engine = graph.engine;
        QElapsedTimer clock;
        clock.start();
        std::string error;
        QVERIFY(!engine.deviceFormat(&error));
        QCOMPARE_LT(clock.elapsed(), 3500);
        QVERIFY2(QString::fromStdString(error).startsWith("No sound server could be reached"), error.c_str());
        // Wired in any format, the engine still can't start.
        connectPlaybackGraph(engine, graph.node, graph.equalizer, file->processingFormat());
        clock.restart();
        error.clear();
        QVERIFY(!engine.start(&error));
        QCOMPARE_LT(clock.elapsed(), 3500);
        QVERIFY(!engine.isRunning());
        QVERIFY2(QString::fromStdString(error).startsWith("No sound server could be reached"), error.c_str());
        engine.stop();  // stopping what never started is harmless
    }
};

QTEST_GUILESS_MAIN(PulseUnavailableTest)
#include "tst_pulse_unavailable.moc"
