#include "support/SoundServer.h"

#include <QTest>
#include <algorithm>
#include <cmath>

namespace quenlo::soundserver {

QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start("pactl", arguments);
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString corkedState() {
    const QString inputs = pactl({"list", "sink-inputs"});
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
    return QProcess::execute(qEnvironmentVariable("QUENLO_TEST_PULSE_SERVER"), {command}) == 0;
}

MonitorRecording::MonitorRecording() {
    m_listening = m_capture.start(qEnvironmentVariable("QUENLO_TEST_SINK").toStdString(), nullptr);
}

bool MonitorRecording::record(double seconds) {
    std::size_t captured = m_capture.captured().size();
    const std::size_t wanted = captured + std::size_t(seconds * kSinkRate) * MonitorCapture::kChannels;
    // Each wait allows 10 s for the next block, as a stalled server is a failure, not a slow one.
    while (captured < wanted) {
        if (!m_capture.waitForMore(captured, MonitorCapture::Clock::now() + std::chrono::seconds(10)))
            return false;
        captured = m_capture.captured().size();
    }
    return true;
}

bool MonitorRecording::recordUntil(const std::function<bool(const std::vector<float>&)>& heard,
                                   int timeoutMs) {
    const auto deadline = MonitorCapture::Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (std::vector<float> captured = m_capture.captured(); !heard(captured);
         captured = m_capture.captured()) {
        if (!m_capture.waitForMore(captured.size(), deadline)) return false;
    }
    return true;
}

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
    m_capture.stop();
    return m_capture.interleaved();
}

}  // namespace quenlo::soundserver
