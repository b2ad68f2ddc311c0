#include "engine/AudioEngine.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/EqualizerState.h"
#include "engine/PlayerNodeState.h"
#include "engine/RenderHistory.h"
#include "engine/WakeSignal.h"
#include "engine/output/Ramp.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace quenlo {
namespace {

// A caller waiting for decoded audio looks again at least this often.
constexpr auto kReadyPoll = std::chrono::milliseconds(10);
// How often rendered segments are checked against what the output has played.
constexpr auto kCompletionPoll = std::chrono::milliseconds(5);
// What is kept of the rendered audio for rendering it again, in seconds: more than an output buffers.
constexpr double kRerenderSeconds = 0.75;
// The processing state is kept at every multiple of this many output frames: a render again starts
// at most this far before the audio it replaces.
constexpr int64_t kCheckpointFrames = 1024;
// A change of volume glides over this long, in seconds.
constexpr double kVolumeRampSeconds = 0.003;

// Filters fed silence decay into denormal numbers, which are slow on x86; flush them to zero.
class DenormalsAreZero {
public:
#if defined(__SSE__)
    DenormalsAreZero() : m_saved(_mm_getcsr()) {
        _mm_setcsr(m_saved | 0x8040);
    }
    ~DenormalsAreZero() {
        _mm_setcsr(m_saved);
    }

private:
    unsigned m_saved;
#endif
};

}  // namespace

struct AudioEngine::State final : AudioRenderSource, GraphHost {
    explicit State(std::unique_ptr<AudioOutput> audioOutput, MainMixer& mainMixer)
        : output(std::move(audioOutput)), mixer(mainMixer) {
        output->setEventHandler(
            [this](OutputEvent event, const char* cause) { noteOutputEvent(event, cause); });
        decoderThread = std::thread([this] { runDecoder(); });
        // Named, so that its CPU time can be told apart (top -H, /proc/self/task).
        pthread_setname_np(decoderThread.native_handle(), "quenlo-decoder");
        completionThread = std::thread([this] { runCompletions(); });
    }

    ~State() {
        {
            std::lock_guard lock(mutex);
            quitting = true;
        }
        decoderWake.notify();
        wakeCompletions();
        decoded.notify_all();
        decoderThread.join();
        completionThread.join();
        // Before the members its event handler touches.
        output.reset();
    }

    // GraphHost
    void wakeDecoder() override { decoderWake.notify(); }

    void postCompletions(std::vector<PlayerNode::CompletionHandler> handlers) override {
        {
            std::lock_guard lock(mutex);
            for (auto& handler : handlers) discarded.push_back(std::move(handler));
        }
        wakeCompletions();
    }

    bool isRunning() const override { return running.load(std::memory_order_acquire); }
    void nodePlays(PlayerNode::State& node) override {
        if (!isRendering(node)) return;
        output->resume();
    }
    void nodePauses(PlayerNode::State& node) override {
        if (!isRendering(node)) return;
        output->pause();
    }
    void nodeStops(PlayerNode::State& node) override {
        if (!isRendering(node)) return;
        output->flush();
    }
    void settingsChanged(EqualizerUnit& unit) override {
        if (isRunning() && renderUnit == &unit) output->refresh();
    }
    bool isRendering(const PlayerNode::State& node) const { return isRunning() && renderNode == &node; }
    void detach(PlayerNode::State& node) override;
    void detach(EqualizerUnit& unit) override;
    void stopOutput();

    // AudioRenderSource
    int64_t render(float* destination, int64_t frameCount, int64_t outputFrame,
                   int64_t framesHeard) noexcept override;
    bool rerender(float* destination, int64_t outputFrame, int64_t frameCount) noexcept override;
    void waitUntilReady(int64_t frameCount) override;
    bool isAudioPending(int64_t frameCount) noexcept override {
        return renderNode != nullptr && renderNode->playing.load(std::memory_order_acquire) &&
               renderNode->isDecoding() && renderNode->framesReady() < frameCount;
    }
    // The completion thread's rule (fireHeardCompletions) on the same timeline: a segment counts as
    // heard within the lead of its end. Without the playing condition, as a pause after a completion
    // must not cut away what it joined.
    std::optional<int64_t> completedUntil(int64_t framesHeard) noexcept override {
        return renderNode != nullptr ? renderNode->segmentEnds.lastAtOrBefore(framesHeard + renderLeadFrames)
                                     : std::nullopt;
    }
    void joinsSegmentEnd(int64_t outputFrame) noexcept override;

