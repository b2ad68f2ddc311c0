// Without any sound server, starting fails quickly with a description a user can read.
#include <QElapsedTimer>
#include <QTest>

#include "EngineTestSupport.h"
#include "engine/AudioEngine.h"
#include "engine/EqualizerUnit.h"
#include "engine/PlayerNode.h"
#include "engine/output/PulseOutput.h"

using namespace quenlo;

class PulseUnavailableTest : public QObject {
    Q_OBJECT

private slots:
    void startFailsReadablyAndQuickly() {
        const auto file = testing::openTone("tone.wav");
        QVERIFY(file);
        AudioEngine engine{std::make_unique<PulseOutput>()};
        PlayerNode node;
        EqualizerUnit equalizer(5);
        engine.connect(node, equalizer, file->processingFormat());
        engine.connect(equalizer, engine.mainMixer(), file->processingFormat());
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
