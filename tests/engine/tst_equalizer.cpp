// The equalizer's measured response on rendered sine tones, against the RBJ peaking filter's
// magnitude response, and its behaviour while a slider moves.
#include <QTest>
#include <cmath>
#include <complex>
#include <numbers>

#include "EngineTestSupport.h"
#include "playback/engine/AudioEngine.h"
#include "playback/engine/EqualizerUnit.h"
#include "playback/engine/NullOutput.h"
#include "playback/engine/PlayerNode.h"
#include "support/AudioAnalysis.h"

using namespace quenlo;

namespace {

constexpr int kRate = 48000;

// |H(e^jw)| of the cookbook's peaking filter, in dB, evaluated independently in double precision.
double rbjPeakingGain(double frequency, double centre, double octaves, double gainDb) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2 * std::numbers::pi * centre / kRate;
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * octaves * w0 / std::sin(w0));
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * frequency / kRate);
    const std::complex<double> numerator = (1 + alpha * a) - 2 * std::cos(w0) * z + (1 - alpha * a) * z * z;
    const std::complex<double> denominator = (1 + alpha / a) - 2 * std::cos(w0) * z + (1 - alpha / a) * z * z;
    return 20 * std::log10(std::abs(numerator / denominator));
}

struct Player {
    explicit Player(const std::shared_ptr<const AudioFile>& file)
        : output(new NullOutput), engine(std::unique_ptr<AudioOutput>(output)) {
        engine.attach(node);
        engine.attach(equalizer);
        engine.connect(node, equalizer, file->processingFormat());
        engine.connect(equalizer, engine.mainMixer(), file->processingFormat());
        engine.prepare();
        std::string error;
        engine.start(&error);
        node.scheduleSegment(file, 0, uint32_t(file->length()), {});
        node.play();
    }
    NullOutput* output;
    AudioEngine engine;
    PlayerNode node;
    EqualizerUnit equalizer{5};
};

double amplitudeAt(const std::vector<float>& mono, double frequency) {
    return analysis::toneAmplitude(mono, frequency, kRate);
}

// The largest second difference: a step or a kink in the waveform shows up here as a spike.
double largestSecondDifference(const std::vector<float>& samples) {
    double largest = 0;
    for (std::size_t i = 2; i < samples.size(); ++i)
        largest = std::max(largest, double(std::abs(samples[i] - 2 * samples[i - 1] + samples[i - 2])));
    return largest;
}

std::shared_ptr<const AudioFile> tone(double frequency, double seconds = 1.0) {
    fixtures::Tone spec;
    spec.frequency = frequency;
    spec.seconds = seconds;
    spec.sampleRate = kRate;
    spec.channels = 1;
    spec.amplitude = 0.2;
    spec.codecArgs = {"-c:a", "pcm_f32le"};
    return testing::openTone(QString("tone-%1-%2.wav").arg(frequency).arg(seconds), spec);
}

}  // namespace

class EqualizerTest : public QObject {
    Q_OBJECT

private slots:
    void responseFollowsTheFormula_data() {
        QTest::addColumn<double>("toneFrequency");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("bandwidth");
        QTest::newRow("+12 dB at the centre") << 910.0 << 12.0 << 1.0;
        QTest::newRow("+12 dB, an octave below") << 455.0 << 12.0 << 1.0;
        QTest::newRow("+12 dB, an octave above") << 1820.0 << 12.0 << 1.0;
        QTest::newRow("+12 dB, two octaves above") << 3640.0 << 12.0 << 1.0;
        QTest::newRow("-12 dB at the centre") << 910.0 << -12.0 << 1.0;
        QTest::newRow("-12 dB, half an octave off, narrow") << 1287.0 << -12.0 << 0.5;
        QTest::newRow("+6 dB far away") << 100.0 << 6.0 << 1.0;
    }

    void responseFollowsTheFormula() {
        QFETCH(double, toneFrequency);
        QFETCH(double, gain);
        QFETCH(double, bandwidth);
        const auto file = tone(toneFrequency);
        QVERIFY(file);

        Player flat(file);
        flat.equalizer.setBypass(true);
        const std::vector<float> dry = flat.output->advance(kRate);

        Player shaped(file);
        EqualizerBand& band = shaped.equalizer.bands()[2];
        band.setFrequency(910);
        band.setBandwidth(float(bandwidth));
        band.setGain(float(gain));
        shaped.engine.stop();
        shaped.engine.prepare();
        std::string error;
        QVERIFY(shaped.engine.start(&error));
        const std::vector<float> wet = shaped.output->advance(kRate);

        // The second half, well after the filter's start-up transient.
        const std::vector<float> dryHalf(dry.begin() + kRate / 2, dry.end());
        const std::vector<float> wetHalf(wet.begin() + kRate / 2, wet.end());
        const double measured =
            analysis::toDecibels(amplitudeAt(wetHalf, toneFrequency) / amplitudeAt(dryHalf, toneFrequency));
        const double expected = rbjPeakingGain(toneFrequency, 910, bandwidth, gain);
        QVERIFY2(std::abs(measured - expected) < 0.05,
                 qPrintable(QString("measured %1 dB, formula %2 dB").arg(measured).arg(expected)));
    }

    void aChangeIsHeardWithinOneBuffer() {
        const auto file = tone(910, 2.0);
        Player player(file);
        player.output->advance(4096);
        const double before = amplitudeAt(player.output->advance(4800), 910);
        player.equalizer.bands()[2].setFrequency(910);
        player.equalizer.bands()[2].setGain(12);
        player.output->advance(4096);
        const double after = amplitudeAt(player.output->advance(4800), 910);
        QCOMPARE_LT(std::abs(analysis::toDecibels(after / before) - 12.0), 0.2);
    }

    // A slider dragged across its range, or the unit switched on and off, must not step the waveform.
    void changesWhilePlayingDoNotClick_data() {
        QTest::addColumn<bool>("toggleUnit");
        QTest::newRow("gain dragged from -12 to +12 dB and back") << false;
        QTest::newRow("unit bypass switched") << true;
    }

    void changesWhilePlayingDoNotClick() {
        QFETCH(bool, toggleUnit);
        const auto file = tone(910, 3.0);
        Player player(file);
        EqualizerBand& band = player.equalizer.bands()[2];
        band.setFrequency(910);
        band.setGain(12);
        player.output->advance(kRate / 2);
        // The steady +12 dB tone sets the scale of a smooth waveform's second difference.
        const double steady = largestSecondDifference(player.output->advance(kRate / 4));

        std::vector<float> moving;
        for (int step = 0; step < 100; ++step) {
            if (toggleUnit)
                player.equalizer.setBypass(step % 10 < 5);
            else
                band.setGain(float(12 - 24 * std::abs(1 - step / 50.0) * 1.0));
            const std::vector<float>& rendered = player.output->advance(480);  // 10 ms, as a drag updates
            moving.insert(moving.end(), rendered.begin(), rendered.end());
        }
        QCOMPARE_LT(largestSecondDifference(moving), steady * 1.2);
    }
};

QTEST_GUILESS_MAIN(EqualizerTest)
#include "tst_equalizer.moc"