    // Output's thread: kept in atomics for the completion thread, which tells the engine's client.
    void noteOutputEvent(OutputEvent event, const char* cause) noexcept;
    void reportOutputEvents();

    void runDecoder();
    void runCompletions();
    bool fireHeardCompletions();
    void wakeCompletions() {
        completionSignal.notify();
        completionWake.notify_all();
    }
    // Audio thread: unheard audio from `outputFrame` on is being replaced.
    void noteCut(int64_t outputFrame, int64_t framesHeard) noexcept;
    // Audio thread: the filters as they were at the segment end that `outputFrame` joins; false when
    // that is no longer known.
    bool continueFiltersAtJoin(int64_t outputFrame) noexcept;
    // Main thread, once the output has stopped: keeps the filters' state at the end of the last
    // segment heard, for the next start() that joins it.
    void keepJoinState();
    void keepForResume(int64_t outputFrame, int64_t framesHeard) noexcept;
    // Audio thread: plays what keepForResume() kept, once the node plays again; returns the frames.
    int64_t replay(float* destination, int64_t frameCount, int64_t outputFrame, int64_t framesHeard) noexcept;
    // Audio thread: the equalizer and the volume as they were just before `outputFrame`, from the
    // newest checkpoint before it and the audio rendered since; false when that is no longer kept.
    bool restoreStateAt(int64_t outputFrame) noexcept;
    // Audio thread: equalizer and volume, keeping checkpoints of their state for rerender().
    void process(float* destination, int64_t frameCount, int64_t outputFrame) noexcept;
    void applyVolume(float* destination, int64_t frameCount) noexcept;

    std::unique_ptr<AudioOutput> output;
    MainMixer& mixer;

    // Main thread: the graph.
    std::vector<PlayerNode*> attachedNodes;
    std::vector<EqualizerUnit*> attachedUnits;
    PlayerNode* nodeIntoUnit = nullptr;
    EqualizerUnit* unitIntoMixer = nullptr;
    AudioFormat mixerFormat;

    // Fixed while the output runs; read by the audio thread.
    PlayerNode::State* renderNode = nullptr;
    EqualizerUnit* renderUnit = nullptr;
    int renderChannels = 0;
    int64_t renderLeadFrames = 0;  // the completion lead
    int64_t renderedEnd = 0;       // audio thread: the output frame just after the last one rendered
    int64_t nodeAudioStart = 0;    // audio thread: the output frame of the node's first audio in its epoch
    int64_t nodeAudioEnd = 0;      // audio thread: the output frame just after the node's last audio
    uint64_t nodeAudioEpoch = 0;   // audio thread: the node's epoch when it rendered that audio
    // Audio thread: what the node had rendered beyond a pause's cut, unheard, sized at start().
    std::vector<float> resumeAudio;
    int64_t resumeFrames = 0;  // 0: nothing kept
    int64_t resumeDone = 0;
    uint64_t resumeEpoch = 0;
    bool resumeFadesIn = false;  // false: the kept audio starts where the node's own did, faded or joined
    // Audio thread: the filters as they were where the kept audio begins, sized at start(), so that it
    // continues as it would have without the pause.
    std::vector<EqualizerUnit::State::Band> resumeBands;
    bool resumeBandsKept = false;
    // Audio thread: where fresh audio joins a segment's end (joinsSegmentEnd).
    int64_t joinFrame = std::numeric_limits<int64_t>::min();
    // The filters at the end of the last segment heard before the output stopped (keepJoinState): a
    // player starts the engine again for every track, and the next one joins that end.
    std::vector<EqualizerUnit::State::Band> joinBands;
    AudioFormat joinFormat;
    bool joinBandsKept = false;
    // Audio thread: the kept audio's fade-in, applied after the filters that continue (replay()).
    int64_t replayFadeFrom = 0;
    int64_t replayFadeFrames = 0;
    int64_t replayFadeEnd =
        std::numeric_limits<int64_t>::min();  // the output frame after the last one faded so
    GainRamp volume;                          // audio thread: the volume as rendered, gliding to the mixer's
    RenderHistory history;                    // audio thread, sized at start()
    std::vector<float> warmUp;  // audio thread: scratch for audio rendered again before what is replaced
    std::atomic<uint64_t> outputRun{0};
    std::atomic<bool> running{false};
    // Where the output last replaced unheard audio, and how often it has; a segment whose end was
    // rendered past the cut was not heard to its end and completes only once the node plays again.
    std::atomic<uint64_t> cuts{0};
    std::atomic<int64_t> cutFrame{0};

