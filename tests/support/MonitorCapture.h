#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quenlo::soundserver {

// Records what a sink plays, from its monitor, as interleaved stereo float at 48 kHz, on a thread of
// its own, and knows when each captured frame passed the monitor. The suites wait on what it has
// captured so far; the benchmarks date effects on it. A sink's monitor sees a frame when the sink
// mixes it, that is before the sink's own (device) latency: times measured here are what a listener
// waits beyond that latency.
class MonitorCapture {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    ~MonitorCapture();

    // Starts recording `sinkName`'s monitor through the server in PULSE_SERVER; returns once the
    // server records, so that everything the sink plays from then on is captured.
    bool start(const std::string& sinkName, std::string* error);
    // Stops recording; `samples`, `frameAt` and `millisecondsAfter` are read after this.
    void stop();

    // While recording: a copy of the interleaved samples captured so far.
    std::vector<float> captured() const;
    // While recording: waits until more than `sampleCount` samples have been captured, or until
    // `deadline`; false when none came by then.
    bool waitForMore(std::size_t sampleCount, Clock::time_point deadline) const;

    // After stop: everything recorded, interleaved, and its first channel, one sample per frame.
    const std::vector<float>& interleaved() const { return m_interleaved; }
    const std::vector<float>& samples() const { return m_samples; }
    // The frame that passed the monitor at `time` (may lie outside the recording).
    int64_t frameAt(Clock::time_point time) const;
    // Milliseconds from `time` until `frame` passed the monitor.
    double millisecondsAfter(Clock::time_point time, int64_t frame) const;

private:
    void record();

    std::string m_sinkName;
    std::thread m_thread;
    bool m_running = false;  // under m_lock, as are the next three
    bool m_opened = false;
    std::string m_error;
    std::vector<float> m_interleaved;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    // Recording thread only: estimates, one per read, of when frame 0 passed the monitor (seconds on
    // Clock); their median is used.
    std::vector<double> m_originEstimates;
    std::vector<float> m_samples;  // filled at stop
    double m_origin = 0;
};

}  // namespace quenlo::soundserver
