/*
 * Records a sink's monitor through PulseAudio's blocking simple API and works out when each
 * captured frame passed it. Starting launches a thread and waits until the stream is open or has
 * failed. The thread appends samples and, per read, one estimate of when frame 0 passed; stopping
 * joins it and fixes the median as the origin for both time conversions. Samples and estimates
 * have no lock, so read them only after stop().
 */
#include "MonitorCapture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>

namespace quenlo::soundserver {
namespace {

constexpr int kChannels = 2;
constexpr int kReadFrames = 240;  // 5 ms: the resolution of the frame-to-time estimates

double secondsOf(MonitorCapture::Clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

}  // namespace

MonitorCapture::~MonitorCapture() {
    stop();
}

// An earlier capture must be stopped first: assigning to a std::thread that is still joinable
// terminates the program.
bool MonitorCapture::start(const std::string& sinkName, std::string* error) {
    m_sinkName = sinkName;
    m_samples.clear();
    m_originEstimates.clear();
    m_error.clear();
    m_opened = false;
    // Set before the thread exists; otherwise the wait below could end at once and the recording
    // loop might never run.
    m_running = true;
    m_thread = std::thread([this] { record(); });
    while (m_running.load() && !m_opened.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!m_opened.load()) {
        // Joins the thread, so that its error text is complete before it is read.
        stop();
        if (error != nullptr) *error = m_error;
        return false;
    }
    return true;
}

void MonitorCapture::stop() {
    m_running = false;
    if (m_thread.joinable()) m_thread.join();
    if (m_originEstimates.empty()) return;
    std::vector<double> sorted = m_originEstimates;
    // The median keeps a few late wake-ups from shifting the origin. With an even count the upper
    // middle is taken: index 2 of 4.
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    m_origin = sorted[sorted.size() / 2];
}

void MonitorCapture::record() {
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, kSampleRate, kChannels};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    // 240 frames of 2 floats are 1920 bytes per fragment, which matches the size of one read.
    attributes.fragsize = kReadFrames * kChannels * sizeof(float);
    const std::string device = m_sinkName + ".monitor";
    int status = 0;
    pa_simple* stream = pa_simple_new(nullptr, "quenlo-bench", PA_STREAM_RECORD, device.c_str(), "monitor",
                                      &sampleFormat, nullptr, &attributes, &status);
    if (stream == nullptr) {
        m_error = std::string("recording the monitor failed: ") + pa_strerror(status);
        m_running = false;
        return;
    }
    m_opened = true;
    std::vector<float> block(size_t(kReadFrames * kChannels));
    while (m_running.load()) {
        // Blocks until a whole block has arrived, so stop() waits for the read in progress. A read
        // error ends the recording but keeps what was captured.
        if (pa_simple_read(stream, block.data(), block.size() * sizeof(float), &status) < 0) break;
        const auto now = Clock::now();
        // The record latency is how long ago the next frame to be read passed the monitor.
        const pa_usec_t latency = pa_simple_get_latency(stream, &status);
        for (size_t frame = 0; frame < size_t(kReadFrames); ++frame)
            m_samples.push_back(block[frame * kChannels]);
        // The sample count already includes this block, so it is the index of the next frame. At
        // 10.5 s with 20 ms latency and 24000 samples, frame 0 passed at 10.5 - 0.02 - 0.5 = 9.98
        // s.
        m_originEstimates.push_back(secondsOf(now) - double(latency) / 1e6 -
                                    double(m_samples.size()) / kSampleRate);
    }
    pa_simple_free(stream);
}

int64_t MonitorCapture::frameAt(Clock::time_point time) const {
    return int64_t((secondsOf(time) - m_origin) * kSampleRate);
}

// Negative when the frame passed before the given time.
double MonitorCapture::millisecondsAfter(Clock::time_point time, int64_t frame) const {
    return 1000.0 * (m_origin + double(frame) / kSampleRate - secondsOf(time));
}

}  // namespace quenlo::soundserver