    // Output events, from the output's thread to the completion thread.
    std::atomic<bool> outputLost{false};
    std::atomic<bool> lossPending{false};
    std::atomic<bool> corkRequestPending{false};
    std::atomic<const char*> lossCause{""};
    AudioEngine::OutputEventHandler eventHandler;  // set on the main thread before start()

    // Guarded by mutex: the engine threads' work and their membership lists.
    std::mutex mutex;
    // Held by the decoder thread while it decodes for a node, so that a node is never detached mid-step.
    std::mutex decodingStep;
    // The decoder sleeps on this until there is work: a schedule, a play, a stop, or room in a ring.
    WakeSignal decoderWake;
    // The completion thread sleeps on the signal while nothing awaits being heard (the audio thread
    // wakes it when a segment's last frame is rendered), and polls the output's clock while something does.
    WakeSignal completionSignal;
    std::condition_variable completionWake;
    std::condition_variable decoded;
    bool quitting = false;
    std::vector<PlayerNode::State*> decodingNodes;
    struct Rendered {
        PlayerNode::State* node;
        SegmentRendered segment;
    };
    std::deque<Rendered> awaitingHeard;
    std::vector<PlayerNode::CompletionHandler> discarded;
    uint64_t finishedRun = 0;  // every segment rendered in this run or before counts as heard
    int64_t leadFrames = 0;    // a playing segment counts as heard this long before its end is

    std::thread decoderThread;
    std::thread completionThread;
};

int64_t AudioEngine::State::render(float* destination, int64_t frameCount, int64_t outputFrame,
                                   int64_t framesHeard) noexcept {
    DenormalsAreZero denormalsAreZero;
    const int channels = renderChannels;
    if (outputFrame < renderedEnd) noteCut(outputFrame, framesHeard);
    int64_t filled = 0;
    if (renderNode != nullptr) {
        // Read before rendering: a stop() landing mid-render must not label the old audio with the
        // new epoch, or a seek's cut would keep it and replay it unfaded.
        const uint64_t epoch = renderNode->epoch.load(std::memory_order_acquire);
        filled = replay(destination, frameCount, outputFrame, framesHeard);
        const int64_t nodeFrame = outputFrame + filled;
        const RenderPosition position{nodeFrame, framesHeard, outputRun.load(std::memory_order_relaxed),
                                      cuts.load(std::memory_order_relaxed),
                                      renderNode->segmentEnds.lastAtOrBefore(nodeFrame) == nodeFrame};
        filled +=
            renderNode->render(destination + filled * channels, frameCount - filled, channels, position);
        if (filled > 0) {
            if (epoch != nodeAudioEpoch) nodeAudioStart = outputFrame;
            nodeAudioEnd = outputFrame + filled;
            nodeAudioEpoch = epoch;
        }
        if (renderNode->takeRoomRequest()) decoderWake.notify();
        if (renderNode->rendered.readable() > 0) completionSignal.notify();
    }
    std::fill(destination + filled * channels, destination + frameCount * channels, 0.0f);
    history.recordDry(outputFrame, destination, frameCount);
    process(destination, frameCount, outputFrame);
    if (replayFadeFrames > 0) {
        applyRamp(destination, replayFadeFrames, channels, 0, 1, replayFadeFrom, renderNode->rampFrames);
        replayFadeFrames = 0;
    }
    renderedEnd = outputFrame + frameCount;
    return filled;
}

