#include "engine/AudioEngine.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "engine/EqualizerState.h"
#include "engine/PlayerNodeState.h"
#include "engine/core/DenormalsAreZero.h"
#include "engine/core/EngineCompletions.h"
#include "engine/core/EngineDecoder.h"
#include "engine/core/EngineProcessor.h"
#include "engine/core/HeardAccount.h"

namespace quenlo {
namespace {

// What is kept of the rendered audio for rendering it again, in seconds: more than an output buffers.
constexpr double kRerenderSeconds = 0.75;

}  // namespace

// The engine's core: the graph as wired on the main thread, and the render that runs it on the audio
// thread through its parts (core/): the decoder, the processor, the account of what is heard and the
// completions.
struct AudioEngine::State final : AudioRenderSource, GraphHost {
    State(std::unique_ptr<AudioOutput> audioOutput, MainMixer& mainMixer)
        : output(std::move(audioOutput)),
          mixer(mainMixer),
          processor(mainMixer),
          account(processor, incarnations),
          completions(*output, incarnations) {
        output->setEventHandler(
            [this](OutputEvent event, OutputLoss loss) { completions.noteOutputEvent(event, loss); });
    }

    ~State() {
        decoder.quit();
        completions.quit();
        // Before the members its event handler touches.
        output.reset();
    }

    // GraphHost
    void wakeDecoder() override { decoder.wake(); }
    void postCompletions(std::vector<PlayerNode::CompletionHandler> handlers) override {
        completions.post(std::move(handlers));
    }
    // The nodes see the engine as the model does: stopped once stop() is asked for.
    bool isRunning() const override { return rendering() && !stopRequested; }
    void nodePlays(PlayerNode::State& node) override {
        if (isRendering(node)) output->resume();
    }
    void nodePauses(PlayerNode::State& node) override {
        if (isRendering(node)) output->pause();
    }
    void nodeStops(PlayerNode::State& node) override {
        if (isRendering(node)) output->flush();
    }
    void settingsChanged(EqualizerUnit& unit) override {
        if (rendering() && renderUnit == &unit) output->refresh();
    }
    void detach(PlayerNode::State& node) override;
    void detach(EqualizerUnit& unit) override;

    // AudioRenderSource
    int64_t render(float* destination, int64_t frameCount, int64_t outputFrame,
                   int64_t framesHeard) noexcept override;
    bool rerender(float* destination, int64_t outputFrame, int64_t frameCount) noexcept override {
        DenormalsAreZero denormalsAreZero;
        return processor.rerender(destination, outputFrame, frameCount);
    }
    bool isAudioPending(int64_t frameCount) noexcept override {
        PlayerNode::State* node = renderNode;
        if (node == nullptr || !node->playing.load(std::memory_order_acquire) || !node->isDecoding())
            return false;
        const bool pending = node->framesReady() < frameCount;
        // A decoder resting above its refill mark would not wake for what is asked beyond it; and
        // dropping what a stop discarded may have made the room it sleeps for.
        if (pending || node->takeRoomRequest()) decoder.wake();
        return pending;
    }
    std::optional<int64_t> completedUntil(int64_t framesHeard) noexcept override {
        return account.completedUntil(framesHeard);
    }
    void joinsSegmentEnd(int64_t outputFrame) noexcept override { account.joinsSegmentEnd(outputFrame); }

    // Any thread: the output pulls from the engine.
    bool rendering() const { return running.load(std::memory_order_acquire); }
    bool isRendering(const PlayerNode::State& node) const { return rendering() && renderNode == &node; }
    // Main thread: the graph as connected is the graph as rendered.
    bool rendersTheConnectedGraph() const {
        return rendering() && nodeIntoUnit != nullptr && &nodeIntoUnit->engineSide() == renderNode &&
               unitIntoMixer == renderUnit && mixerFormat == renderFormat;
    }
    bool start(std::string* error);
    void stopOutput();

    std::unique_ptr<AudioOutput> output;  // main thread; its own calls say which thread they take
    MainMixer& mixer;

    // Main thread: the graph.
    std::vector<PlayerNode*> attachedNodes;
    std::vector<EqualizerUnit*> attachedUnits;
    PlayerNode* nodeIntoUnit = nullptr;
    EqualizerUnit* unitIntoMixer = nullptr;
    AudioFormat mixerFormat;

