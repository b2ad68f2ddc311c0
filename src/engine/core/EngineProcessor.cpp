#include "engine/core/EngineProcessor.h"

#include <algorithm>

#include "engine/AudioEngine.h"

namespace quenlo {
namespace {

// The processing state is kept at every multiple of this many output frames: a render again starts
// at most this far before the audio it replaces.
constexpr int64_t kCheckpointFrames = 1024;
// A change of volume glides over this long, in seconds.
constexpr double kVolumeRampSeconds = 0.003;

}  // namespace

void EngineProcessor::begin(EqualizerUnit& unit, EqualizerUnit::State& equalizer, const AudioFormat& format,
                            int64_t keptFrames, int64_t rampFrames) {
    m_unit = &unit;
    m_equalizer = &equalizer;
    m_channels = format.channelCount;
    m_rampFrames = rampFrames;
    m_renderedEnd = 0;
    m_fadeFrames = 0;
    m_fadeEnd = std::numeric_limits<int64_t>::min();
    const float volumeNow = m_mixer.outputVolume();
    const auto volumeRampFrames =
        std::max<int64_t>(1, static_cast<int64_t>(kVolumeRampSeconds * format.sampleRate));
    m_volume = GainRamp{volumeNow, volumeNow, volumeRampFrames, volumeRampFrames};
    m_history.prepare(m_channels, keptFrames, equalizer.bands.size());
    m_warmUp.assign(static_cast<std::size_t>(kCheckpointFrames * m_channels), 0.0f);
}

void EngineProcessor::processFresh(float* destination, int64_t frameCount, int64_t outputFrame) noexcept {
    m_history.recordDry(outputFrame, destination, frameCount);
    process(destination, frameCount, outputFrame);
    if (m_fadeFrames > 0) {
        applyRamp(destination, m_fadeFrames, m_channels, 0, 1, m_fadeFrom, m_rampFrames);
        m_fadeFrames = 0;
    }
    m_renderedEnd = outputFrame + frameCount;
}

void EngineProcessor::fadeInAfterFilters(int64_t outputFrame, int64_t frames, int64_t rampDone) noexcept {
    m_fadeFrom = rampDone;
    m_fadeFrames = frames;
    m_fadeEnd = outputFrame + frames;
}

void EngineProcessor::loadBands(const Bands& bands) noexcept {
    if (bands.size() == m_equalizer->bands.size())
        std::copy(bands.begin(), bands.end(), m_equalizer->bands.begin());
}

// A change of volume glides over a fixed time, however the output cuts its buffers, so that it never steps.
void EngineProcessor::applyVolume(float* destination, int64_t frameCount) noexcept {
    m_volume.retarget(m_mixer.outputVolume());
    m_volume.apply(destination, frameCount, m_channels);
}

void EngineProcessor::process(float* destination, int64_t frameCount, int64_t outputFrame) noexcept {
    EqualizerUnit::State& equalizer = *m_equalizer;
    for (int64_t done = 0; done < frameCount;) {
        const int64_t frame = outputFrame + done;
        // Below 0 (a replacement reaching back before start()) the remainder is negative.
        const int64_t intoSpan = frame % kCheckpointFrames;
        if (intoSpan == 0 || !m_history.hasCheckpoints())
            m_history.recordCheckpoint(frame, equalizer, m_volume);
        const int64_t toNextCheckpoint = intoSpan >= 0 ? kCheckpointFrames - intoSpan : -intoSpan;
        const int64_t count = std::min(frameCount - done, toNextCheckpoint);
        float* block = destination + done * m_channels;
        equalizer.process(m_unit->bands(), m_unit->bypass(), block, count);
        applyVolume(block, count);
        done += count;
    }
}

// Starts from the newest checkpoint at or before `outputFrame`: from there on, what was rendered is
// rendered again from the node's kept audio, the same up to the changes of settings since.
bool EngineProcessor::rerender(float* destination, int64_t outputFrame, int64_t frameCount) noexcept {
    // A fade applied after the filters is not in what is kept for rendering again.
    if (frameCount <= 0 || outputFrame + frameCount != m_renderedEnd || outputFrame < m_fadeEnd ||
        !restoreStateAt(outputFrame))
        return false;
    m_history.copyDry(outputFrame, frameCount, destination);
    process(destination, frameCount, outputFrame);
    return true;
}

bool EngineProcessor::restoreStateAt(int64_t outputFrame) noexcept {
    const RenderHistory::Checkpoint* checkpoint = m_history.checkpointAtOrBefore(outputFrame, m_renderedEnd);
    if (checkpoint == nullptr) return false;
    m_history.restore(*checkpoint, *m_equalizer);
    m_volume = checkpoint->volume;
    const int64_t checkpointFrame = checkpoint->frame;
    m_history.forgetAfter(checkpointFrame);
    const int64_t warmUpFrames = static_cast<int64_t>(m_warmUp.size()) / m_channels;
    for (int64_t frame = checkpointFrame; frame < outputFrame;) {
        const int64_t count = std::min(warmUpFrames, outputFrame - frame);
        m_history.copyDry(frame, count, m_warmUp.data());
        process(m_warmUp.data(), count, frame);
        frame += count;
    }
    return true;
}

}  // namespace quenlo