void AudioEngine::State::noteCut(int64_t outputFrame, int64_t framesHeard) noexcept {
    cutFrame.store(outputFrame, std::memory_order_relaxed);
    cuts.fetch_add(1, std::memory_order_release);
    if (renderNode != nullptr) renderNode->segmentEnds.forgetAfter(outputFrame);
    // What the node rendered beyond the cut is what it plays first when it plays (a pause's cut, or a
    // rewrite that overtook audio the node already rendered); after a stop (a seek, a new schedule)
    // it is not.
    if (renderNode != nullptr && resumeFrames == 0 &&
        renderNode->epoch.load(std::memory_order_acquire) == nodeAudioEpoch)
        keepForResume(outputFrame, framesHeard);
    // What follows a segment's end joins it: the filters go on as if nothing was cut.
    const bool filtersGoOn = outputFrame == joinFrame && continueFiltersAtJoin(outputFrame);
    // What was rendered before the cut no longer leads up to what follows it.
    history.forgetAll();
    // Nor does the filters' memory: what follows the cut follows the old audio's fade to silence.
    // What a pause kept resumes with the filters it met (keepForResume).
    if (!filtersGoOn) renderUnit->m_state->clearFilters();
}

void AudioEngine::State::joinsSegmentEnd(int64_t outputFrame) noexcept {
    if (renderNode == nullptr) return;
    // Before this start() the end was the last run's, which the node no longer knows of.
    RecentSegmentEnds& ends = renderNode->segmentEnds;
    ends.forgetAfter(outputFrame);
    if (ends.lastAtOrBefore(outputFrame) != outputFrame) ends.add(outputFrame);
    joinFrame = outputFrame;
}

bool AudioEngine::State::continueFiltersAtJoin(int64_t outputFrame) noexcept {
    if (outputFrame >= 0) return restoreStateAt(outputFrame);
    std::vector<EqualizerUnit::State::Band>& bands = renderUnit->m_state->bands;
    if (!joinBandsKept || joinBands.size() != bands.size()) return false;
    std::copy(joinBands.begin(), joinBands.end(), bands.begin());
    return true;
}

void AudioEngine::State::keepJoinState() {
    joinBandsKept = false;
    if (renderNode == nullptr || renderUnit == nullptr) return;
    // The end the output keeps, by the same rule (completedUntil).
    const std::optional<int64_t> end = completedUntil(output->framesHeard());
    if (!end || !restoreStateAt(*end)) return;
    joinBands = renderUnit->m_state->bands;
    joinFormat = mixerFormat;
    joinBandsKept = true;
}

void AudioEngine::State::keepForResume(int64_t outputFrame, int64_t framesHeard) noexcept {
    // A cut before the node's first audio keeps all of it, to play from the cut as it was: it starts
    // with the node's own fade-in, or joins a segment's end, after what the cut faded out.
    const int64_t keptFrom = std::max(outputFrame, nodeAudioStart);
    const int64_t frames = std::min(renderedEnd, nodeAudioEnd) - keptFrom;
    if (frames <= 0 || frames * renderChannels > static_cast<int64_t>(resumeAudio.size())) return;
    history.copyDry(keptFrom, frames, resumeAudio.data());
    EqualizerUnit::State& equalizer = *renderUnit->m_state;
    resumeFadesIn = outputFrame > nodeAudioStart;
    resumeBandsKept =
        resumeFadesIn && equalizer.bands.size() == resumeBands.size() && restoreStateAt(outputFrame);
    if (resumeBandsKept) std::copy(equalizer.bands.begin(), equalizer.bands.end(), resumeBands.begin());
    resumeFrames = frames;
    resumeDone = 0;
    resumeEpoch = renderNode->epoch.load(std::memory_order_acquire);
    renderNode->rewindClock(outputFrame, framesHeard);
}

