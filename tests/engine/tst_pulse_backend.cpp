// The suite's backend (PulseAudio, or PipeWire's native stream in the PipeWire world) against a
// private server: what it does when the server dies, hangs or comes back, and that calls made without
// waiting take effect in the order they were made. Heard through the null sink's monitor and seen
// through the events the output reports.
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <numbers>

#include "support/SoundServer.h"

using namespace quenlo;

namespace {

constexpr double kRate = 48000;  // the null sink's own rate
constexpr float kAmplitude = 0.25f;
constexpr float kHeard = 0.1f;

// An endless 1 kHz tone, stereo, placed by the output's frame so that a rewrite stays in phase; silence
// until it plays, as a player's node.
class ToneSource final : public AudioRenderSource {
public:
    std::atomic<bool> playing{false};

    int64_t render(float* destination, int64_t frameCount, int64_t outputFrame, int64_t) noexcept override {
        if (!playing.load()) {
            std::fill_n(destination, 2 * frameCount, 0.0f);
            return 0;
        }
        fill(destination, outputFrame, frameCount);
        return frameCount;
    }
    bool rerender(float* destination, int64_t outputFrame, int64_t frameCount) noexcept override {
        fill(destination, outputFrame, frameCount);
        return true;
    }
    bool isAudioPending(int64_t) noexcept override { return false; }
    // An endless tone: no segment ever ends.
    std::optional<int64_t> completedUntil(int64_t) noexcept override { return std::nullopt; }
    void joinsSegmentEnd(int64_t) noexcept override {}

private:
    static void fill(float* destination, int64_t outputFrame, int64_t frameCount) {
        for (int64_t i = 0; i < frameCount; ++i) {
            const double phase = 2 * std::numbers::pi * 1000 * double(outputFrame + i) / kRate;
            destination[2 * i] = destination[2 * i + 1] = kAmplitude * float(std::sin(phase));
        }
    }
};

// Signals the server the backend talks to: PulseAudio's, or PipeWire's core.
bool signalServer(int signal) {
    const bool native = quenlo::soundserver::suiteBackend() == OutputBackend::PipeWire;
    QFile pidFile(qEnvironmentVariable("QUENLO_TEST_WORKDIR") + (native ? "/pipewire.pid" : "/pulse.pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) return false;
    const pid_t pid = pidFile.readAll().trimmed().toInt();
    return pid > 0 && ::kill(pid, signal) == 0;
}

// The output, with what it reports kept.
struct Backend {
    Backend() {
        output->setEventHandler([this](OutputEvent event, OutputLoss) {
            if (event == OutputEvent::Lost) losses.fetch_add(1);
        });
    }
    // The source plays, then the output resumes, as the engine does.
    void play() {
        tone.playing = true;
        output->resume();
    }
    bool start(std::string* error = nullptr) {
        std::string ignored;
        return output->start(AudioFormat{kRate, 2}, tone, error != nullptr ? error : &ignored);
    }
    // The source and the count outlive the output, as the engine's do: the output may still ask
    // the source about its audio, or report, while it shuts down.
    ToneSource tone;
    std::atomic<int> losses{0};
    std::unique_ptr<AudioOutput> output = quenlo::soundserver::makeSuiteOutput();
};

enum class Call { Resume, Pause, Flush, Refresh };

}  // namespace

class PulseBackendTest : public QObject {
    Q_OBJECT

private slots:
    // After the server died, every call is quietly ignored and the loss is reported once; once the
    // server is back, a start connects again and plays, and a second loss is reported too.
    void callsAfterTheServerDiedDoNothing() {
        Backend backend;
        quenlo::soundserver::MonitorRecording monitor;
        QVERIFY(monitor.isListening());
        QVERIFY(backend.start());
        backend.play();
        QVERIFY(monitor.hears(kHeard));

        QVERIFY(quenlo::soundserver::killServer());
        QTRY_COMPARE(backend.losses.load(), 1);
        backend.output->pause();
        backend.output->resume();
        backend.output->flush();
        backend.output->refresh();
        backend.output->setStreamTitle("After the loss");
        // Answered once all of the above were applied.
        backend.output->stop();
        QCOMPARE(backend.losses.load(), 1);
        std::string error;
        QVERIFY(!backend.start(&error));
        QVERIFY(!error.empty());

        QVERIFY(quenlo::soundserver::runServerHelper("start"));
        quenlo::soundserver::MonitorRecording back;
        QVERIFY(back.isListening());
        QVERIFY2(backend.start(&error), error.c_str());
        backend.play();
        QVERIFY(back.hears(kHeard));
        QVERIFY(quenlo::soundserver::killServer());
        QTRY_COMPARE(backend.losses.load(), 2);
        QVERIFY(quenlo::soundserver::runServerHelper("start"));
    }

    // A server that takes the connection but never answers fails the start within its deadline, with
    // words for the user; the next start, once it answers again, plays.
    void aServerThatDoesNotAnswerFailsTheStart() {
        Backend backend;
        QVERIFY(signalServer(SIGSTOP));
        std::string error;
        const bool started = backend.start(&error);
        QVERIFY(signalServer(SIGCONT));
        QVERIFY(!started);
        QCOMPARE(QString::fromStdString(error), QStringLiteral("The sound server did not answer."));

        quenlo::soundserver::MonitorRecording monitor;
        QVERIFY(monitor.isListening());
        QVERIFY2(backend.start(&error), error.c_str());
        backend.play();
        QVERIFY(monitor.hears(kHeard));
        QCOMPARE(backend.losses.load(), 0);
    }

    // A stream opened corked and left so for a while (a track restored at start-up) plays at once on
    // the first resume, as after a pause: what it buffered while corked is replaced, not heard first.
    // At rest this takes 20 to 40 ms; on a busy machine the rewrite margin grows up to 100 ms. Heard
    // behind its whole buffer, it takes over 300 ms.
    void firstResumeAfterOpeningIsHeardAtOnce() {
        Backend backend;
        quenlo::soundserver::MonitorRecording monitor;
        QVERIFY(monitor.isListening());
        QVERIFY(backend.start());
        QVERIFY(monitor.record(1.0));
        QElapsedTimer clock;
        clock.start();
        backend.play();
        QVERIFY(monitor.hears(kHeard));
        QVERIFY2(clock.elapsed() < 200, qPrintable(QString("first heard after %1 ms").arg(clock.elapsed())));
    }

    // Calls that do not wait are applied in the order they were made: the last one decides whether
    // the stream plays or ends corked. Each row starts in the other state (playing for a row that
    // ends corked, corked as opened for one that plays), so that what is seen at the end is the
    // calls' doing and not the state before them, which the server may still show.
    void callsTakeEffectInOrder_data() {
        QTest::addColumn<QList<Call>>("calls");
        QTest::addColumn<bool>("plays");
        QTest::newRow("resume, pause") << QList<Call>{Call::Resume, Call::Pause} << false;
        QTest::newRow("pause, resume") << QList<Call>{Call::Pause, Call::Resume} << true;
        QTest::newRow("resume, pause, resume, flush")
            << QList<Call>{Call::Resume, Call::Pause, Call::Resume, Call::Flush} << true;
        QTest::newRow("resume, refresh, pause")
            << QList<Call>{Call::Resume, Call::Refresh, Call::Pause} << false;
    }
    void callsTakeEffectInOrder() {
        QFETCH(QList<Call>, calls);
        QFETCH(bool, plays);
        Backend backend;
        quenlo::soundserver::MonitorRecording monitor;
        QVERIFY(monitor.isListening());
        QVERIFY(backend.start());
        if (!plays) {
            backend.play();
            QVERIFY(monitor.hears(kHeard));
            QTRY_COMPARE(quenlo::soundserver::corkedState(), QStringLiteral("no"));
        }
        for (const Call call : calls) {
            switch (call) {
                case Call::Resume:
                    backend.play();
                    break;
                case Call::Pause:
                    backend.output->pause();
                    break;
                case Call::Flush:
                    backend.output->flush();
                    break;
                case Call::Refresh:
                    backend.output->refresh();
                    break;
            }
        }
        if (plays) {
            QVERIFY(monitor.hears(kHeard));
            QTRY_COMPARE(quenlo::soundserver::corkedState(), QStringLiteral("no"));
        } else {
            QTRY_COMPARE(quenlo::soundserver::corkedState(), QStringLiteral("yes"));
            // Corked, the sink plays nothing of the stream any more.
            quenlo::soundserver::MonitorRecording after;
            QVERIFY(after.isListening());
            QVERIFY(!after.hears(kHeard, 300));
        }
    }
};

QTEST_GUILESS_MAIN(PulseBackendTest)
#include "tst_pulse_backend.moc"
