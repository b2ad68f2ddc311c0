/*
 * Stands in for an audio device by rendering from the source only when the caller advances it,
 * counting rendered frames as the clock. A started output is corked, so it must be resumed before
 * advancing yields audio. Advancing and rerendering share one buffer, so each call overwrites the
 * frames the previous one returned.
 */
#include "engine/NullOutput.h"

#include <algorithm>

#include "engine/UntimedOutput.h"

namespace quenlo {
namespace {

// advance() holds each slice back until it is decoded in full, then renders it; the decoder runs
// further ahead than this at any rate.
constexpr int64_t kSliceFrames = 4096;

}  // namespace

bool NullOutput::start(const AudioFormat& format, AudioRenderSource& source, std::string*) {
    // Stopping keeps this format, so a restart in the same one does not count as a newly opened
    // stream.
    if (format != m_streamFormat) {
        m_streamFormat = format;
        ++m_streamsOpened;
    }
    m_format = format;
    m_framesRendered.store(0, std::memory_order_release);
    m_corked.store(true, std::memory_order_release);
    // Stored last with release order, so a thread that sees the source also sees the format and
    // the reset clock.
    m_source.store(&source, std::memory_order_release);
    return true;
}

void NullOutput::stop() {
    m_source.store(nullptr, std::memory_order_release);
    m_corked.store(true, std::memory_order_release);
    m_format = {};
}

void NullOutput::failNow(OutputLoss loss) {
    // Stopping comes before the handler call, so the handler finds the output already stopped;
    // clearing the kept format makes the next start count a new stream.
    stop();
    m_streamFormat = {};
    if (m_handler) m_handler(OutputEvent::Lost, loss);
}

int64_t NullOutput::framesHeard() const {
    return m_framesRendered.load(std::memory_order_acquire);
}

AudioFormat NullOutput::format() const {
    return m_format;
}

const std::vector<float>& NullOutput::advance(int64_t frameCount) {
    AudioRenderSource* source = m_source.load(std::memory_order_acquire);
    if (source == nullptr || isCorked() || frameCount <= 0) {
        m_buffer.clear();
        return m_buffer;
    }
    const auto channels = static_cast<std::size_t>(m_format.channelCount);
    m_buffer.resize(static_cast<std::size_t>(frameCount) * channels);
    // A request for 10000 frames is rendered as 4096, 4096 and 1808.
    for (int64_t done = 0; done < frameCount; done += kSliceFrames) {
        const int64_t slice = std::min(kSliceFrames, frameCount - done);
        holdWhileAudioPending(*source, slice);
        const int64_t at = m_framesRendered.load(std::memory_order_relaxed);
        // Nothing is buffered: what is rendered is heard as it is rendered.
        source->render(m_buffer.data() + static_cast<std::size_t>(done) * channels, slice, at, at + slice);
        m_framesRendered.fetch_add(slice, std::memory_order_acq_rel);
    }
    return m_buffer;
}

const std::vector<float>& NullOutput::rerenderLast(int64_t frameCount) {
    AudioRenderSource* source = m_source.load(std::memory_order_acquire);
    const int64_t end = m_framesRendered.load(std::memory_order_acquire);
    m_buffer.resize(static_cast<std::size_t>(std::max<int64_t>(0, frameCount)) *
                    static_cast<std::size_t>(m_format.channelCount));
    // With 10000 frames rendered, asking for the last 1000 starts at frame 9000. More than were
    // rendered would start before frame 0 and is refused. The clock does not move.
    if (source == nullptr || frameCount <= 0 || frameCount > end ||
        !source->rerender(m_buffer.data(), end - frameCount, frameCount))
        m_buffer.clear();
    return m_buffer;
}

}  // namespace quenlo
