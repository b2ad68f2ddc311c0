#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/AudioOutput.h"
#include "engine/output/OutputTimeline.h"
#include "engine/output/TimelineDevice.h"

namespace quenlo {

// How the simulated device and its writer behave.
struct SimulatedConditions {
    AudioFormat deviceFormat{48000, 2};
    double blockSeconds = 0.010;   // the device takes audio in blocks this long, one per block's time
    double bufferSeconds = 0.300;  // the writer is asked to keep this much ahead of the device
    // Each of the writer's wake-ups comes this late, and what it writes reaches the device this much
    // after it was written: a busy machine keeps the writer from running and from finishing.
    double writerLateSeconds = 0;
};

// An output on a virtual clock, for tests: a device that takes audio in blocks and never rewinds,
// fed by the same timeline as a sound server's stream. Nothing happens until the test runs the clock,
// so clicks, gaps, resume accuracy and control latency are seen deterministically, without a server.
// The test's thread acts as the device, the writer and the main thread alike. A start() in another
// format opens a new stream at once: the device plays one stream.
class SimulatedOutput final : public AudioOutput, private TimelineDevice {
public:
    explicit SimulatedOutput(SimulatedConditions conditions = {}) : m_conditions(conditions) {}

    void setEventHandler(EventHandler handler) override { m_handler = std::move(handler); }
    std::optional<AudioFormat> deviceFormat(std::string*) override { return m_conditions.deviceFormat; }
    bool start(const AudioFormat& format, AudioRenderSource& source, std::string* error) override;
    void stop() override;
    void resume() override;
    void pause() override;
    void flush() override;
    void refresh() override;
    double fadeSeconds() const override { return OutputTimeline::fadeSeconds(); }
    double completionLeadSeconds() const override { return 0.06; }
    void setStreamTitle(const std::string& title) override;
    int64_t framesHeard() const override { return m_timeline.framesHeard(); }
    int64_t underrunCount() const override;

    // Runs the virtual clock on by `seconds`: the device takes its blocks, the writer wakes when
    // asked to (waiting first until the engine has the audio decoded, as a real writer would find it).
    void run(double seconds);
    // Everything the device played while uncorked, interleaved, in the order heard.
    std::vector<float> played() const;
    // Frames the device played uncorked so far, and how many of them it found nothing written for.
    int64_t framesPlayed() const;
    int64_t framesStarved() const;
    // Frames written after the device had already taken their place: audio that never arrived.
    int64_t lateFrames() const;
    bool isCorked() const;
    const std::string& streamTitle() const { return m_title; }

private:
    // A write, or a cork or uncork: both reach the device in the order they were made.
    struct Landing {
        uint64_t at;  // virtual microseconds
        int64_t frame;
        std::vector<float> samples;
        std::optional<bool> corked;
    };
    int64_t framesInSeconds(double seconds) const {
        return static_cast<int64_t>(seconds * m_format.sampleRate);
    }
    uint64_t writerDelay() const { return static_cast<uint64_t>(m_conditions.writerLateSeconds * 1e6); }
    void takeBlock();
    // Lands at once, or after the writer's delay.
    void send(Landing landing);
    void land(const Landing& landing);
    void waitForSource();

    // TimelineDevice
    int64_t readFrame() noexcept override { return m_read; }
    int64_t heardFrame() noexcept override;
    int64_t writableFrames() noexcept override;
    void write(int64_t frame, const float* interleaved, int64_t count) noexcept override;
    void setCorked(bool corked) noexcept override;
    uint64_t nowMicros() noexcept override { return m_now; }
    void wakeAt(uint64_t micros) noexcept override { m_wakeAt = micros + writerDelay(); }
    // As a sound server's estimated read position asks.
    uint64_t replaceMarginFloor() noexcept override { return 20'000; }

    SimulatedConditions m_conditions;
    EventHandler m_handler;
    std::string m_title;
    AudioFormat m_format;
    AudioRenderSource* m_source = nullptr;

    mutable std::recursive_mutex m_mutex;  // the test's thread against the engine's completion thread
    OutputTimeline m_timeline{*this};
    uint64_t m_now = 0;
    uint64_t m_nextBlockAt = 0;
    uint64_t m_wakeAt = UINT64_MAX;
    uint64_t m_writableAt = UINT64_MAX;
    bool m_corked = true;
    bool m_started = false;       // audio arrived since the last uncork
    int64_t m_read = 0;           // the first frame of the stream the device has not taken
    int64_t m_writeEnd = 0;       // the end of what the writer has written
    std::vector<float> m_stream;  // what reached the device, by frame
    std::vector<float> m_played;
    int64_t m_starved = 0;
    int64_t m_late = 0;
    std::deque<Landing> m_landings;
};

}  // namespace quenlo
