#include "engine/PlayerNode.h"

#include <algorithm>
#include <thread>

#include "engine/PlayerNodeState.h"
#include "engine/output/Ramp.h"

namespace quenlo {
namespace {

// Decoding runs this far ahead of the audio thread, in seconds.
constexpr double kDecodeAheadSeconds = 0.4;
// What it is sized for until a format is connected: CD quality.
constexpr AudioFormat kFirstRingFormat{44100, 2};
constexpr std::size_t kRingChunks = 1024;
constexpr std::size_t kRenderedCapacity = 256;
constexpr int64_t kChunkFrames = 2048;
// Whatever the rate, decoding runs at least this many frames ahead: an output that holds a render back
// until its frames are decoded (AudioRenderSource::isAudioPending) may ask for a few thousand at once.
constexpr int64_t kLeastLeadFrames = 3 * kChunkFrames;
constexpr uint64_t kEpochBits = 0xffff;

}  // namespace

namespace {

// How far decoding runs ahead at `sampleRate`.
int64_t leadFramesAt(double sampleRate) {
    return std::max(static_cast<int64_t>(sampleRate * kDecodeAheadSeconds), kLeastLeadFrames);
}

// The decode-ahead and a chunk, twice over: after a stop, what was decoded ahead stays in the ring until
// the audio thread drops it, and the new schedule's decode-ahead must fit beside it at once, as the
// output renders nothing while it waits for that audio to replace what is buffered.
std::size_t ringSamplesFor(const AudioFormat& format) {
    if (format.sampleRate <= 0) return 0;
    const int64_t frames = 2 * (leadFramesAt(format.sampleRate) + kChunkFrames);
    return static_cast<std::size_t>(frames) * static_cast<std::size_t>(std::max(1, format.channelCount));
}

}  // namespace

PlayerNode::State::State()
    : samples(ringSamplesFor(kFirstRingFormat)), chunks(kRingChunks), rendered(kRenderedCapacity) {}

void PlayerNode::State::sizeRingFor(const AudioFormat& ringFormat) {
    const std::size_t wanted = ringSamplesFor(ringFormat);
    std::lock_guard lock(mutex);
    if (wanted == 0 || wanted == samples.capacity() || holdsCurrentAudio()) return;
    samples.reallocate(wanted);
    chunks.reallocate(chunks.capacity());
    m_hasChunk = m_segmentEndPending = false;
    m_chunkFramesLeft = 0;
    m_epochStartPushed = 0;
}

// Called with mutex held, while nothing renders.
bool PlayerNode::State::holdsCurrentAudio() const {
    const NodeEpoch current = epoch.load(std::memory_order_acquire);
    if (!undecoded.empty() || (decoding && decoding->epoch == current) ||
        (m_hasChunk && m_chunk.epoch == current))
        return true;
    for (std::size_t i = 0; const SegmentChunk* chunk = chunks.peek(i); ++i)
        if (chunk->epoch == current) return true;
    return false;
}

// Called with mutex held.
bool PlayerNode::State::openSegment(std::unique_lock<std::mutex>& lock) {
    // Opening may seek and decode a little: not under the lock the main thread takes.
    const auto file = decoding->file;
    const AudioFormat fileFormat = file->processingFormat();
    const AudioFormat streamFormat = decoding->streamFormat;
    const int64_t startFrame = decoding->startFrame;
    const bool converts =
        streamFormat.sampleRate > 0 && streamFormat.channelCount > 0 && fileFormat != streamFormat;
    lock.unlock();
    auto reader = file->openReader(startFrame);
    auto converter = converts ? FormatConverter::make(fileFormat, streamFormat) : nullptr;
    lock.lock();
    if (!decoding || decoding->epoch != epoch.load(std::memory_order_acquire)) {
        decoding.reset();
        return false;
    }
    decoding->reader = std::move(reader);
    decoding->converter = std::move(converter);
    decoding->readerOpened = true;
    if (converts && !decoding->converter) {
        // Audio that can't be had in the stream's format is not played at another rate: the segment
        // ends at once, failed.
        recordFailure(decoding->id, FileFailure::Unsupported);
        decoding->reader.reset();
    }
    return true;
}

DecodeProgress PlayerNode::State::decodeStep(std::vector<float>& scratch) {
    std::unique_lock lock(mutex);
    const NodeEpoch currentEpoch = epoch.load(std::memory_order_acquire);
    if (decoding && decoding->epoch != currentEpoch) decoding.reset();
    if (!decoding) {
        if (undecoded.empty()) return DecodeProgress::NothingToDo;
        decoding.emplace(std::move(undecoded.front()));
        undecoded.pop_front();
    }
    if (!decoding->readerOpened && !openSegment(lock)) return DecodeProgress::Decoded;
    Segment& segment = *decoding;

    const AudioFormat fileFormat = segment.file->processingFormat();
    const AudioFormat ringFormat = segment.converter ? segment.streamFormat : fileFormat;
    const auto fileChannels = static_cast<std::size_t>(std::max(1, fileFormat.channelCount));
    const auto channels = static_cast<std::size_t>(std::max(1, ringFormat.channelCount));
    const auto leadFrames = static_cast<std::size_t>(leadFramesAt(ringFormat.sampleRate));
    const auto aheadFrames = std::min(leadFrames, samples.capacity() / channels - kChunkFrames);
    // File frames read at once: about a chunk once converted.
    const int64_t readFrames =
        segment.converter
            ? std::max<int64_t>(1,
                                int64_t(double(kChunkFrames) * fileFormat.sampleRate / ringFormat.sampleRate))
            : kChunkFrames;
    const int64_t wanted = std::min(readFrames, segment.framesLeft);
    const int64_t chunkFrames = segment.converter ? segment.converter->maxOutputFrames(wanted) : kChunkFrames;
    if (!hasRoomFor(segment.epoch, aheadFrames * channels, static_cast<std::size_t>(chunkFrames) * channels))
        return DecodeProgress::RingFull;

    scratch.resize(static_cast<std::size_t>(readFrames) * fileChannels);
    lock.unlock();
    const int64_t got = segment.reader && wanted > 0 ? segment.reader->read(scratch.data(), wanted) : 0;
    const bool ends = got == 0 || got == segment.framesLeft;
    // Only this thread ends the current segment, so it is still there.
    const std::span<const float> decoded =
        segment.converter
            ? segment.converter->convert(scratch.data(), got, ends)
            : std::span<const float>(scratch.data(), static_cast<std::size_t>(got) * fileChannels);
    lock.lock();
    if (!decoding || decoding->epoch != epoch.load(std::memory_order_acquire)) {
        decoding.reset();
        return DecodeProgress::Decoded;
    }
    segment.framesLeft -= got;
    if (got == 0 && segment.reader) recordFailure(segment.id, segment.reader->failure());
    pushChunk(segment, decoded, static_cast<int32_t>(channels), ends);
    if (ends) {
        decoding.reset();
        m_segmentsDecoding.fetch_sub(1, std::memory_order_release);
    }
    return DecodeProgress::Decoded;
}

// Called with mutex held.
void PlayerNode::State::pushChunk(const Segment& segment, std::span<const float> decoded, int32_t channels,
                                  bool endsSegment) {
    if (segment.epoch != m_pushedEpoch) {
        m_pushedEpoch = segment.epoch;
        m_epochStartPushed = samples.pushedTotal();
    }
    samples.push(decoded.data(), decoded.size());
    chunks.push(SegmentChunk{segment.epoch, segment.id,
                             static_cast<int32_t>(decoded.size() / std::size_t(channels)), channels,
                             endsSegment});
}

std::size_t PlayerNode::State::samplesAheadFor(NodeEpoch segmentEpoch) const {
    if (segmentEpoch != m_pushedEpoch) return 0;
    return static_cast<std::size_t>(samples.pushedTotal() -
                                    std::max(samples.poppedTotal(), m_epochStartPushed));
}

// When full, asks the audio thread to wake the decoder once half the decode-ahead has been played:
// a few wake-ups a second, each refilling in one go.
bool PlayerNode::State::hasRoomFor(NodeEpoch segmentEpoch, std::size_t aheadSamples,
                                   std::size_t chunkSamples) {
    if (samplesAheadFor(segmentEpoch) < aheadSamples && chunks.writable() > 0 &&
        samples.writable() >= chunkSamples)
        return true;
    m_refillBelowSamples.store(aheadSamples / 2, std::memory_order_relaxed);
    m_roomWanted.store(true, std::memory_order_release);
    return false;
}

void PlayerNode::State::discardStale(NodeEpoch currentEpoch) noexcept {
    if (m_renderEpoch != currentEpoch) {
        m_renderEpoch = currentEpoch;
        m_clockFrames = 0;
        m_clockOutputEnd.reset();
        m_rampDone = 0;
        m_segmentEndPending = false;
        publishClock(0);
    }
    if (m_hasChunk && m_chunk.epoch < currentEpoch) {
        samples.pop(nullptr, static_cast<std::size_t>(m_chunkFramesLeft * m_chunk.channels));
        m_hasChunk = false;
    }
    // Only older chunks are stale. A newer one belongs to a schedule made after `currentEpoch` was
    // read (a stop() and the decoder's first chunk can land in between): the next call plays it.
    while (const SegmentChunk* next = chunks.peek()) {
        if (next->epoch >= currentEpoch) break;
        samples.pop(nullptr,
                    static_cast<std::size_t>(next->frames) * static_cast<std::size_t>(next->channels));
        chunks.pop(nullptr, 1);
    }
}

// The clock counts rendered frames; what of them is still inside the output's latency is not heard yet.
void PlayerNode::State::publishClock(int64_t framesHeard) noexcept {
    const int64_t unheard = m_clockOutputEnd ? std::max<int64_t>(0, *m_clockOutputEnd - framesHeard) : 0;
    const int64_t heard = std::max<int64_t>(0, m_clockFrames - unheard);
    clock.store((static_cast<uint64_t>(heard) << 16) | (m_renderEpoch & kEpochBits),
                std::memory_order_release);
}

void PlayerNode::State::rewindClock(int64_t outputFrame, int64_t framesHeard) noexcept {
    if (!m_clockOutputEnd || *m_clockOutputEnd <= outputFrame) return;
    m_clockFrames = std::max<int64_t>(0, m_clockFrames - (*m_clockOutputEnd - outputFrame));
    m_clockOutputEnd = outputFrame;
    publishClock(framesHeard);
}

void PlayerNode::State::countReplayed(int64_t outputFrame, int64_t frames, int64_t framesHeard) noexcept {
    if (!m_wasPlaying) {
        m_wasPlaying = true;
        m_rampDone = 0;
    }
    m_rampDone = std::min(rampFrames, m_rampDone + frames);
    m_clockFrames += frames;
    m_clockOutputEnd = outputFrame + frames;
    publishClock(framesHeard);
}

void PlayerNode::State::rampIn(float* destination, int64_t frames, int channels) noexcept {
    const int64_t count = std::min(frames, rampFrames - m_rampDone);
    if (count <= 0) return;
    applyRamp(destination, count, channels, 0, 1, m_rampDone, rampFrames);
    m_rampDone += count;
}

int64_t PlayerNode::State::framesReady() noexcept {
    discardStale(epoch.load(std::memory_order_acquire));
    // Counted by the chunks: the decoder pushes a chunk's samples before the chunk, and samples
    // without their chunk can't be rendered yet.
    int64_t frames = m_hasChunk ? m_chunkFramesLeft : 0;
    for (std::size_t i = 0; const SegmentChunk* chunk = chunks.peek(i); ++i) {
        if (chunk->epoch != m_renderEpoch) break;
        frames += chunk->frames;
    }
    return frames;
}

int64_t PlayerNode::State::render(float* destination, int64_t frames, int channels,
                                  const RenderPosition& position) noexcept {
    discardStale(epoch.load(std::memory_order_acquire));
    if (!playing.load(std::memory_order_acquire)) {
        // Paused: the clock stands still, and the next play() fades in.
        m_wasPlaying = false;
        publishClock(position.framesHeard);
        return 0;
    }
    if (!m_wasPlaying) {
        m_wasPlaying = true;
        m_rampDone = 0;
    }

    int64_t filled = 0;
    while (true) {
        if (m_segmentEndPending) {
            // If the completion thread is behind, hold the next segment back rather than lose a completion.
            if (!rendered.push(SegmentRendered{m_chunk.segmentId, position.outputFrame + filled,
                                               position.outputRun, position.cuts}))
                break;
            segmentEnds.add(position.outputFrame + filled);
            m_segmentEndPending = false;
            m_hasChunk = false;
        }
        if (filled == frames) break;
        if (!m_hasChunk) {
            const SegmentChunk* next = chunks.peek();
            if (next == nullptr || next->epoch != m_renderEpoch) break;
            m_chunk = *next;
            chunks.pop(nullptr, 1);
            m_chunkFramesLeft = m_chunk.frames;
            m_hasChunk = true;
        }
        if (m_chunk.channels != channels) {
            // Decoded for another layout than the connection carries: it can't be played.
            samples.pop(nullptr, static_cast<std::size_t>(m_chunkFramesLeft * m_chunk.channels));
            m_chunkFramesLeft = 0;
        }
        const int64_t count = std::min(frames - filled, m_chunkFramesLeft);
        samples.pop(destination + filled * channels, static_cast<std::size_t>(count * channels));
        filled += count;
        m_chunkFramesLeft -= count;
        if (m_chunkFramesLeft == 0) {
            if (m_chunk.endsSegment)
                m_segmentEndPending = true;
            else
                m_hasChunk = false;
        }
    }
    // The clock follows the output while playing, also past the end of the schedule, but not while
    // the decoder is late: then the position stays with the audio.
    const bool starved = filled < frames && (isDecoding() || chunks.readable() > 0 || m_segmentEndPending);
    const int64_t counted = starved ? filled : frames;
    m_clockFrames += counted;
    m_clockOutputEnd = position.outputFrame + counted;
    publishClock(position.framesHeard);
    // A segment scheduled after a stop that starts where the last one ended is its continuation.
    if (position.joinsSegmentEnd && m_rampDone == 0 && filled > 0) m_rampDone = rampFrames;
    rampIn(destination, filled, channels);
    return filled;
}

// Called with mutex held.
void PlayerNode::State::recordFailure(uint64_t segmentId, std::optional<FileFailure> failure) {
    const auto found = unfinished.find(segmentId);
    if (found != unfinished.end()) found->second.failure = failure;
}

PlayerNode::CompletionHandler PlayerNode::State::takeHandler(uint64_t segmentId) {
    std::lock_guard lock(mutex);
    const auto found = unfinished.find(segmentId);
    if (found == unfinished.end()) return {};
    Unfinished segment = std::move(found->second);
    unfinished.erase(found);
    if (segment.failure && segment.onFailure)
        return [onFailure = std::move(segment.onFailure), failure = *segment.failure] { onFailure(failure); };
    return std::move(segment.onCompletion);
}

PlayerNode::PlayerNode() : m_state(std::make_unique<State>()) {}

PlayerNode::~PlayerNode() {
    if (m_state->host != nullptr) m_state->host->detach(*m_state);
}

void PlayerNode::scheduleSegment(std::shared_ptr<const AudioFile> file, int64_t startFrame,
                                 uint32_t frameCount, CompletionHandler onCompletion,
                                 FailureHandler onFailure) {
    GraphHost* host = nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        State::Segment segment;
        segment.id = m_state->nextSegmentId++;
        segment.epoch = m_state->epoch.load(std::memory_order_relaxed);
        segment.file = std::move(file);
        segment.streamFormat = m_state->format;
        if (segment.file) m_state->clockFileRate = segment.file->sampleRate();
        segment.startFrame = std::max<int64_t>(0, startFrame);
        const int64_t available = segment.file ? segment.file->length() - segment.startFrame : 0;
        segment.framesLeft = std::clamp<int64_t>(available, 0, frameCount);
        m_state->unfinished.emplace(segment.id,
                                    State::Unfinished{std::move(onCompletion), std::move(onFailure), {}});
        m_state->undecoded.push_back(std::move(segment));
        m_state->m_segmentsDecoding.fetch_add(1, std::memory_order_release);
        host = m_state->host;
    }
    if (host != nullptr) host->wakeDecoder();
}

