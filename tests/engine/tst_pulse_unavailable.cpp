// Without any sound server, starting fails quickly with a description a user can read.
#include <QElapsedTimer>
#include <QTest>

#include "engine/PlaybackGraph.h"
#include "engine/output/PulseOutput.h"
#include "support/EngineTestSupport.h"

using namespace quenlo;

class PulseUnavailableTest : public QObject {
    Q_OBJECT

private slots:
    void startFailsReadablyAndQuickly() {
        const auto file = testing::openTone("tone.wav");
        QVERIFY(file);
        PlaybackGraph graph{std::make_unique<PulseOutput>()};
        graph.connect(file->processingFormat());
        AudioEngine& engine = graph.engine;
        QElapsedTimer clock;
        clock.start();
        std::string error;
        QVERIFY(!engine.start(&error));
        QCOMPARE_LT(clock.elapsed(), 3500);
        QVERIFY(!engine.isRunning());
        QVERIFY2(QString::fromStdString(error).startsWith("No sound server could be reached"), error.c_str());
        engine.stop();  // stopping what never started is harmless
    }
};

QTEST_GUILESS_MAIN(PulseUnavailableTest)
#include "tst_pulse_unavailable.moc"
