// What a device fed by the output's timeline plays, on a virtual clock: clicks, gaps and where play
// resumes, under a writer that runs late, with the equalizer flat, boosted or cut.
#include <QTest>
#include <cmath>
#include <numbers>

#include "EngineTestSupport.h"
#include "engine/AudioEngine.h"
#include "engine/EqualizerUnit.h"
#include "engine/PlayerNode.h"
#include "engine/output/SimulatedOutput.h"
#include "support/AudioAnalysis.h"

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

struct Player {
    Player(const std::shared_ptr<const AudioFile>& file, SimulatedConditions conditions)
        : output(new SimulatedOutput(conditions)), engine(std::unique_ptr<AudioOutput>(output)) {
        engine.attach(node);
        engine.attach(equalizer);
        engine.connect(node, equalizer, file->processingFormat());
        engine.connect(equalizer, engine.mainMixer(), file->processingFormat());
        engine.prepare();
        std::string error;
        engine.start(&error);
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

// The largest step between neighbouring samples, over the tone's own largest step as heard in the
// steady part or as in the file, whichever is larger: a cut or a jump shows as a step far above
// both, while a cut band settling in after silence stays below the file's own.
double largestStepRatio(const std::vector<float>& played, std::size_t steadyFrom, std::size_t steadyTo) {
    double toneStep = kToneAmplitude * 2 * std::numbers::pi * kToneFrequency / kRate;
    for (std::size_t i = steadyFrom + 1; i < steadyTo; ++i)
        toneStep = std::max(toneStep, double(std::abs(played[i] - played[i - 1])));
    double largest = 0;
    for (std::size_t i = 1; i < played.size(); ++i)
        largest = std::max(largest, double(std::abs(played[i] - played[i - 1])));
    return toneStep > 0 ? largest / toneStep : 0;
}

}  // namespace

class OutputTimelineTest : public QObject {
    Q_OBJECT

private slots:
    void noClickAtTransitions_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<float>>("gains");  // dB of the bands at the tone's frequency
        QTest::addColumn<double>("writerLate");
        for (const QString action : {"pause and play", "seek"}) {
            QTest::addRow("%s, flat", qPrintable(action)) << action << QList<float>{} << 0.0;
            QTest::addRow("%s, one band +12 dB", qPrintable(action)) << action << QList<float>{12} << 0.0;
            QTest::addRow("%s, two bands -12 dB", qPrintable(action)) << action << QList<float>{-12, -12} << 0.0;
            QTest::addRow("%s, writer 30 ms late", qPrintable(action)) << action << QList<float>{} << 0.03;
            QTest::addRow("%s, writer 60 ms late, +12 dB", qPrintable(action)) << action << QList<float>{12} << 0.06;
        }
    }

    void noClickAtTransitions() {
        QFETCH(QString, action);
        QFETCH(QList<float>, gains);
        QFETCH(double, writerLate);
        const auto file = sine();
        QVERIFY(file);
        SimulatedConditions conditions;
        conditions.writerLateSeconds = writerLate;
        Player player(file, conditions);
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
        } else {
            player.node.pause();
            player.output->run(0.3);
            player.node.play();
            player.output->run(0.6);
        }
        const std::vector<float> played = player.output->played();
        QCOMPARE(player.output->framesStarved(), int64_t(0));
        QVERIFY2(std::size_t(player.output->framesPlayed()) > steadyTo + kRate / 2, "the tone goes on after it");
        const double ratio = largestStepRatio(played, steadyTo / 2, steadyTo);
        QVERIFY2(ratio < 1.5, qPrintable(QString("largest step %1x the tone's own").arg(ratio)));
    }
};

QTEST_GUILESS_MAIN(OutputTimelineTest)
#include "tst_output_timeline.moc"
