// End to end through a private PulseAudio server with a null sink, the engine without the model:
// what is played arrives on the sink's monitor at the right level and frequency, without dropouts or
// clicks (with the equalizer boosted or cut too), tracks of two formats follow each other closely, and
// every loss of the output is reported.
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>

#include "engine/AudioEngine.h"
#include "engine/EqualizerUnit.h"
#include "engine/PlaybackGraph.h"
#include "engine/PlayerNode.h"
#include "support/AudioAnalysis.h"
#include "support/EngineTestSupport.h"
#include "support/SoundServer.h"

using namespace quenlo;
using soundserver::MonitorRecording;

namespace {

constexpr int kRate = soundserver::kSinkRate;  // so that the server does not resample
constexpr double kToneSeconds = 1.5;
constexpr double kToneAmplitude = 0.25;
constexpr double kShortToneSeconds = 0.5;

// The engine on the server's output (the suite's backend), as the player wires it; the output's
// losses are counted.
struct PulseGraph : PlaybackGraph {
    explicit PulseGraph(const AudioFormat& format) : PlaybackGraph(soundserver::makeSuiteOutput()) {
        engine.setOutputEventHandler([this](OutputEvent event, OutputLoss loss) {
            if (event != OutputEvent::Lost) return;
            lossCause = loss;  // read once `losses` has counted it
            ++losses;
        });
        connect(format);
        engine.prepare();
    }
    bool start() {
        std::string error;
        const bool started = engine.start(&error);
        if (!started) qWarning("the engine did not start: %s", error.c_str());
        return started;
    }
    // Schedules the whole file and plays it.
    void playWhole(const std::shared_ptr<const AudioFile>& file,
                   PlayerNode::CompletionHandler completion = {}) {
        node.scheduleSegment(file, 0, uint32_t(file->length()), std::move(completion));
        node.play();
    }