void PlayerNode::play() {
    m_state->playedSinceStop.store(true, std::memory_order_release);
    m_state->playing.store(true, std::memory_order_release);
    if (m_state->host == nullptr) return;
    m_state->host->wakeDecoder();
    m_state->host->nodePlays(*m_state);
}

void PlayerNode::pause() {
    m_state->playing.store(false, std::memory_order_release);
    if (m_state->host != nullptr) m_state->host->nodePauses(*m_state);
}

void PlayerNode::stop() {
    std::vector<CompletionHandler> discarded;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->playing.store(false, std::memory_order_release);
        m_state->playedSinceStop.store(false, std::memory_order_release);
        m_state->epoch.fetch_add(1, std::memory_order_acq_rel);
        m_state->undecoded.clear();
        m_state->m_segmentsDecoding.store(0, std::memory_order_release);
        for (auto& [id, segment] : m_state->unfinished) discarded.push_back(std::move(segment.onCompletion));
        m_state->unfinished.clear();
    }
    if (m_state->host != nullptr) m_state->host->nodeStops(*m_state);
    if (discarded.empty()) return;
    if (m_state->host != nullptr) {
        m_state->host->postCompletions(std::move(discarded));
        m_state->host->wakeDecoder();
    } else {
        // Not attached, so no engine thread exists; still never the caller's thread.
        std::thread([handlers = std::move(discarded)] {
            for (const auto& handler : handlers)
                if (handler) handler();
        }).detach();
    }
}

bool PlayerNode::isPlaying() const {
    return m_state->playing.load(std::memory_order_acquire);
}

std::optional<PlayerTime> PlayerNode::playerTime() const {
    if (m_state->host == nullptr || !m_state->host->isRunning() ||
        !m_state->playedSinceStop.load(std::memory_order_acquire) || m_state->format.sampleRate <= 0)
        return std::nullopt;
    const uint64_t clock = m_state->clock.load(std::memory_order_acquire);
    const uint64_t currentEpoch = m_state->epoch.load(std::memory_order_acquire);
    const bool current = (clock & kEpochBits) == (currentEpoch & kEpochBits);
    const int64_t streamFrames = current ? static_cast<int64_t>(clock >> 16) : 0;
    // The stream's frames, told in the file's: the model seeks and counts in those.
    const double streamRate = m_state->format.sampleRate;
    const double fileRate = m_state->clockFileRate > 0 ? m_state->clockFileRate : streamRate;
    return PlayerTime{static_cast<int64_t>(double(streamFrames) * fileRate / streamRate), fileRate};
}

}  // namespace quenlo
