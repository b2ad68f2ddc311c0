#pragma once

#include <atomic>
#include <vector>

#include "engine/AudioOutput.h"

namespace quenlo {

// An output without a device, for tests and benchmarks: nothing is rendered until the caller
// advances its clock, so positions and completions are deterministic, and a benchmark renders as
// fast as the CPU allows. It has no latency: what is rendered counts as heard at once.
class NullOutput final : public AudioOutput {
public:
    bool start(const AudioFormat& format, AudioRenderSource& source, std::string* error) override;
    void stop() override;
    int64_t framesHeard() const override;
    int64_t underrunCount() const override { return 0; }

    // Caller's thread, acting as the audio thread: waits until the engine has the frames decoded,
    // then renders `frameCount` frames. Returns the interleaved frames rendered (empty when the
    // output is not started). Not to be called concurrently with itself.
    const std::vector<float>& advance(int64_t frameCount);

    // The format of the running stream; channelCount 0 when not started.
    AudioFormat format() const;

private:
    std::atomic<AudioRenderSource*> m_source{nullptr};
    AudioFormat m_format;
    std::atomic<int64_t> m_framesRendered{0};
    std::vector<float> m_buffer;
};

}  // namespace quenlo
