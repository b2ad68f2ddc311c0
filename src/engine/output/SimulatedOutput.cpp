/*
 * Plays an audio stream on a clock that moves only inside run(), counted in virtual microseconds.
 * run() keeps picking the earliest of four events: a landing, a writable call, a wake-up or the
 * next device block. The timeline's writes and corks come in through write() and setCorked() and
 * pass through send() to land(), at once or after the writer's delay. takeBlock() then moves what
 * has landed from m_stream to m_played and counts the frames that were missing.
 */
#include "engine/output/SimulatedOutput.h"

#include <algorithm>

#include "engine/UntimedOutput.h"

namespace quenlo {

bool SimulatedOutput::start(const AudioFormat& format, AudioRenderSource& source, std::string*) {
    std::lock_guard lock(m_mutex);
    // The same format again keeps the stream, its read position, queued landings and cork state. A
    // new one drops them, but the played, starved and late totals carry on.
    if (format != m_format) {
        m_format = format;
        m_timeline.open(format);
        m_read = m_writeEnd = 0;
        m_stream.clear();
        m_landings.clear();
        m_corked = true;
    }
    m_source = &source;
    m_timeline.attach(&source);
    m_timeline.pause();
    return true;
}

void SimulatedOutput::stop() {
    std::lock_guard lock(m_mutex);
    m_source = nullptr;
    m_timeline.attach(nullptr);
    m_timeline.pause();
}

void SimulatedOutput::resume() {
    std::lock_guard lock(m_mutex);
    m_timeline.resume();
}

void SimulatedOutput::pause() {
    std::lock_guard lock(m_mutex);
    m_timeline.pause();
}

void SimulatedOutput::flush() {
    std::lock_guard lock(m_mutex);
    m_timeline.flush();
}

void SimulatedOutput::refresh() {
    std::lock_guard lock(m_mutex);
    m_timeline.refresh();
}

void SimulatedOutput::setStreamTitle(const std::string& title) {
    std::lock_guard lock(m_mutex);
    m_title = title;
}

int64_t SimulatedOutput::underrunCount() const {
    // A flag rather than a count: however many gaps there were, the result is 1.
    return framesStarved() > 0 ? 1 : 0;
}

std::vector<float> SimulatedOutput::played() const {
    std::lock_guard lock(m_mutex);
    return m_played;
}

int64_t SimulatedOutput::framesPlayed() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int64_t>(m_played.size()) / std::max(1, m_format.channelCount);
}

int64_t SimulatedOutput::framesStarved() const {
    std::lock_guard lock(m_mutex);
    return m_starved;
}

int64_t SimulatedOutput::lateFrames() const {
    std::lock_guard lock(m_mutex);
    return m_late;
}

bool SimulatedOutput::isCorked() const {
    std::lock_guard lock(m_mutex);
    return m_corked;
}

void SimulatedOutput::run(double seconds) {
    std::unique_lock lock(m_mutex);
    if (m_format.sampleRate <= 0) return;
    const uint64_t blockMicros = static_cast<uint64_t>(m_conditions.blockSeconds * 1e6);
    // Events due exactly at `end` still run. With 10 ms blocks and the first due at once,
    // run(0.020) takes three, at 0, 10 and 20 ms.
    const uint64_t end = m_now + static_cast<uint64_t>(seconds * 1e6);
    while (true) {
        const uint64_t landingAt = m_landings.empty() ? UINT64_MAX : m_landings.front().at;
        const uint64_t next =
            std::min({m_corked ? UINT64_MAX : m_nextBlockAt, m_wakeAt, m_writableAt, landingAt});
        if (next > end) break;
        // An event may be due in the past, such as a wake-up asked for too late; it runs now, as
        // the clock must not go back.
        m_now = std::max(m_now, next);
        // On a tie the landing goes first, so a block taken at that same moment already finds the
        // audio.
        if (next == landingAt) {
            land(m_landings.front());
            m_landings.pop_front();
        } else if (next == m_writableAt || next == m_wakeAt) {
            // The slot is emptied before the callback, which may ask for a new wake-up; clearing
            // it afterwards would lose that request. If both slots are due together, the wake-up
            // runs first and the other on the next pass.
            const bool woken = next == m_wakeAt;
            (woken ? m_wakeAt : m_writableAt) = UINT64_MAX;
            // The engine's decoder runs on its own thread: the lock is not held while waiting for it.
            lock.unlock();
            waitForSource();
            lock.lock();
            if (woken)
                m_timeline.onWake();
            else
                m_timeline.onWritable();
        } else {
            takeBlock();
            m_nextBlockAt = m_now + blockMicros;
        }
    }
    m_now = end;
    if (m_corked) m_nextBlockAt = m_now;
}

