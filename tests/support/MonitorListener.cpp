/*
 * Listens to a sink's monitor by running parec as a child process and scanning the raw floats from
 * its pipe. One private method drains the pipe, counts the bytes and looks for a loud sample; both
 * waiting methods loop over it, so samples that one call has read are gone for the next.
 */
#include "support/MonitorListener.h"

#include <QDeadlineTimer>
#include <QTest>
#include <cmath>
#include <cstring>

namespace testing {

QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start("pactl", arguments);
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

MonitorListener::MonitorListener() {
    m_parec.start("parec", {"-d", qEnvironmentVariable("QUENLO_TEST_SINK") + ".monitor", "--format=float32le",
                            "--rate=48000", "--channels=2", "--raw", "--latency-msec=20"});
    // A started parec may not be recording yet, and sound played before then would be missed. Any
    // recording on the server satisfies this check, so it needs a server without other recorders.
    m_listening = m_parec.waitForStarted() &&
                  QTest::qWaitFor([] { return !pactl({"list", "short", "source-outputs"}).trimmed().isEmpty(); });
}

MonitorListener::~MonitorListener() {
    m_parec.terminate();
    m_parec.waitForFinished();
}

bool MonitorListener::seenSince(float level) {
    const QByteArray read = m_parec.readAllStandardOutput();
    m_captured += read.size();
    m_pending += read;
    // Rounded down to whole samples: of 10 pending bytes 8 are scanned and 2 wait for the next
    // read.
    const qsizetype whole = m_pending.size() / qsizetype(sizeof(float)) * qsizetype(sizeof(float));
    bool seen = false;
    for (qsizetype at = 0; at < whole && !seen; at += qsizetype(sizeof(float))) {
        float sample = 0;
        std::memcpy(&sample, m_pending.constData() + at, sizeof sample);
        seen = std::abs(sample) >= level;
    }
    m_pending.remove(0, whole);
    return seen;
}

bool MonitorListener::hears(float level, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (seenSince(level)) return true;
        m_parec.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    // A last look at what arrived while the deadline ran out.
    return seenSince(level);
}

bool MonitorListener::waitFor(double seconds) {
    // Takes in what is already in the pipe, so that it doesn't count towards the wait; the result
    // is of no interest.
    seenSince(1);
    // Half a second is 24000 frames of 2 floats, or 192000 bytes.
    const qint64 wanted = m_captured + qint64(seconds * 48000) * 2 * qint64(sizeof(float));
    while (m_captured < wanted) {
        if (!m_parec.waitForReadyRead(10000)) return false;
        seenSince(1);
    }
    return true;
}

}  // namespace testing
