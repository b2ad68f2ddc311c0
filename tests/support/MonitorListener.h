#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing {

// Runs `pactl` with `arguments` on the sandbox's server; its standard output.
QString pactl(const QStringList& arguments);

// Listens to the test sink's monitor (QUENLO_TEST_SINK, 48 kHz stereo float) from the moment the server
// shows the recording, and tells whether something loud enough arrives.
class MonitorListener {
public:
    MonitorListener();
    ~MonitorListener();
    MonitorListener(const MonitorListener&) = delete;
    MonitorListener& operator=(const MonitorListener&) = delete;

    bool isListening() const { return m_listening; }
    // Waits until a sample at `level` or above arrives after what the last call saw; false after
    // `timeoutMs` without one.
    bool hears(float level, int timeoutMs = 10000);
    // Waits until `seconds` more of the sink's output have been captured: time on the sink's clock.
    bool waitFor(double seconds);

private:
    bool seenSince(float level);

    QProcess m_parec;
    QByteArray m_pending;  // a partial sample carried to the next read
    qint64 m_captured = 0;  // bytes read so far
    bool m_listening = false;
};

}  // namespace testing