    std::atomic<int> losses{0};
    OutputLoss lossCause = OutputLoss::None;
};

struct Played {
    std::vector<float> left;  // the monitor's left channel
    double completionSeconds = -1;
    bool started = false;
    int64_t underflows = -1;  // as the server reported them to the stream
};

// Plays the whole tone with band 2 of the equalizer at `gain` dB around 1 kHz.
Played play(const std::shared_ptr<const AudioFile>& file, float gain) {
    Played played;
    PulseGraph graph(file->processingFormat());
    graph.equalizer.bands()[2].setFrequency(1000);
    graph.equalizer.bands()[2].setGain(gain);
    MonitorRecording recording;
    if (!recording.isListening()) return played;
    played.started = graph.start();
    if (!played.started) return played;
    std::atomic<bool> completed{false};
    QElapsedTimer clock;
    clock.start();
    graph.playWhole(file, [&] {
        played.completionSeconds = clock.nsecsElapsed() / 1e9;
        completed = true;
    });
    if (!QTest::qWaitFor([&] { return completed.load(); }, 10000)) played.completionSeconds = -1;
    recording.record(0.3);  // the tail, through the monitor's own latency
    played.underflows = graph.engine.output().underrunCount();
    played.left = analysis::channel(recording.finish(), 2, 0);
    graph.engine.stop();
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

private:
    std::shared_ptr<const AudioFile> m_file;
    std::shared_ptr<const AudioFile> m_short;       // half a second at the sink's rate
    std::shared_ptr<const AudioFile> m_shortOther;  // the same at 44.1 kHz: another stream
    double m_fileAmplitude = 0;

    static fixtures::Tone tone(double seconds, int rate) {
        fixtures::Tone tone;
        tone.frequency = 1000;
        tone.seconds = seconds;
        tone.sampleRate = rate;
        tone.amplitude = kToneAmplitude;
        tone.codecArgs = {"-c:a", "pcm_f32le"};
        return tone;
    }

private slots:
    void initTestCase() {
        m_file = testing::openTone("tone.wav", tone(kToneSeconds, kRate));
        m_short = testing::openTone("short.wav", tone(kShortToneSeconds, kRate));
        m_shortOther = testing::openTone("short-44100.wav", tone(kShortToneSeconds, 44100));
        QVERIFY(m_file && m_short && m_shortOther);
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
        QCOMPARE_GE(played.completionSeconds,
                    kToneSeconds - soundserver::makeSuiteOutput()->completionLeadSeconds());
        QCOMPARE_LT(played.completionSeconds, kToneSeconds + tone.silentSeconds + 0.5);
    }

    void bandBoostArrivesLouder() {
        const Measured flat = measure(play(m_file, 0).left);
        const Measured boosted = measure(play(m_file, 6).left);
        QVERIFY(flat.amplitude > 0);
        const double difference = analysis::toDecibels(boosted.amplitude / flat.amplitude);
        QVERIFY2(std::abs(difference - 6) <= 0.5, qPrintable(QString::number(difference) + " dB"));
    }

    // What is heard, not what the output counts: between the tone's start and its end no 5 ms of the
    // monitor falls below half the tone's level, and the server reported no underflow to the stream.
    // A busy machine starves any stream now and then, so one of three plays must be clean.
    void playsWithoutDropouts() {
        QStringList plays;
        while (plays.size() < 3 && (plays.isEmpty() || plays.last() != "clean")) {
            const Played played = play(m_file, 0);
            QVERIFY(played.started);
            const int quietWindows =
                analysis::longestQuietRun(played.left, kRate / 200, float(m_fileAmplitude / 2));
            QVERIFY2(quietWindows >= 0, "the tone was not heard");
            plays.append(quietWindows == 0 && played.underflows == 0
                             ? QStringLiteral("clean")
                             : QStringLiteral("%1 ms dropout, %2 underflows")
                                   .arg(quietWindows * 5)
                                   .arg(played.underflows));
        }
        QVERIFY2(plays.last() == "clean", qPrintable("each play: " + plays.join(", ")));
    }

    // No click at a start, a pause, a resume, a seek or a stop while playing, whatever the equalizer
    // does to the tone: no step between neighbouring samples much larger than the tone makes by itself
    // at its level there.
    void noClickAtPauseResumeSeekOrStop_data() {
        QTest::addColumn<QList<float>>("gains");  // dB of bands 2, 3, ... all at the tone's frequency
        QTest::newRow("flat") << QList<float>{0};
        QTest::newRow("one band +12 dB") << QList<float>{12};
        QTest::newRow("two bands -12 dB") << QList<float>{-12, -12};
    }
    void noClickAtPauseResumeSeekOrStop() {
        QFETCH(QList<float>, gains);
        PulseGraph graph(m_file->processingFormat());
        for (qsizetype i = 0; i < gains.size(); ++i) {
            graph.equalizer.bands()[std::size_t(2 + i)].setFrequency(1000);
            graph.equalizer.bands()[std::size_t(2 + i)].setGain(gains[i]);
        }
        MonitorRecording recording;
        QVERIFY(recording.isListening());
        QVERIFY(graph.start());
        graph.playWhole(m_file);
        QVERIFY(recording.record(0.4));
        graph.node.pause();
        QTRY_COMPARE(soundserver::corkedState(), QStringLiteral("yes"));
        graph.node.play();
        QVERIFY(recording.record(0.3));
        graph.node.stop();
        graph.node.scheduleSegment(m_file, int64_t(0.2 * kRate),
                                   uint32_t(m_file->length() - int64_t(0.2 * kRate)), {});
        graph.node.play();
        QVERIFY(recording.record(0.3));
        graph.engine.stop();
        QVERIFY(recording.record(0.1));
        const std::vector<float> captured = recording.finish();
        fixtures::keepCapture(QStringLiteral("click-%1.f32").arg(QTest::currentDataTag()), captured);
        const std::vector<float> left = analysis::channel(captured, 2, 0);

        // Heard at the level the bands give it, at least for a while.
        float gain = 1;
        for (const float decibels : gains) gain *= std::pow(10.0f, decibels / 20);
        QVERIFY2(analysis::firstAbove(left, float(m_fileAmplitude * gain * 0.9)) < left.size(),
                 "the tone was not heard");
        const double click = analysis::clickRatio(left, 1000, kRate);
        QVERIFY2(click <= 1.5, qPrintable(QStringLiteral("a step %1 x the tone's at its level").arg(click)));
    }

    // A band's gain changed while the tone plays is rendered again into the unheard buffer and
    // crossfaded in: heard at the new level, with no step larger than the tone makes at its level.
    void noClickAtABandChange_data() {
        QTest::addColumn<QList<float>>("gains");  // band 2 at the tone's frequency: first, then each change
        QTest::newRow("0 to +12 dB and back") << QList<float>{0, 12, 0};
        QTest::newRow("-12 to +12 dB and back") << QList<float>{-12, 12, -12};
    }
    void noClickAtABandChange() {
        QFETCH(QList<float>, gains);
        PulseGraph graph(m_file->processingFormat());
        EqualizerBand& band = graph.equalizer.bands()[2];
        band.setFrequency(1000);
        band.setGain(gains.first());
        MonitorRecording recording;
        QVERIFY(recording.isListening());
        QVERIFY(graph.start());
        graph.playWhole(m_file);
        QVERIFY(recording.record(0.4));
        for (qsizetype i = 1; i < gains.size(); ++i) {
            band.setGain(gains[i]);
            QVERIFY(recording.record(0.3));
        }
        graph.engine.stop();
        const std::vector<float> captured = recording.finish();
        fixtures::keepCapture(QStringLiteral("band-change-%1.f32").arg(QTest::currentDataTag()), captured);
        const std::vector<float> left = analysis::channel(captured, 2, 0);

        const float loudest = *std::max_element(gains.begin(), gains.end());
        QVERIFY2(analysis::firstAbove(left, float(m_fileAmplitude * std::pow(10.0f, loudest / 20) * 0.9)) <
                     left.size(),
                 "the change was not heard");
        const double click = analysis::clickRatio(left, 1000, kRate);
        QVERIFY2(click <= 1.5, qPrintable(QStringLiteral("a step %1 x the tone's at its level").arg(click)));
    }

    // Tracks of two formats following each other, as the player joins them: when the first has been
    // played, the graph is rewired for the second and started again. The old stream fades out before
    // the new one sounds, and the silence between them is short.
    void formatChangeLeavesAShortGap() {
        PulseGraph graph(m_short->processingFormat());
        MonitorRecording recording;
        QVERIFY(recording.isListening());
        QVERIFY(graph.start());
        std::atomic<bool> firstPlayed{false};
        graph.playWhole(m_short, [&] { firstPlayed = true; });
        QVERIFY(QTest::qWaitFor([&] { return firstPlayed.load(); }, 5000));
        graph.node.stop();
        graph.engine.stop();
        graph.connect(m_shortOther->processingFormat());
        graph.engine.prepare();
        QVERIFY(graph.start());
        std::atomic<bool> secondPlayed{false};
        graph.playWhole(m_shortOther, [&] { secondPlayed = true; });
        QVERIFY(QTest::qWaitFor([&] { return secondPlayed.load(); }, 5000));
        QVERIFY(recording.record(0.3));
        graph.engine.stop();
        const std::vector<float> left = analysis::channel(recording.finish(), 2, 0);

        const float level = float(m_fileAmplitude * 0.1);
        const std::vector<bool> loud = analysis::loudWindows(left, kRate / 1000, level);
        QCOMPARE_GE(std::count(loud.begin(), loud.end(), true), qsizetype(2 * kShortToneSeconds * 1000) - 10);
        const int gapMs = analysis::longestQuietRun(left, kRate / 1000, level);
        qInfo("%d ms of silence between the two formats", gapMs);
        // 13 to 40 ms at rest; on a busy machine the rewrite margin grows with the writer's lateness
        // (up to 100 ms) so that nothing clicks. A stream opened without replacing its first silence
        // leaves about 300 ms.
        QVERIFY2(gapMs >= 0 && gapMs < 120, qPrintable(QString("%1 ms of silence").arg(gapMs)));
    }

    // The stream is not pinned to a device: when the desktop's default device changes, the music
    // goes on there, and nothing is reported lost.
    void followsTheDefaultDevice() {
        const QString other = QStringLiteral("other_sink");
        const QString module =
            soundserver::pactl({"load-module", "module-null-sink", "sink_name=" + other}).trimmed();
        QVERIFY(!module.isEmpty());
        PulseGraph graph(m_file->processingFormat());
        QVERIFY(graph.start());
        graph.playWhole(m_file);
        QVERIFY(QTest::qWaitFor([&] { return graph.engine.output().framesHeard() >= kRate / 10; }, 5000));

        MonitorRecording recording(other);
        QVERIFY(recording.isListening());
        soundserver::pactl({"set-default-sink", other});
        const bool heard = recording.hears(float(m_fileAmplitude / 2), 5000);
        recording.finish();
        graph.node.stop();
        graph.engine.stop();
        soundserver::pactl({"set-default-sink", qEnvironmentVariable("QUENLO_TEST_SINK")});
        soundserver::pactl({"unload-module", module});
        QVERIFY2(heard, "the tone was not heard on the new default device");
        QCOMPARE(graph.losses.load(), 0);
    }

    // The stream lost while the connection stays, then the server lost: each is reported, whatever
    // went before it. A desktop's server moves the stream onto a stand-in sink when the last device
    // goes, which plays to nobody: that is a loss too, and when the device comes back the stream that
    // the server moves back to it stays silent until the player plays again. PipeWire without its
    // PulseAudio service puts no stand-in in place: its stream would wait, silent, with no word.
    void reportsEveryLoss_data() {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("pipeWireAlone");  // the native stream, with pipewire-pulse away
        QTest::newRow("a server with its one sink") << false << false;
        QTest::newRow("a desktop's server, with a stand-in sink") << true << false;
        QTest::newRow("PipeWire without its PulseAudio service") << false << true;
    }

    void reportsEveryLoss() {
        QFETCH(bool, desktop);
        QFETCH(bool, pipeWireAlone);
        if (pipeWireAlone && soundserver::suiteBackend() != OutputBackend::PipeWire)
            QSKIP("PipeWire's native stream");
        if (desktop || pipeWireAlone) QVERIFY(soundserver::runServerHelper("kill"));
        if (desktop) QVERIFY(soundserver::runServerHelper("start-desktop"));
        PulseGraph graph(m_file->processingFormat());
        const auto reportsLoss = [&](int count) {
            return QTest::qWaitFor([&] { return graph.losses.load() >= count; }, 3000) &&
                   graph.lossCause != OutputLoss::None;
        };
        QVERIFY(graph.start());
        graph.playWhole(m_file);
        QVERIFY(QTest::qWaitFor([&] { return graph.engine.output().framesHeard() >= kRate / 4; }, 5000));

        QVERIFY(soundserver::removeSink());
        QVERIFY2(reportsLoss(1), "the stream's loss was not reported");
        // As the player does: stop, and play again from where it was once the sink is back.
        graph.node.stop();
        graph.engine.stop();
        QVERIFY(soundserver::restoreSink());
        if (desktop) {
            // The stand-in sink goes as the device comes, and its streams move to the device.
            QTRY_VERIFY(!soundserver::pactl({"list", "short", "sinks"}).contains("auto_null"));
            soundserver::MonitorRecording recording;
            QVERIFY(recording.isListening());
            QVERIFY(recording.record(0.3));
            const std::vector<float> heard = recording.finish();
            QVERIFY2(analysis::firstAbove(heard, 0.001f) == heard.size(), "the lost stream played on");
        }
        graph.lossCause = OutputLoss::None;
        QVERIFY(graph.start());
        graph.playWhole(m_file);
        QVERIFY(QTest::qWaitFor([&] { return graph.engine.output().framesHeard() >= kRate / 4; }, 5000));

        QVERIFY(soundserver::killServer());
        QVERIFY2(reportsLoss(2), "the server's loss was not reported");
        QCOMPARE(graph.losses.load(), 2);
        graph.node.stop();
        graph.engine.stop();
        QVERIFY(soundserver::runServerHelper("start"));
    }
};

QTEST_GUILESS_MAIN(PulseOutputTest)
#include "tst_pulse_output.moc"
