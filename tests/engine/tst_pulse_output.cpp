// End to end through a private PulseAudio server with a null sink: what is played arrives on the
// sink's monitor at the right level and frequency, and the completion comes after it has arrived.
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <span>

#include "support/EngineTestSupport.h"
#include "engine/AudioEngine.h"
#include "engine/EqualizerUnit.h"
#include "engine/PlayerNode.h"
#include "engine/output/PulseOutput.h"
#include "support/AudioAnalysis.h"

using namespace quenlo;

namespace {

constexpr int kRate = 48000;  // the null sink's own rate, so the server does not resample
constexpr double kToneSeconds = 1.5;
constexpr double kToneAmplitude = 0.25;

// Records the null sink's monitor as interleaved stereo float.
class MonitorRecording {
public:
    MonitorRecording() {
        m_parec.start("parec",
                      {"-d", qEnvironmentVariable("QUENLO_TEST_SINK") + ".monitor", "--format=float32le",
                       "--rate=48000", "--channels=2", "--raw", "--latency-msec=20"});
        m_parec.waitForStarted();
    }
    // Waits until `seconds` more of the monitor have been captured. The null sink runs while idle
    // too, so the first bytes also say that recording has begun.
    bool record(double seconds) {
        // What parec has sent while the test waited was captured before now.
        m_bytes += m_parec.readAllStandardOutput();
        const auto wanted = m_bytes.size() + qsizetype(seconds * kRate) * 2 * qsizetype(sizeof(float));
        while (m_bytes.size() < wanted) {
            if (!m_parec.waitForReadyRead(10000)) return false;
            m_bytes += m_parec.readAllStandardOutput();
        }
        return true;
    }
    std::vector<float> finish() {
        m_parec.terminate();
        m_parec.waitForFinished();
        m_bytes += m_parec.readAllStandardOutput();
        std::vector<float> samples(std::size_t(m_bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), m_bytes.constData(), samples.size() * sizeof(float));
        return samples;
    }

private:
    QProcess m_parec;
    QByteArray m_bytes;
};

struct Played {
    std::vector<float> left;  // the monitor's left channel
    double completionSeconds = -1;
    bool started = false;
};

// Plays the whole tone with band 2 of the equalizer at `gain` dB around 1 kHz.
Played play(const std::shared_ptr<const AudioFile>& file, float gain) {
    Played played;
    AudioEngine engine{std::make_unique<PulseOutput>()};
    PlayerNode node;
    EqualizerUnit equalizer(5);
    equalizer.bands()[2].setFrequency(1000);
    equalizer.bands()[2].setGain(gain);
    engine.attach(node);
    engine.attach(equalizer);
    engine.connect(node, equalizer, file->processingFormat());
    engine.connect(equalizer, engine.mainMixer(), file->processingFormat());
    engine.prepare();
    MonitorRecording recording;
    if (!recording.record(0.01)) return played;
    std::string error;
    played.started = engine.start(&error);
    if (!played.started) return played;
    std::atomic<bool> completed{false};
    QElapsedTimer clock;
    node.scheduleSegment(file, 0, uint32_t(file->length()), [&] {
        played.completionSeconds = clock.nsecsElapsed() / 1e9;
        completed = true;
    });
    clock.start();
    node.play();
    if (!QTest::qWaitFor([&] { return completed.load(); }, 10000)) played.completionSeconds = -1;
    recording.record(0.3);  // the tail, through the monitor's own latency
    played.left = analysis::channel(recording.finish(), 2, 0);
    engine.stop();
    return played;
}

// The captured tone, measured in 10 ms windows (ten periods each). Level and frequency are the
// medians, and the length counts the sounding windows, so that a dropout on a busy machine (a few
// silent windows) moves none of them; `silentSeconds` is the time dropouts added.
struct Measured {
    double amplitude = 0;
    double frequency = 0;
    double seconds = 0;
    double silentSeconds = 0;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

Measured measure(const std::vector<float>& left) {
    const std::size_t begin = analysis::firstAbove(left, 0.01f);
    if (begin >= left.size()) return {};
    std::size_t end = left.size();
    while (end > begin && std::abs(left[end - 1]) < 0.01f) --end;
    constexpr std::size_t kWindow = kRate / 100;
    std::vector<double> amplitudes;
    std::vector<double> frequencies;
    for (std::size_t at = begin; at + kWindow <= end; at += kWindow) {
        const std::span<const float> window(left.data() + at, kWindow);
        amplitudes.push_back(analysis::toneAmplitude(window, 1000, kRate));
        frequencies.push_back(analysis::zeroCrossingFrequency(window, kRate));
    }
    Measured measured{median(amplitudes), median(frequencies)};
    const auto sounding = std::count_if(amplitudes.begin(), amplitudes.end(),
                                        [&](double amplitude) { return amplitude > measured.amplitude / 2; });
    measured.seconds = double(sounding) * kWindow / kRate;
    measured.silentSeconds = double(end - begin) / kRate - measured.seconds;
    return measured;
}

}  // namespace

class PulseOutputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        fixtures::Tone tone;
        tone.frequency = 1000;
        tone.seconds = kToneSeconds;
        tone.sampleRate = kRate;
        tone.amplitude = kToneAmplitude;
        tone.codecArgs = {"-c:a", "pcm_f32le"};
        m_file = testing::openTone("tone.wav", tone);
        QVERIFY(m_file);
        // The level in the file itself (ffmpeg spreads the mono tone over two channels at -3 dB).
        const std::vector<float> left = analysis::channel(testing::decodeAll(*m_file), 2, 0);
        m_fileAmplitude = analysis::toneAmplitude(left, 1000, kRate);
    }

    void toneArrivesAtItsLevelAndFrequency() {
        const Played played = play(m_file, 0);
        QVERIFY(played.started);
        const Measured tone = measure(played.left);
        QCOMPARE_LT(std::abs(analysis::toDecibels(tone.amplitude / m_fileAmplitude)), 0.5);
        QCOMPARE_LT(std::abs(tone.frequency - 1000), 2.0);
        QCOMPARE_LT(std::abs(tone.seconds - kToneSeconds), 0.05);
        // The completion means "heard": not before the whole tone has had time to play, but for the
        // output's lead, which lets a next track join it.
        QCOMPARE_GE(played.completionSeconds, kToneSeconds - PulseOutput().completionLeadSeconds());
        QCOMPARE_LT(played.completionSeconds, kToneSeconds + tone.silentSeconds + 0.5);
    }

    void bandBoostArrivesLouder() {
        const Measured flat = measure(play(m_file, 0).left);
        const Measured boosted = measure(play(m_file, 6).left);
        QVERIFY(flat.amplitude > 0);
        const double difference = analysis::toDecibels(boosted.amplitude / flat.amplitude);
        QVERIFY2(std::abs(difference - 6) <= 0.5, qPrintable(QString::number(difference) + " dB"));
    }

    // A busy machine starves any stream now and then; an output that keeps the device fed plays at
    // least one of three seconds through without running dry.
    void playsWithoutUnderruns() {
        QStringList underruns;
        while (underruns.size() < 3 && (underruns.isEmpty() || underruns.last() != "0")) {
            AudioEngine engine{std::make_unique<PulseOutput>()};
            PlayerNode node;
            EqualizerUnit equalizer(5);
            engine.connect(node, equalizer, m_file->processingFormat());
            engine.connect(equalizer, engine.mainMixer(), m_file->processingFormat());
            std::string error;
            QVERIFY2(engine.start(&error), error.c_str());
            node.scheduleSegment(m_file, 0, uint32_t(m_file->length()), {});
            node.play();
            QVERIFY(QTest::qWaitFor([&] { return engine.output().framesHeard() >= kRate; }, 10000));
            underruns.append(QString::number(engine.output().underrunCount()));
        }
        QVERIFY2(underruns.last() == "0", qPrintable("underruns in each second: " + underruns.join(", ")));
    }

private:
    std::shared_ptr<const AudioFile> m_file;
    double m_fileAmplitude = 0;
};

QTEST_GUILESS_MAIN(PulseOutputTest)
#include "tst_pulse_output.moc"