int64_t AudioEngine::State::replay(float* destination, int64_t frameCount, int64_t outputFrame,
                                   int64_t framesHeard) noexcept {
    if (resumeFrames == 0 || !renderNode->playing.load(std::memory_order_acquire)) return 0;
    // A stop or a new schedule since the pause: what was kept is not what comes next.
    if (renderNode->epoch.load(std::memory_order_acquire) != resumeEpoch) {
        resumeFrames = 0;
        return 0;
    }
    const int64_t count = std::min(frameCount, resumeFrames - resumeDone);
    if (resumeDone == 0 && resumeBandsKept)
        std::copy(resumeBands.begin(), resumeBands.end(), renderUnit->m_state->bands.begin());
    std::copy_n(resumeAudio.data() + resumeDone * renderChannels, count * renderChannels, destination);
    const int64_t rampFrames = renderNode->rampFrames;
    const int64_t ramped = resumeFadesIn ? std::clamp<int64_t>(rampFrames - resumeDone, 0, count) : 0;
    if (resumeBandsKept && ramped > 0) {
        // Faded before filters that go on, their memory would sound at once at full level.
        replayFadeFrom = resumeDone;
        replayFadeFrames = ramped;
        replayFadeEnd = outputFrame + ramped;
    } else {
        applyRamp(destination, ramped, renderChannels, 0, 1, resumeDone, rampFrames);
    }
    renderNode->countReplayed(outputFrame, count, framesHeard);
    resumeDone += count;
    if (resumeDone == resumeFrames) resumeFrames = 0;
    return count;
}

void AudioEngine::State::process(float* destination, int64_t frameCount, int64_t outputFrame) noexcept {
    EqualizerUnit::State& equalizer = *renderUnit->m_state;
    for (int64_t done = 0; done < frameCount;) {
        const int64_t frame = outputFrame + done;
        // Below 0 (a replacement reaching back before start()) the remainder is negative.
        const int64_t intoSpan = frame % kCheckpointFrames;
        if (intoSpan == 0 || !history.hasCheckpoints()) history.recordCheckpoint(frame, equalizer, volume);
        const int64_t toNextCheckpoint = intoSpan >= 0 ? kCheckpointFrames - intoSpan : -intoSpan;
        const int64_t count = std::min(frameCount - done, toNextCheckpoint);
        float* block = destination + done * renderChannels;
        equalizer.process(renderUnit->bands(), renderUnit->bypass(), block, count);
        applyVolume(block, count);
        done += count;
    }
}

// Starts from the newest checkpoint at or before `outputFrame`: from there on, what was rendered is
// rendered again from the node's kept audio, the same up to the changes of settings since.
bool AudioEngine::State::rerender(float* destination, int64_t outputFrame, int64_t frameCount) noexcept {
    DenormalsAreZero denormalsAreZero;
    // A fade applied after the filters is not in what is kept for rendering again.
    if (frameCount <= 0 || outputFrame + frameCount != renderedEnd || outputFrame < replayFadeEnd ||
        !restoreStateAt(outputFrame))
        return false;
    history.copyDry(outputFrame, frameCount, destination);
    process(destination, frameCount, outputFrame);
    return true;
}

bool AudioEngine::State::restoreStateAt(int64_t outputFrame) noexcept {
    const RenderHistory::Checkpoint* checkpoint = history.checkpointAtOrBefore(outputFrame, renderedEnd);
    if (checkpoint == nullptr) return false;
    history.restore(*checkpoint, *renderUnit->m_state);
    volume = checkpoint->volume;
    const int64_t checkpointFrame = checkpoint->frame;
    history.forgetAfter(checkpointFrame);
    const int64_t warmUpFrames = static_cast<int64_t>(warmUp.size()) / renderChannels;
    for (int64_t frame = checkpointFrame; frame < outputFrame;) {
        const int64_t count = std::min(warmUpFrames, outputFrame - frame);
        history.copyDry(frame, count, warmUp.data());
        process(warmUp.data(), count, frame);
        frame += count;
    }
    return true;
}

