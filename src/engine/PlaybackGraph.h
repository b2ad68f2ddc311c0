#pragma once

#include <memory>

#include "engine/AudioEngine.h"
#include "engine/AudioFormat.h"
#include "engine/EqualizerUnit.h"
#include "engine/PlayerNode.h"

namespace quenlo {

// The one shape of graph Quenlo plays through: player node -> equalizer -> main mixer, all in `format`,
// the device's (AudioEngine::deviceFormat). Any earlier connections of the two nodes are replaced.
// Main thread, while the engine is stopped.
void connectPlaybackGraph(AudioEngine& engine, PlayerNode& node, EqualizerUnit& equalizer,
                          const AudioFormat& format);

// An engine with its node and equalizer attached, for programs that drive the engine without the
// model (benchmarks, the engine's suites).
struct PlaybackGraph {
    explicit PlaybackGraph(std::unique_ptr<AudioOutput> output, int bandCount = 5);

    // Wires the graph in the device's format; see connectPlaybackGraph. False when the output has no
    // device.
    bool connect();

    AudioEngine engine;
    PlayerNode node;
    EqualizerUnit equalizer;
};

}  // namespace quenlo
