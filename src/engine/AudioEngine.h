#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/AudioFormat.h"
#include "engine/AudioOutput.h"

namespace quenlo {

class PlayerNode;
class EqualizerUnit;

// The engine's one output mixer: applies its volume to everything it outputs.
class MainMixer {
public:
    // `onChange` runs on the main thread after every change: the engine's, which has the buffered
    // audio rendered again.
    explicit MainMixer(std::function<void()> onChange) : m_onChange(std::move(onChange)) {}

    // Main thread. Linear gain, any value (1 is unity); heard at once, without clicks.
    void setOutputVolume(float volume) {
        m_volume.store(volume, std::memory_order_relaxed);
        if (m_onChange) m_onChange();
    }
    float outputVolume() const { return m_volume.load(std::memory_order_relaxed); }

private:
    std::atomic<float> m_volume{1.0f};
    std::function<void()> m_onChange;
};

// The graph player node -> equalizer -> main mixer -> output. All calls on the main thread; none waits
// on the audio thread except stop(). Decoding runs ahead on a thread of the engine's own.
class AudioEngine {
public:
    explicit AudioEngine(std::unique_ptr<AudioOutput> output);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Makes the node part of the graph, unconnected. The node must outlive the engine's use of it.
    void attach(PlayerNode& node);
    void attach(EqualizerUnit& unit);

    // Main thread: the format of the engine's one stream (AudioOutput::deviceFormat), asked of the
    // output once and kept while its stream lives; asked again after the output was lost. nullopt with a
    // user-readable `error` when no device can be had.
    std::optional<AudioFormat> deviceFormat(std::string* error);

    // Audio flows in `format` along each connection: the device's (deviceFormat), so that one stream
    // plays every track. The node converts each file to it as it decodes.
    void connect(PlayerNode& source, EqualizerUnit& destination, const AudioFormat& format);
    void connect(EqualizerUnit& source, MainMixer& destination, const AudioFormat& format);
    void disconnectNodeOutput(PlayerNode& node);
    void disconnectNodeOutput(EqualizerUnit& unit);

    MainMixer& mainMixer();

    void prepare();
    // Opens the output in the connected format. False with a user-readable `error` when it can't
    // (no sound server, nothing connected). After a stop() that left the graph as it was, the engine
    // goes on where it was: the same stream, the same run, nothing cut.
    bool start(std::string* error);
    // Lets the graph be rewired; keeps every node's schedule. The output goes on rendering until
    // start() finds the graph rewired differently (another node, unit or format), so that a stop and
    // a start around a rewiring that changes nothing tear nothing down; a lost output stops at once.
    void stop();
    // False once stopped, and once the output has been lost (stop() then tidies up).
    bool isRunning() const;

    // Told on an engine thread (never the audio thread) when the output is lost or the desktop asks
    // the player to pause; `loss` says why for Lost. Main thread, before start().
    using OutputEventHandler = std::function<void(OutputEvent event, OutputLoss loss)>;
    void setOutputEventHandler(OutputEventHandler handler);

    AudioOutput& output();

    struct State;

private:
    void volumeChanged();

    std::unique_ptr<State> m_state;
    MainMixer m_mixer{[this] { volumeChanged(); }};
};

}  // namespace quenlo