    // Set on the main thread while the output is stopped, read by the audio thread while it runs.
    PlayerNode::State* renderNode = nullptr;
    EqualizerUnit* renderUnit = nullptr;
    AudioFormat renderFormat;  // main thread only
    int renderChannels = 0;
    std::atomic<bool> running{false};  // main thread writes; any thread reads
    // Main thread: a stop() waits to see whether the rewiring changes anything (AudioEngine::stop).
    bool stopRequested = false;
    // Main thread: the one stream's format, once known; forgotten when the output is lost.
    std::optional<AudioFormat> streamFormat;

    // The parts; each header says which thread touches what.
    EngineIncarnations incarnations;
    EngineProcessor processor;
    HeardAccount account;
    EngineCompletions completions;
    EngineDecoder decoder;
};

int64_t AudioEngine::State::render(float* destination, int64_t frameCount, int64_t outputFrame,
                                   int64_t framesHeard) noexcept {
    DenormalsAreZero denormalsAreZero;
    const int channels = renderChannels;
    if (outputFrame < processor.renderedEnd()) account.noteCut(outputFrame, framesHeard);
    int64_t filled = 0;
    if (renderNode != nullptr) {
        // Read before rendering: a stop() landing mid-render must not label the old audio with the
        // new epoch, or a seek's cut would keep it and replay it unfaded.
        const NodeEpoch epoch = renderNode->epoch.load(std::memory_order_acquire);
        filled = account.replay(destination, frameCount, outputFrame, framesHeard);
        const int64_t nodeFrame = outputFrame + filled;
        const RenderPosition position{nodeFrame, framesHeard,
                                      incarnations.outputRun.load(std::memory_order_relaxed),
                                      incarnations.cuts.load(std::memory_order_relaxed),
                                      renderNode->segmentEnds.lastAtOrBefore(nodeFrame) == nodeFrame};
        filled +=
            renderNode->render(destination + filled * channels, frameCount - filled, channels, position);
        account.noteNodeAudio(epoch, outputFrame, filled);
        if (renderNode->takeRoomRequest()) decoder.wake();
        if (renderNode->rendered.readable() > 0) completions.wake();
    }
    std::fill(destination + filled * channels, destination + frameCount * channels, 0.0f);
    processor.processFresh(destination, frameCount, outputFrame);
    return filled;
}

bool AudioEngine::State::start(std::string* error) {
    if (unitIntoMixer == nullptr || nodeIntoUnit == nullptr || mixerFormat.channelCount <= 0 ||
        mixerFormat.sampleRate <= 0) {
        if (error != nullptr) *error = "Nothing is connected to the output.";
        return false;
    }
    if (mixerFormat.channelCount > kMaxChannels) {
        if (error != nullptr) *error = "The output can't play more than 8 channels.";
        return false;
    }
    EqualizerUnit::State& equalizer = unitIntoMixer->engineSide();
    if (equalizer.preparedFor != mixerFormat)
        equalizer.prepare(mixerFormat, unitIntoMixer->bands(), unitIntoMixer->bypass());
    renderNode = &nodeIntoUnit->engineSide();
    renderNode->sizeRingFor(mixerFormat);
    renderUnit = unitIntoMixer;
    renderFormat = mixerFormat;
    renderChannels = mixerFormat.channelCount;
    renderNode->rampFrames = static_cast<int64_t>(output->fadeSeconds() * mixerFormat.sampleRate);
    const auto keptFrames = static_cast<int64_t>(kRerenderSeconds * mixerFormat.sampleRate);
    processor.begin(*renderUnit, equalizer, mixerFormat, keptFrames, renderNode->rampFrames);
    const auto leadFrames = static_cast<int64_t>(output->completionLeadSeconds() * mixerFormat.sampleRate);
    account.begin(*renderNode, mixerFormat, keptFrames, leadFrames);
    completions.beginRun(leadFrames);
    std::string outputError;
    if (!output->start(mixerFormat, *this, &outputError)) {
        if (error != nullptr) *error = outputError;
        streamFormat.reset();
        return false;
    }
    running.store(true, std::memory_order_release);
    // The output opens corked; a node that already plays is heard at once.
    if (renderNode->playing.load(std::memory_order_acquire)) output->resume();
    return true;
}

void AudioEngine::State::stopOutput() {
    stopRequested = false;
    if (!rendering()) return;
    // The next stream is opened for the device there is then.
    if (completions.isOutputLost()) streamFormat.reset();
    output->stop();
    running.store(false, std::memory_order_release);
    completions.forgetLoss();
    completions.finishRun();
}

void AudioEngine::State::detach(PlayerNode::State& node) {
    if (renderNode == &node) stopOutput();
    std::erase_if(attachedNodes, [&](PlayerNode* attached) { return &attached->engineSide() == &node; });
    if (nodeIntoUnit != nullptr && &nodeIntoUnit->engineSide() == &node) nodeIntoUnit = nullptr;
    completions.remove(node);
    decoder.remove(node);
    node.host = nullptr;
}

void AudioEngine::State::detach(EqualizerUnit& unit) {
    if (renderUnit == &unit) stopOutput();
    std::erase(attachedUnits, &unit);
    if (unitIntoMixer == &unit) unitIntoMixer = nullptr;
    unit.engineSide().host = nullptr;
}

AudioEngine::AudioEngine(std::unique_ptr<AudioOutput> output)
    : m_state(std::make_unique<State>(std::move(output), m_mixer)) {}

AudioEngine::~AudioEngine() {
    m_state->stopOutput();
    for (PlayerNode* node : m_state->attachedNodes) node->engineSide().host = nullptr;
    for (EqualizerUnit* unit : m_state->attachedUnits) unit->engineSide().host = nullptr;
}

void AudioEngine::attach(PlayerNode& node) {
    if (std::find(m_state->attachedNodes.begin(), m_state->attachedNodes.end(), &node) !=
        m_state->attachedNodes.end())
        return;
    m_state->attachedNodes.push_back(&node);
    node.engineSide().host = m_state.get();
    m_state->completions.add(node.engineSide());
    m_state->decoder.add(node.engineSide());
}

void AudioEngine::attach(EqualizerUnit& unit) {
    if (std::find(m_state->attachedUnits.begin(), m_state->attachedUnits.end(), &unit) !=
        m_state->attachedUnits.end())
        return;
    m_state->attachedUnits.push_back(&unit);
    unit.engineSide().host = m_state.get();
}

std::optional<AudioFormat> AudioEngine::deviceFormat(std::string* error) {
    if (m_state->completions.isOutputLost()) m_state->stopOutput();
    if (!m_state->streamFormat) m_state->streamFormat = m_state->output->deviceFormat(error);
    return m_state->streamFormat;
}

void AudioEngine::connect(PlayerNode& source, EqualizerUnit& destination, const AudioFormat& format) {
    attach(source);
    attach(destination);
    m_state->nodeIntoUnit = &source;
    source.engineSide().format = format;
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

void AudioEngine::volumeChanged() {
    if (m_state->rendering()) m_state->output->refresh();
}

MainMixer& AudioEngine::mainMixer() {
    return m_mixer;
}

void AudioEngine::prepare() {
    // While the output still renders, the unit stays prepared for the format it renders in; start()
    // prepares it for another.
    if (m_state->unitIntoMixer != nullptr && !m_state->rendering()) {
        EqualizerUnit& unit = *m_state->unitIntoMixer;
        unit.engineSide().prepare(m_state->mixerFormat, unit.bands(), unit.bypass());
    }
}

bool AudioEngine::start(std::string* error) {
    // A lost output is tidied away first, so that this start connects again.
    if (m_state->completions.isOutputLost()) m_state->stopOutput();
    if (m_state->stopRequested && m_state->rendersTheConnectedGraph()) m_state->stopRequested = false;
    // A rewiring that changed the graph: the output stops rendering the old one before it starts.
    if (m_state->stopRequested) m_state->stopOutput();
    if (isRunning()) return true;
    return m_state->start(error);
}

void AudioEngine::stop() {
    if (m_state->completions.isOutputLost())
        m_state->stopOutput();
    else if (m_state->rendering())
        m_state->stopRequested = true;
}

bool AudioEngine::isRunning() const {
    return m_state->isRunning() && !m_state->completions.isOutputLost();
}

void AudioEngine::setOutputEventHandler(OutputEventHandler handler) {
    m_state->completions.setEventHandler(std::move(handler));
}

AudioOutput& AudioEngine::output() {
    return *m_state->output;
}

}  // namespace quenlo
