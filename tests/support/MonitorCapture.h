#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quenlo::soundserver {

// Records what a sink plays, from its monitor, on a thread of its own, and knows when each captured
// frame passed the monitor. A sink's monitor sees a frame when the sink mixes it, that is before the
// sink's own (device) latency: times measured here are what a listener waits beyond that latency.
class MonitorCapture {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kSampleRate = 48000;

    ~MonitorCapture();

    // Starts recording `sinkName`'s monitor through the server in PULSE_SERVER.
    bool start(const std::string& sinkName, std::string* error);
    // Stops recording; the samples and times are read after this.
    void stop();

    // The first channel of everything recorded, one sample per frame.
    const std::vector<float>& samples() const { return m_samples; }
    // The frame that passed the monitor at `time` (may lie outside the recording).
    int64_t frameAt(Clock::time_point time) const;
    // Milliseconds from `time` until `frame` passed the monitor.
    double millisecondsAfter(Clock::time_point time, int64_t frame) const;

private:
    void record();

    std::string m_sinkName;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_opened{false};
    std::string m_error;  // written by the recording thread before it clears m_running
    std::vector<float> m_samples;
    // Estimates, one per read, of when frame 0 passed the monitor (seconds on Clock); their median is used.
    std::vector<double> m_originEstimates;
    double m_origin = 0;
};

}  // namespace quenlo::soundserver