void AudioEngine::State::noteOutputEvent(OutputEvent event, const char* cause) noexcept {
    if (event == OutputEvent::Lost) {
        lossCause.store(cause != nullptr ? cause : "", std::memory_order_relaxed);
        outputLost.store(true, std::memory_order_release);
        lossPending.store(true, std::memory_order_release);
    } else {
        corkRequestPending.store(true, std::memory_order_release);
    }
    wakeCompletions();
}

void AudioEngine::State::reportOutputEvents() {
    if (lossPending.exchange(false, std::memory_order_acq_rel) && eventHandler)
        eventHandler(OutputEvent::Lost, lossCause.load(std::memory_order_relaxed));
    if (corkRequestPending.exchange(false, std::memory_order_acq_rel) && eventHandler)
        eventHandler(OutputEvent::CorkRequested, "");
}

// A change of volume glides over a fixed time, however the output cuts its buffers, so that it never steps.
void AudioEngine::State::applyVolume(float* destination, int64_t frameCount) noexcept {
    volume.retarget(mixer.outputVolume());
    volume.apply(destination, frameCount, renderChannels);
}

void AudioEngine::State::waitUntilReady(int64_t frameCount) {
    PlayerNode::State* node = renderNode;
    if (node == nullptr) return;
    // Without this the decoder could rest at a lead smaller than `frameCount` and never be woken.
    node->requestLead(frameCount);
    decoderWake.notify();
    std::unique_lock lock(mutex);
    while (!quitting && node->playing.load(std::memory_order_acquire) && node->framesReady() < frameCount &&
           node->isDecoding()) {
        if (node->takeRoomRequest()) decoderWake.notify();
        decoded.wait_for(lock, kReadyPoll);
    }
    node->requestLead(0);
}

// Decodes while any node has work and room; otherwise sleeps until woken, never on a timer.
void AudioEngine::State::runDecoder() {
    std::vector<float> scratch;
    std::vector<PlayerNode::State*> nodes;
    while (true) {
        const uint32_t seen = decoderWake.snapshot();
        bool progressed = false;
        {
            std::unique_lock lock(mutex);
            if (quitting) return;
            nodes = decodingNodes;
            std::lock_guard step(decodingStep);
            lock.unlock();
            for (PlayerNode::State* node : nodes)
                progressed = node->decodeStep(scratch) == DecodeProgress::Decoded || progressed;
        }
        if (progressed) {
            // Taking the lock orders the notify after a waiter's check in waitUntilReady().
            { std::lock_guard lock(mutex); }
            decoded.notify_all();
            continue;
        }
        decoderWake.wait(seen);
    }
}

// True while rendered segments still wait to be heard.
bool AudioEngine::State::fireHeardCompletions() {
    std::vector<PlayerNode::CompletionHandler> ready;
    bool awaiting = false;
    {
        std::lock_guard lock(mutex);
        for (PlayerNode::State* node : decodingNodes) {
            SegmentRendered segment;
            while (node->rendered.pop(&segment, 1) == 1) awaitingHeard.push_back({node, segment});
        }
        const uint64_t run = outputRun.load(std::memory_order_acquire);
        const int64_t heard = output->framesHeard();
        const uint64_t cutCount = cuts.load(std::memory_order_acquire);
        const int64_t cutAt = cutFrame.load(std::memory_order_relaxed);
        while (!awaitingHeard.empty()) {
            const Rendered& next = awaitingHeard.front();
            const SegmentRendered& segment = next.segment;
            const bool cutAway = segment.cuts < cutCount && segment.outputFrame > cutAt;
            const bool playing = next.node->playing.load(std::memory_order_acquire);
            // While playing, its last moments count as heard already: what follows has time to join it.
            const bool nearlyHeard = playing && segment.outputFrame <= heard + leadFrames;
            const bool isHeard = segment.outputRun <= finishedRun ||
                                 (segment.outputRun == run &&
                                  (cutAway ? playing : segment.outputFrame <= heard || nearlyHeard));
            if (!isHeard) break;
            ready.push_back(next.node->takeHandler(next.segment.segmentId));
            awaitingHeard.pop_front();
        }
        for (auto& handler : discarded) ready.push_back(std::move(handler));
        discarded.clear();
        awaiting = !awaitingHeard.empty();
    }
    for (const auto& handler : ready)
        if (handler) handler();
    return awaiting;
}

