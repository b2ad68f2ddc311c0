#pragma once

// The private sound server a PULSE suite runs beside (tests/scripts/run-test.sh): its null sink, the
// sink's monitor recorded as heard, and ways to take the sink or the whole server away.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "engine/output/OutputChoice.h"
#include "support/MonitorCapture.h"

namespace quenlo::soundserver {

inline constexpr int kSinkRate = MonitorCapture::kSampleRate;  // the null sink's own rate

// pactl's standard output.
QString pactl(const QStringList& arguments);

// "yes" or "no" for the one playback stream; empty while the server shows none.
QString corkedState();

// Takes the test sink away, as unplugging the only device does; the connection stays.
bool removeSink();
// Loads the test sink again, as the default.
bool restoreSink();

// Kills ("kill", as a crash) or starts ("start") the server through the sandbox's helper.
bool runServerHelper(const char* command);
// Kills, as a crash, the server the suite's output talks to: PulseAudio's (pipewire-pulse in a
// PipeWire world), or for PipeWire's native stream the whole PipeWire world. "start" brings it back.
bool killServer();

// The backend the suite's run plays through (QUENLO_TEST_OUTPUT=pipewire: PipeWire's native stream;
// PulseAudio otherwise), and an output on it.
OutputBackend suiteBackend();
std::unique_ptr<AudioOutput> makeSuiteOutput();

// Records the null sink's monitor as interleaved float at the sink's rate, in the channels of a
// channel map (stereo by default), from the moment the server feeds it the monitor. parec records
// it, in a process of its own: a second libpulse connection in the suite's process (MonitorCapture's,
// which the benchmarks use to date what they measure) makes ThreadSanitizer report libpulse's own
// recycling of blocks between loop threads.
class MonitorRecording {
public:
    // Records `sink`'s monitor (the test sink by default) in `channelMap`'s channels, as pactl names
    // them: the sink's own map records them as they are.
    explicit MonitorRecording(const QString& sink = qEnvironmentVariable("QUENLO_TEST_SINK"),
                              const QString& channelMap = QStringLiteral("front-left,front-right"));
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;
    bool isListening() const { return m_listening; }
    // Waits until `seconds` more of the monitor have been captured.
    bool record(double seconds);
    // Records until `heard` holds for what has been captured so far (interleaved), for at most
    // `timeoutMs`: a wait for the effect itself, since the capture may lag on a busy machine.
    bool recordUntil(const std::function<bool(const std::vector<float>&)>& heard, int timeoutMs = 10000);
    // Waits until a sample at `level` or above arrives after what the last call saw; false after
    // `timeoutMs` without one.
    bool hears(float level, int timeoutMs = 10000);
    std::vector<float> finish();

private:
    // Moves what parec sent so far into m_samples (a sample split across reads waits in m_partial).
    void takeCaptured();

    QProcess m_parec;
    QByteArray m_partial;
    std::vector<float> m_samples;
    std::size_t m_heardUpTo = 0;  // samples a previous `hears` has looked at
    int m_channels;
    bool m_listening = false;
};

}  // namespace quenlo::soundserver