void SimulatedOutput::waitForSource() {
    if (m_source != nullptr) holdWhileAudioPending(*m_source, framesInSeconds(m_conditions.bufferSeconds));
}

// Like a server's stream with a prebuffer, the device starts once audio has arrived; run dry after
// that, it plays silence in its place until more arrives.
void SimulatedOutput::takeBlock() {
    const int channels = m_format.channelCount;
    const int64_t block = framesInSeconds(m_conditions.blockSeconds);
    const int64_t arrived = static_cast<int64_t>(m_stream.size()) / channels;
    if (arrived <= m_read) {
        // Silence before the first audio after an uncork is neither recorded nor counted. In this
        // branch m_read stays put, so the stream waits for its next frame.
        if (m_started) {
            m_played.insert(m_played.end(), static_cast<std::size_t>(block * channels), 0.0f);
            m_starved += block;
        }
    } else {
        m_started = true;
        const int64_t taken = std::min(block, arrived - m_read);
        const auto from = m_stream.begin() + static_cast<std::ptrdiff_t>(m_read * channels);
        m_played.insert(m_played.end(), from, from + taken * channels);
        m_played.insert(m_played.end(), static_cast<std::size_t>((block - taken) * channels), 0.0f);
        m_starved += block - taken;
        // Moves a whole block on even when less had arrived. With blocks of 480 and 300 frames
        // there, 180 are starved, and land() counts those 180 as late if they come afterwards.
        m_read += block;
    }
    m_timeline.updateFramesHeard();
    // The writer is asked for more once a block's worth of room has opened, and hears of it late.
    if (writableFrames() >= block && m_writableAt == UINT64_MAX) m_writableAt = m_now + writerDelay();
}

void SimulatedOutput::setCorked(bool corked) noexcept {
    send(Landing{m_now + writerDelay(), 0, {}, corked});
}

void SimulatedOutput::send(Landing landing) {
    // The delay is the same for each landing, so appending keeps the queue in time order and run()
    // need only look at its front.
    if (writerDelay() == 0)
        land(landing);
    else
        m_landings.push_back(std::move(landing));
}

void SimulatedOutput::land(const Landing& landing) {
    if (landing.corked) {
        m_corked = *landing.corked;
        m_started = false;
        if (!m_corked) m_nextBlockAt = m_now;
        return;
    }
    const int channels = m_format.channelCount;
    const int64_t count = static_cast<int64_t>(landing.samples.size()) / channels;
    // Frames before m_read are already taken and get dropped. With m_read at 960, a write of 480
    // frames at 800 loses 160 and lands from 960 on.
    const int64_t skipped = std::clamp<int64_t>(m_read - landing.frame, 0, count);
    m_late += skipped;
    const auto needed = static_cast<std::size_t>((landing.frame + count) * channels);
    if (m_stream.size() < needed) m_stream.resize(needed, 0.0f);
    std::copy(landing.samples.begin() + skipped * channels, landing.samples.end(),
              m_stream.begin() + (landing.frame + skipped) * channels);
}

int64_t SimulatedOutput::heardFrame() noexcept {
    const uint64_t blockMicros = static_cast<uint64_t>(m_conditions.blockSeconds * 1e6);
    // A block is heard over the period after it was taken.
    const uint64_t intoBlock =
        m_corked ? blockMicros : blockMicros - std::min(blockMicros, m_nextBlockAt - m_now);
    const int64_t block = framesInSeconds(m_conditions.blockSeconds);
    // With blocks of 480 frames at 48 kHz, m_read at 960 and 4 ms into the block, 960 - 480 + 192
    // gives 672.
    return std::max<int64_t>(0, m_read - block + framesInSeconds(static_cast<double>(intoBlock) / 1e6));
}

int64_t SimulatedOutput::writableFrames() noexcept {
    // Measured from what was written, not from what landed, so audio still on its way is not asked
    // for twice.
    return std::max<int64_t>(0, framesInSeconds(m_conditions.bufferSeconds) - (m_writeEnd - m_read));
}

void SimulatedOutput::write(int64_t frame, const float* interleaved, int64_t count) noexcept {
    const int channels = m_format.channelCount;
    // A rewrite of earlier frames can move the end back, and the room after it then counts as
    // writable again.
    m_writeEnd = frame + count;
    send(Landing{
        m_now + writerDelay(), frame, std::vector<float>(interleaved, interleaved + count * channels), {}});
}

}  // namespace quenlo