void AudioEngine::State::runCompletions() {
    while (true) {
        const uint32_t seen = completionSignal.snapshot();
        {
            std::lock_guard lock(mutex);
            if (quitting) return;
        }
        reportOutputEvents();
        if (!fireHeardCompletions()) {
            completionSignal.wait(seen);
            continue;
        }
        std::unique_lock lock(mutex);
        completionWake.wait_for(lock, kCompletionPoll, [this] { return quitting; });
    }
}

void AudioEngine::State::stopOutput() {
    if (!isRunning()) return;
    output->stop();
    keepJoinState();
    running.store(false, std::memory_order_release);
    outputLost.store(false, std::memory_order_release);
    {
        // What was handed to the output before it stopped is all of it that will be heard.
        std::lock_guard lock(mutex);
        finishedRun = outputRun.load(std::memory_order_acquire);
    }
    wakeCompletions();
}

void AudioEngine::State::detach(PlayerNode::State& node) {
    if (renderNode == &node) stopOutput();
    std::erase_if(attachedNodes, [&](PlayerNode* attached) { return attached->m_state.get() == &node; });
    if (nodeIntoUnit != nullptr && nodeIntoUnit->m_state.get() == &node) nodeIntoUnit = nullptr;
    {
        std::lock_guard lock(mutex);
        std::erase(decodingNodes, &node);
        std::erase_if(awaitingHeard, [&](const Rendered& rendered) { return rendered.node == &node; });
    }
    // Wait out a decoding step that may still be using the node.
    std::lock_guard step(decodingStep);
    node.host = nullptr;
}

void AudioEngine::State::detach(EqualizerUnit& unit) {
    if (renderUnit == &unit) stopOutput();
    std::erase(attachedUnits, &unit);
    if (unitIntoMixer == &unit) unitIntoMixer = nullptr;
    unit.m_state->host = nullptr;
}

AudioEngine::AudioEngine(std::unique_ptr<AudioOutput> output)
    : m_state(std::make_unique<State>(std::move(output), m_mixer)) {
    m_mixer.m_onChange = [state = m_state.get()] {
        if (state->isRunning()) state->output->refresh();
    };
}

AudioEngine::~AudioEngine() {
    m_mixer.m_onChange = nullptr;
    stop();
    for (PlayerNode* node : m_state->attachedNodes) node->m_state->host = nullptr;
    for (EqualizerUnit* unit : m_state->attachedUnits) unit->m_state->host = nullptr;
}

void AudioEngine::attach(PlayerNode& node) {
    if (std::find(m_state->attachedNodes.begin(), m_state->attachedNodes.end(), &node) !=
        m_state->attachedNodes.end())
        return;
    m_state->attachedNodes.push_back(&node);
    node.m_state->host = m_state.get();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->decodingNodes.push_back(node.m_state.get());
    }
    m_state->wakeDecoder();
}

void AudioEngine::attach(EqualizerUnit& unit) {
    if (std::find(m_state->attachedUnits.begin(), m_state->attachedUnits.end(), &unit) !=
        m_state->attachedUnits.end())
        return;
    m_state->attachedUnits.push_back(&unit);
    unit.m_state->host = m_state.get();
}

void AudioEngine::connect(PlayerNode& source, EqualizerUnit& destination, const AudioFormat& format) {
    attach(source);
    attach(destination);
    m_state->nodeIntoUnit = &source;
    source.m_state->format = format;
    if (!m_state->isRunning()) source.m_state->sizeRingFor(format);
}

void AudioEngine::connect(EqualizerUnit& source, MainMixer&, const AudioFormat& format) {
    attach(source);
    m_state->unitIntoMixer = &source;
    m_state->mixerFormat = format;
}

void AudioEngine::disconnectNodeOutput(PlayerNode& node) {
    if (m_state->nodeIntoUnit == &node) m_state->nodeIntoUnit = nullptr;
}

void AudioEngine::disconnectNodeOutput(EqualizerUnit& unit) {
    if (m_state->unitIntoMixer == &unit) m_state->unitIntoMixer = nullptr;
}

