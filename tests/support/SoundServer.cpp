/*
 * Runs the sound server's command-line tools as child processes and turns their output into
 * answers for a test. The text from pactl() feeds corkedState() and the wait in MonitorRecording's
 * constructor; after that, parec's raw float bytes pass through takeCaptured() into m_samples. The
 * waiting methods and finish() all work on that one growing buffer, so a captured sample stays in
 * it. A test should see isListening() return true before it plays anything, or the start of the
 * sound may be missing.
 */
#include "support/SoundServer.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace quenlo::soundserver {

namespace {

// The pattern spans two lines of the listing: parec's input port, then the arrow line naming the
// sink's monitor port. The sink name is escaped because a dot in it would otherwise match any
// character.
bool recordsFromMonitor(const QString& sink) {
    QProcess links;
    links.start("pw-link", {"--links"});
    links.waitForFinished();
    // Any channel of the sink: FL, or MONO on a mono sink.
    static const QString port = QStringLiteral("parec:input_\\w+\\s*\\|<-\\s*%1:monitor_\\w+");
    return QString::fromUtf8(links.readAllStandardOutput())
        .contains(QRegularExpression(port.arg(QRegularExpression::escape(sink))));
}

}  // namespace

QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start("pactl", arguments);
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString corkedState() {
    const QString inputs = pactl({"list", "sink-inputs"});
    // The first "Corked: " in the listing decides, so the answer is only clear while one stream
    // plays. The 8 skips the label's own length.
    const qsizetype at = inputs.indexOf("Corked: ");
    return at < 0 ? QString() : inputs.mid(at + 8, inputs.indexOf('\n', at) - at - 8).trimmed();
}

bool removeSink() {
    return runServerHelper("remove-sink");
}

bool restoreSink() {
    return runServerHelper("restore-sink");
}

bool runServerHelper(const char* command) {
    // QProcess::execute() returns a negative number when the helper can't start or crashes, so
    // both count as failure.
    return QProcess::execute(qEnvironmentVariable("QUENLO_TEST_PULSE_SERVER"), {command}) == 0;
}

bool killServer() {
    return runServerHelper(suiteBackend() == OutputBackend::PipeWire ? "kill-core" : "kill");
}

OutputBackend suiteBackend() {
    return qEnvironmentVariable("QUENLO_TEST_OUTPUT") == "pipewire" ? OutputBackend::PipeWire
                                                                    : OutputBackend::PulseAudio;
}

std::unique_ptr<AudioOutput> makeSuiteOutput() {
    return makeAudioOutput(suiteBackend());
}

MonitorRecording::MonitorRecording(const QString& sink, const QString& channelMap)
    : m_channels(int(channelMap.count(',')) + 1) {
    m_parec.start("parec",
                  {"-d", sink + ".monitor", "--format=float32le", "--rate=" + QString::number(kSinkRate),
                   "--channels=" + QString::number(m_channels), "--channel-map=" + channelMap, "--raw",
                   "--latency-msec=20"});
    m_parec.waitForStarted();
    // PipeWire shows the recording stream before it links it to the monitor, and what plays in
    // between is never captured.
    const bool onPipeWire = pactl({"info"}).contains("PipeWire");
    // If the condition isn't met before qWaitFor's default timeout, m_listening stays false and
    // the constructor still returns.
    m_listening = QTest::qWaitFor([&] {
        return onPipeWire ? recordsFromMonitor(sink)
                          : !pactl({"list", "short", "source-outputs"}).trimmed().isEmpty();
    });
}

MonitorRecording::~MonitorRecording() {
    m_parec.terminate();
    m_parec.waitForFinished();
}

void MonitorRecording::takeCaptured() {
    m_partial += m_parec.readAllStandardOutput();
    // Only whole floats are moved: of 10 bytes, 8 become two samples and 2 stay in m_partial for
    // the next read.
    const qsizetype whole = m_partial.size() / qsizetype(sizeof(float));
    if (whole == 0) return;
    const std::size_t before = m_samples.size();
    m_samples.resize(before + std::size_t(whole));
    std::memcpy(m_samples.data() + before, m_partial.constData(), std::size_t(whole) * sizeof(float));
    m_partial.remove(0, whole * qsizetype(sizeof(float)));
}

bool MonitorRecording::record(double seconds) {
    // What parec sent while the test waited was captured before now.
    takeCaptured();
    // The truncation to whole frames comes before the multiplication by channels, so the amount
    // asked for never ends inside a frame.
    const std::size_t wanted = m_samples.size() + std::size_t(seconds * kSinkRate) * std::size_t(m_channels);
    while (m_samples.size() < wanted) {
        // The 10 seconds limit the gap between two reads, not the whole recording.
        if (!m_parec.waitForReadyRead(10000)) return false;
        takeCaptured();
    }
    return true;
}

bool MonitorRecording::recordUntil(const std::function<bool(const std::vector<float>&)>& heard,
                                   int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (takeCaptured(); !heard(m_samples); takeCaptured()) {
        if (deadline.hasExpired() || !m_parec.waitForReadyRead(int(deadline.remainingTime()))) return false;
    }
    return true;
}

// Looks at absolute values, so a negative peak counts too. m_heardUpTo moves on after each look,
// even a successful one, so a loud sample can't satisfy two calls.
bool MonitorRecording::hears(float level, int timeoutMs) {
    return recordUntil(
        [&](const std::vector<float>& captured) {
            const auto loud =
                std::find_if(captured.begin() + std::ptrdiff_t(std::min(m_heardUpTo, captured.size())),
                             captured.end(), [level](float sample) { return std::abs(sample) >= level; });
            m_heardUpTo = captured.size();
            return loud != captured.end();
        },
        timeoutMs);
}

std::vector<float> MonitorRecording::finish() {
    // parec is stopped before the last read, so that what it wrote until its end is included.
    m_parec.terminate();
    m_parec.waitForFinished();
    takeCaptured();
    return m_samples;
}

}  // namespace quenlo::soundserver
