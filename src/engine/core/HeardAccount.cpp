#include "engine/core/HeardAccount.h"

#include <algorithm>

#include "engine/output/Ramp.h"

namespace quenlo {

void HeardAccount::begin(PlayerNode::State& node, const AudioFormat& format, int64_t keptFrames,
                         int64_t leadFrames) {
    m_node = &node;
    m_channels = format.channelCount;
    m_leadFrames = leadFrames;
    m_node->segmentEnds.clear();
    m_nodeAudioEnd = 0;
    m_resumeFrames = m_resumeDone = 0;
    m_resumeBands.assign(m_processor.bands().size(), EqualizerUnit::State::Band{});
    m_resumeBandsKept = false;
    m_joinFrame = std::numeric_limits<int64_t>::min();
    m_resumeAudio.assign(static_cast<std::size_t>(keptFrames) * static_cast<std::size_t>(m_channels), 0.0f);
}

void HeardAccount::noteCut(int64_t outputFrame, int64_t framesHeard) noexcept {
    m_incarnations.cutFrame.store(outputFrame, std::memory_order_relaxed);
    m_incarnations.cuts.fetch_add(1, std::memory_order_release);
    if (m_node != nullptr) m_node->segmentEnds.forgetAfter(outputFrame);
    // What the node rendered beyond the cut is what it plays first when it plays (a pause's cut, or a
    // rewrite that overtook audio the node already rendered); after a stop (a seek, a new schedule)
    // it is not.
    if (m_node != nullptr && m_resumeFrames == 0 &&
        m_node->epoch.load(std::memory_order_acquire) == m_nodeAudioEpoch)
        keepForResume(outputFrame, framesHeard);
    // What follows a segment's end joins it: the filters go on as if nothing was cut.
    const bool filtersGoOn = outputFrame == m_joinFrame && continueFiltersAtJoin(outputFrame);
    // What was rendered before the cut no longer leads up to what follows it.
    m_processor.forgetHistory();
    // Nor does the filters' memory: what follows the cut follows the old audio's fade to silence.
    // What a pause kept resumes with the filters it met (keepForResume).
    if (!filtersGoOn) m_processor.clearFilters();
}

void HeardAccount::noteNodeAudio(NodeEpoch epoch, int64_t outputFrame, int64_t frames) noexcept {
    if (frames <= 0) return;
    if (epoch != m_nodeAudioEpoch) m_nodeAudioStart = outputFrame;
    m_nodeAudioEnd = outputFrame + frames;
    m_nodeAudioEpoch = epoch;
}

// The completion thread's rule (isHeard) on the audio thread's timeline: a segment counts as heard
// within the lead of its end. Without the playing condition, as a pause after a completion must not
// cut away what it joined.
std::optional<int64_t> HeardAccount::completedUntil(int64_t framesHeard) const noexcept {
    return m_node != nullptr ? m_node->segmentEnds.lastAtOrBefore(framesHeard + m_leadFrames) : std::nullopt;
}

void HeardAccount::joinsSegmentEnd(int64_t outputFrame) noexcept {
    if (m_node == nullptr) return;
    // Before this start() the end was the last run's, which the node no longer knows of.
    RecentSegmentEnds& ends = m_node->segmentEnds;
    ends.forgetAfter(outputFrame);
    if (ends.lastAtOrBefore(outputFrame) != outputFrame) ends.add(outputFrame);
    m_joinFrame = outputFrame;
}

bool HeardAccount::isHeard(const SegmentRendered& segment, const HeardMoment& now) noexcept {
    const bool cutAway = segment.cuts < now.cuts && segment.outputFrame > now.cutFrame;
    // While playing, its last moments count as heard already: what follows has time to join it.
    const bool nearlyHeard = now.playing && segment.outputFrame <= now.framesHeard + now.leadFrames;
    return segment.outputRun <= now.finishedRun ||
           (segment.outputRun == now.outputRun &&
            (cutAway ? now.playing : segment.outputFrame <= now.framesHeard || nearlyHeard));
}

// The engine runs on from track to track, so the end lies in this run's history; an end of the last
// run (below frame 0: the graph was rewired since) is joined with filters that start cleared.
bool HeardAccount::continueFiltersAtJoin(int64_t outputFrame) noexcept {
    return outputFrame >= 0 && m_processor.restoreStateAt(outputFrame);
}

void HeardAccount::keepForResume(int64_t outputFrame, int64_t framesHeard) noexcept {
    // A cut before the node's first audio keeps all of it, to play from the cut as it was: it starts
    // with the node's own fade-in, or joins a segment's end, after what the cut faded out.
    const int64_t keptFrom = std::max(outputFrame, m_nodeAudioStart);
    const int64_t frames = std::min(m_processor.renderedEnd(), m_nodeAudioEnd) - keptFrom;
    if (frames <= 0 || frames * m_channels > static_cast<int64_t>(m_resumeAudio.size())) return;
    m_processor.copyDry(keptFrom, frames, m_resumeAudio.data());
    const EngineProcessor::Bands& bands = m_processor.bands();
    m_resumeFadesIn = outputFrame > m_nodeAudioStart;
    m_resumeBandsKept =
        m_resumeFadesIn && bands.size() == m_resumeBands.size() && m_processor.restoreStateAt(outputFrame);
    if (m_resumeBandsKept) std::copy(bands.begin(), bands.end(), m_resumeBands.begin());
    m_resumeFrames = frames;
    m_resumeDone = 0;
    m_resumeEpoch = m_node->epoch.load(std::memory_order_acquire);
    m_node->rewindClock(outputFrame, framesHeard);
}

int64_t HeardAccount::replay(float* destination, int64_t frameCount, int64_t outputFrame,
                             int64_t framesHeard) noexcept {
    if (m_resumeFrames == 0 || !m_node->playing.load(std::memory_order_acquire)) return 0;
    // A stop or a new schedule since the pause: what was kept is not what comes next.
    if (m_node->epoch.load(std::memory_order_acquire) != m_resumeEpoch) {
        m_resumeFrames = 0;
        return 0;
    }
    const int64_t count = std::min(frameCount, m_resumeFrames - m_resumeDone);
    if (m_resumeDone == 0 && m_resumeBandsKept) m_processor.loadBands(m_resumeBands);
    std::copy_n(m_resumeAudio.data() + m_resumeDone * m_channels, count * m_channels, destination);
    const int64_t rampFrames = m_node->rampFrames;
    const int64_t ramped = m_resumeFadesIn ? std::clamp<int64_t>(rampFrames - m_resumeDone, 0, count) : 0;
    if (m_resumeBandsKept && ramped > 0)
        // Faded before filters that go on, their memory would sound at once at full level.
        m_processor.fadeInAfterFilters(outputFrame, ramped, m_resumeDone);
    else
        applyRamp(destination, ramped, m_channels, 0, 1, m_resumeDone, rampFrames);
    m_node->countReplayed(outputFrame, count, framesHeard);
    m_resumeDone += count;
    if (m_resumeDone == m_resumeFrames) m_resumeFrames = 0;
    return count;
}

}  // namespace quenlo