MainMixer& AudioEngine::mainMixer() {
    return m_mixer;
}

void AudioEngine::prepare() {
    if (m_state->unitIntoMixer != nullptr && !isRunning()) {
        EqualizerUnit& unit = *m_state->unitIntoMixer;
        unit.m_state->prepare(m_state->mixerFormat, unit.bands(), unit.bypass());
    }
}

bool AudioEngine::start(std::string* error) {
    // A lost output is tidied away first, so that this start connects again.
    if (m_state->outputLost.load(std::memory_order_acquire)) stop();
    if (isRunning()) return true;
    State& state = *m_state;
    if (state.unitIntoMixer == nullptr || state.nodeIntoUnit == nullptr ||
        state.mixerFormat.channelCount <= 0 || state.mixerFormat.sampleRate <= 0) {
        if (error != nullptr) *error = "Nothing is connected to the output.";
        return false;
    }
    if (state.mixerFormat.channelCount > kMaxChannels) {
        if (error != nullptr) *error = "The output can't play more than 8 channels.";
        return false;
    }
    if (state.unitIntoMixer->m_state->preparedFor != state.mixerFormat) prepare();
    state.renderNode = state.nodeIntoUnit->m_state.get();
    state.renderUnit = state.unitIntoMixer;
    state.renderChannels = state.mixerFormat.channelCount;
    state.renderedEnd = state.nodeAudioEnd = 0;
    state.renderNode->segmentEnds.clear();
    state.resumeFrames = state.resumeDone = 0;
    state.resumeBands.assign(state.renderUnit->bands().size(), EqualizerUnit::State::Band{});
    state.resumeBandsKept = false;
    state.replayFadeFrames = 0;
    state.replayFadeEnd = std::numeric_limits<int64_t>::min();
    state.joinFrame = std::numeric_limits<int64_t>::min();
    if (state.joinFormat != state.mixerFormat) state.joinBandsKept = false;
    state.renderNode->rampFrames =
        static_cast<int64_t>(state.output->fadeSeconds() * state.mixerFormat.sampleRate);
    const float volumeNow = m_mixer.outputVolume();
    const auto volumeRampFrames =
        std::max<int64_t>(1, static_cast<int64_t>(kVolumeRampSeconds * state.mixerFormat.sampleRate));
    state.volume = GainRamp{volumeNow, volumeNow, volumeRampFrames, volumeRampFrames};
    state.history.prepare(state.renderChannels,
                          static_cast<int64_t>(kRerenderSeconds * state.mixerFormat.sampleRate),
                          state.renderUnit->bands().size());
    state.resumeAudio.assign(static_cast<std::size_t>(kRerenderSeconds * state.mixerFormat.sampleRate) *
                                 static_cast<std::size_t>(state.renderChannels),
                             0.0f);
    state.warmUp.assign(static_cast<std::size_t>(kCheckpointFrames * state.renderChannels), 0.0f);
    {
        std::lock_guard lock(state.mutex);
        state.leadFrames =
            static_cast<int64_t>(state.output->completionLeadSeconds() * state.mixerFormat.sampleRate);
        state.renderLeadFrames = state.leadFrames;
        state.outputRun.fetch_add(1, std::memory_order_acq_rel);
    }
    std::string outputError;
    if (!state.output->start(state.mixerFormat, state, &outputError)) {
        if (error != nullptr) *error = outputError;
        return false;
    }
    state.running.store(true, std::memory_order_release);
    // The output opens corked; a node that already plays is heard at once.
    if (state.renderNode->playing.load(std::memory_order_acquire)) state.output->resume();
    return true;
}

void AudioEngine::stop() {
    m_state->stopOutput();
}

bool AudioEngine::isRunning() const {
    return m_state->isRunning() && !m_state->outputLost.load(std::memory_order_acquire);
}

void AudioEngine::setOutputEventHandler(OutputEventHandler handler) {
    m_state->eventHandler = std::move(handler);
}

AudioOutput& AudioEngine::output() {
    return *m_state->output;
}

}  // namespace quenlo
