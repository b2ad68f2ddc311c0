#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "engine/AudioOutput.h"

namespace quenlo {

// An output without a device, for tests and benchmarks: nothing is rendered until the caller
// advances its clock, so positions and completions are deterministic, and a benchmark renders as
// fast as the CPU allows. It has no latency: what is rendered counts as heard at once, so flush() has
// nothing to replace and pause() corks at once.
class NullOutput final : public AudioOutput {
public:
    // A device of `deviceFormat`: a test that compares exact samples gives it its file's format.
    explicit NullOutput(const AudioFormat& deviceFormat = {44100, 2}) : m_deviceFormat(deviceFormat) {}

    void setEventHandler(EventHandler handler) override { m_handler = std::move(handler); }
    std::optional<AudioFormat> deviceFormat(std::string*) override { return m_deviceFormat; }
    bool start(const AudioFormat& format, AudioRenderSource& source, std::string* error) override;
    void stop() override;
    void resume() override { m_corked.store(false, std::memory_order_release); }
    void pause() override { m_corked.store(true, std::memory_order_release); }
    void flush() override {}
    void refresh() override {}
    double fadeSeconds() const override { return 0; }
    double completionLeadSeconds() const override { return 0; }
    void setStreamTitle(const std::string& title) override { m_title = title; }
    int64_t framesHeard() const override;
    int64_t underrunCount() const override { return 0; }

    // Caller's thread, acting as the audio thread: waits until the engine has the frames decoded,
    // then renders `frameCount` frames. Returns the interleaved frames rendered: none when the output
    // is not started, corked or lost. Not to be called concurrently with itself.
    const std::vector<float>& advance(int64_t frameCount);
    // Caller's thread, acting as the audio thread: the last `frameCount` frames rendered, rendered
    // again as a device that had not yet played them would on refresh(); empty when the engine no
    // longer keeps them.
    const std::vector<float>& rerenderLast(int64_t frameCount);

    // Caller's thread, acting as the output's thread: the device goes away, or the desktop asks the
    // player to pause.
    void failNow(OutputLoss loss = OutputLoss::DeviceGone);
    void requestCork() {
        if (m_handler) m_handler(OutputEvent::CorkRequested, OutputLoss::None);
    }

    // The format of the running stream; channelCount 0 when not started.
    AudioFormat format() const;
    bool isStarted() const { return m_source.load(std::memory_order_acquire) != nullptr; }
    bool isCorked() const { return m_corked.load(std::memory_order_acquire); }
    // Streams opened so far: a start() in the format of the kept stream opens none.
    int streamsOpened() const { return m_streamsOpened; }
    const std::string& streamTitle() const { return m_title; }

private:
    EventHandler m_handler;
    AudioFormat m_deviceFormat;
    std::atomic<AudioRenderSource*> m_source{nullptr};
    AudioFormat m_format;
    AudioFormat m_streamFormat;  // the kept stream's; channelCount 0 when there is none
    int m_streamsOpened = 0;
    std::string m_title;
    std::atomic<bool> m_corked{true};
    std::atomic<int64_t> m_framesRendered{0};
    std::vector<float> m_buffer;
};

}  // namespace quenlo
