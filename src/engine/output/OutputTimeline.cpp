#include "engine/output/OutputTimeline.h"

#include <algorithm>

#include "engine/output/Ramp.h"

namespace quenlo {
namespace {

// What the history keeps of the written audio, in seconds: more than a device buffers.
constexpr double kHistorySeconds = 0.6;
// Replaced audio starts beyond what the device can still reach by the device's own floor, and by
// twice the writer's recent lateness on top, in microseconds: a writer that wakes late is as likely
// to be held up again before its write lands. At most a third of the buffer, so that a rewrite always
// finds unheard audio to fade.
constexpr uint64_t kReplaceMarginCeiling = 100'000;
// The measured lateness is forgotten at this rate, in microseconds per second, once the machine calms.
constexpr double kLatenessDecayPerSecond = 50'000;
// The cork follows the fade-out by this much, in microseconds, as the heard position is an estimate.
constexpr uint64_t kCorkAfterFade = 30'000;
// Transitions fade over this long, in seconds: short enough to feel immediate, long enough not to click.
constexpr double kFadeSeconds = 0.003;
// A replacement waits at most this long for the source's fresh audio, looking this often. In microseconds.
constexpr uint64_t kSpliceHold = 40'000;
constexpr uint64_t kWakePoll = 1'000;
// Rendering the buffer again is done at most this often, in microseconds, so that a slider drag
// costs a few renders a second, not one per mouse move; a change still waits no longer than this.
constexpr uint64_t kRefreshInterval = 30'000;
// A change this soon after an interval's first render, in microseconds, is taken as part of the same
// burst (switching the equalizer on sets every band, one after another) and rendered at once, once
// an interval, so that the burst is heard together rather than its tail an interval later.
constexpr uint64_t kRefreshBurst = 5'000;

}  // namespace

double OutputTimeline::fadeSeconds() {
    return kFadeSeconds;
}

void OutputTimeline::open(const AudioFormat& format) {
    m_channels = std::max(1, format.channelCount);
    m_sampleRate = format.sampleRate;
    m_written = m_silenceFrom = m_keepUntil = m_freshFrom = m_corkAt = 0;
    m_keptSegmentEnd = kNoFrame;
    m_history.assign(m_channels, std::max<int64_t>(1, framesInMicros(kHistorySeconds * 1e6)));
    m_scratch.assign(static_cast<std::size_t>(m_history.capacity() * m_channels), 0.0f);
    m_fadeFrames = std::max<int64_t>(1, framesInMicros(kFadeSeconds * 1e6));
    m_fade.assign(static_cast<std::size_t>(m_fadeFrames * m_channels), 0.0f);
    m_corked = true;
    close();
    m_heardTotal.store(0, std::memory_order_release);
    m_startFrame.store(0, std::memory_order_release);
}

void OutputTimeline::close() {
    m_pending = Pending::None;
    m_spliceDeadline = 0;
}

void OutputTimeline::request(Pending pending) {
    const bool corkStays = m_pending == Pending::Cork || m_pending == Pending::SpliceThenCork;
    if (pending == Pending::Splice && corkStays) pending = Pending::SpliceThenCork;
    m_pending = pending;
    m_spliceDeadline = 0;
}

void OutputTimeline::spliced() {
    // Fresh audio is rendered with the settings of now: nothing is left to refresh.
    if (m_pending == Pending::SpliceThenCork)
        m_pending = Pending::Cork;
    else if (m_pending != Pending::Cork)
        m_pending = Pending::None;
    m_spliceDeadline = 0;
}

void OutputTimeline::attach(AudioRenderSource* source) {
    keepCompleted();
    m_source = source;
    if (source == nullptr) return;
    m_startFrame.store(m_written, std::memory_order_release);
    m_freshFrom = m_written;
}

void OutputTimeline::resume() {
    if (m_source == nullptr) return;
    // Cancels a cork: what was fading out is replaced by what plays now. A corked stream stays corked
    // until the splice: the server reads nothing meanwhile, so fresh audio starts where it will read.
    m_pending = Pending::Splice;
    m_spliceDeadline = 0;
    wakeAfter(0);
}

void OutputTimeline::pause() {
    requestPause();
}

void OutputTimeline::requestPause() {
    // Corked, a resume still waiting for its splice is called off.
    if (m_corked) {
        m_pending = Pending::None;
        return;
    }
    request(Pending::SpliceThenCork);
    wakeAfter(0);
}

void OutputTimeline::flush() {
    // A corked stream is replaced when it resumes.
    if (m_corked) return;
    request(Pending::Splice);
    wakeAfter(0);
}

void OutputTimeline::refresh() {
    // Corked or fading out, nothing unheard is worth rendering again; a pending splice renders afresh.
    if (m_source == nullptr || m_corked || m_pending != Pending::None) return;
    m_pending = Pending::Refresh;
    wakeAt(refreshDueAt(m_device.nowMicros()));
}

uint64_t OutputTimeline::refreshDueAt(uint64_t now) const {
    if (!m_burstRefreshed && now < m_refreshedAt + kRefreshBurst) return now;
    return std::max(now, m_refreshedAt + kRefreshInterval);
}

void OutputTimeline::keepUntil(int64_t outputFrame) {
    m_keptSegmentEnd = std::max(m_keptSegmentEnd, m_startFrame.load(std::memory_order_relaxed) + outputFrame);
    m_keepUntil = std::max(m_keepUntil, m_keptSegmentEnd);
}

void OutputTimeline::keepCompleted() {
    if (m_source == nullptr) return;
    updateFramesHeard();
    const int64_t start = m_startFrame.load(std::memory_order_relaxed);
    if (const auto end = m_source->completedUntil(m_heardTotal.load(std::memory_order_relaxed) - start))
        keepUntil(*end);
}

uint64_t OutputTimeline::fadeOutNow() {
    if (m_corked) return 0;
    keepCompleted();
    m_source = nullptr;
    splice();
    updateFramesHeard();
    return microsIn(std::max<int64_t>(0, m_corkAt - m_heardTotal.load(std::memory_order_relaxed)));
}

void OutputTimeline::updateFramesHeard() {
    const int64_t heard = std::min(m_device.heardFrame(), m_written);
    if (heard > m_heardTotal.load(std::memory_order_relaxed))
        m_heardTotal.store(heard, std::memory_order_release);
}

int64_t OutputTimeline::replaceableFrom() {
    const int64_t read = m_device.readFrame();
    if (read < 0) return m_written;
    // A corked stream is not read: its read position is exact and stays put until the uncork, which
    // reaches the server after the rewrite.
    return m_corked ? read : read + framesInMicros(static_cast<double>(replaceMargin()));
}

uint64_t OutputTimeline::replaceMargin() const {
    return std::min(kReplaceMarginCeiling,
                    m_device.replaceMarginFloor() + 2 * static_cast<uint64_t>(m_lateness));
}

void OutputTimeline::noteLateness(uint64_t now) {
    const double late = static_cast<double>(now - std::min(now, m_wakeDue));
    const double sinceLast = static_cast<double>(now - std::min(now, m_latenessAt)) / 1e6;
    m_lateness = std::max(late, m_lateness - sinceLast * kLatenessDecayPerSecond);
    m_latenessAt = now;
}

void OutputTimeline::wakeAt(uint64_t micros) {
    m_wakeDue = micros;
    m_device.wakeAt(micros);
}

void OutputTimeline::write(int64_t frame, const float* interleaved, int64_t count) {
    m_device.write(frame, interleaved, count);
    m_history.write(frame, interleaved, count);
}

void OutputTimeline::writeFresh(int64_t frames) {
    const int64_t scratchFrames = m_history.capacity();
    while (frames > 0) {
        const int64_t count = std::min(frames, scratchFrames);
        float* samples = m_scratch.data();
        const int64_t start = m_startFrame.load(std::memory_order_relaxed);
        int64_t audible = 0;
        if (m_source != nullptr)
            audible = m_source->render(samples, count, m_written - start,
                                       m_heardTotal.load(std::memory_order_relaxed) - start);
        else
            std::fill_n(samples, count * m_channels, 0.0f);
        if (audible > 0) m_silenceFrom = m_written + audible;
        write(m_written, samples, count);
        m_written += count;
        frames -= count;
    }
}

bool OutputTimeline::trySplice() {
    const uint64_t now = m_device.nowMicros();
    if (m_spliceDeadline == 0) m_spliceDeadline = now + kSpliceHold;
    const int64_t unheard = m_written - m_heardTotal.load(std::memory_order_relaxed);
    if (now < m_spliceDeadline) {
        if (m_source != nullptr && m_source->isAudioPending(unheard)) return false;
        // Just after a cork the device may not know its read position yet.
        if (m_corked && m_device.readFrame() < 0) return false;
    }
    splice();
    return true;
}

// Rewrites the unheard part of the stream: the old audio fades out over a few milliseconds from the
// first frame the device can still take, and fresh audio follows up to where the stream was written.
// The end of a finished segment is kept, and fresh audio follows it directly where only silence came next.
void OutputTimeline::splice() {
    spliced();
    keepCompleted();
    const int64_t end = m_written;
    const int64_t from = std::max({replaceableFrom(), end - m_history.capacity() + 1, m_keepUntil});
    m_corkAt = std::min(from, end);
    if (from >= end) return;
    // Over silence, or where a kept track ends and the next has not yet been heard, nothing needs
    // fading: fresh audio starts at `from` itself, so that a joined track follows the last frame of
    // the one before. Either way something is written at `from`, which carries the seek.
    const bool nothingHeardFades = from >= m_silenceFrom || from == m_keepUntil;
    const int64_t fadeFrames = nothingHeardFades ? 0 : std::min(end - from, m_fadeFrames);
    if (fadeFrames > 0) {
        m_history.read(from, fadeFrames, m_fade.data());
        applyRamp(m_fade.data(), fadeFrames, m_channels, 1, 0, 0, fadeFrames);
        write(from, m_fade.data(), fadeFrames);
    }
    m_written = from + fadeFrames;
    m_silenceFrom = std::min(m_silenceFrom, m_written);
    m_corkAt = m_written;
    m_freshFrom = m_written;
    if (from == m_keptSegmentEnd && m_source != nullptr)
        m_source->joinsSegmentEnd(from - m_startFrame.load(std::memory_order_relaxed));
    writeFresh(end - m_written);
}

void OutputTimeline::refreshUnheard() {
    const uint64_t now = m_device.nowMicros();
    const uint64_t due = refreshDueAt(now);
    if (now < due) {
        wakeAt(due);
        return;
    }
    m_pending = Pending::None;
    m_burstRefreshed = now < m_refreshedAt + kRefreshInterval;
    if (!m_burstRefreshed) m_refreshedAt = now;
    const int64_t end = m_written;
    // The fade of a splice was not rendered by the source: it is not rendered again either.
    const int64_t from = std::max({replaceableFrom(), end - m_history.capacity() + 1, m_freshFrom});
    const int64_t start = m_startFrame.load(std::memory_order_relaxed);
    float* fresh = m_scratch.data();
    if (m_source == nullptr || from >= end || !m_source->rerender(fresh, from - start, end - from)) return;
    const int64_t fadeFrames = std::min(end - from, m_fadeFrames);
    m_history.read(from, fadeFrames, m_fade.data());
    crossfadeInto(m_fade.data(), fresh, fadeFrames, m_channels, fadeFrames);
    write(from, fresh, end - from);
}

void OutputTimeline::corkOnceFaded() {
    updateFramesHeard();
    const int64_t left =
        m_corkAt + framesInMicros(kCorkAfterFade) - m_heardTotal.load(std::memory_order_relaxed);
    if (left > 0) {
        wakeAfter(microsIn(left) + kWakePoll);
        return;
    }
    m_pending = Pending::None;
    m_corked = true;
    m_device.setCorked(true);
}

void OutputTimeline::uncork() {
    m_corked = false;
    m_device.setCorked(false);
}

void OutputTimeline::onWake() {
    noteLateness(m_device.nowMicros());
    switch (m_pending) {
        case Pending::None:
            return;
        case Pending::Refresh:
            refreshUnheard();
            return;
        case Pending::Splice:
        case Pending::SpliceThenCork:
            if (!trySplice()) {
                wakeAfter(kWakePoll);
                return;
            }
            // What the device asked for while the replacement waited.
            writeFresh(m_device.writableFrames());
            if (m_corked) uncork();
            if (m_pending == Pending::Cork) corkOnceFaded();
            return;
        case Pending::Cork:
            corkOnceFaded();
            return;
    }
}

void OutputTimeline::onWritable() {
    // A replacement is made on a wake-up, whose lateness is measured first; meanwhile what is
    // buffered keeps the device fed.
    if (isSplicePending()) return;
    // All that the device has asked for, also what a held-back request left unwritten: it does not
    // ask for it again.
    writeFresh(m_device.writableFrames());
    updateFramesHeard();
}

}  // namespace quenlo
