/*
 * Wires the player node through the equalizer into the main mixer, after dropping both nodes' old
 * outputs.
 */
#include "engine/PlaybackGraph.h"

#include <utility>

namespace quenlo {

void connectPlaybackGraph(AudioEngine& engine, PlayerNode& node, EqualizerUnit& equalizer,
                          const AudioFormat& format) {
    engine.disconnectNodeOutput(node);
    engine.disconnectNodeOutput(equalizer);
    engine.connect(node, equalizer, format);
    engine.connect(equalizer, engine.mainMixer(), format);
}

// Without a device format, existing connections stay untouched and the error text is dropped.
bool PlaybackGraph::connect() {
    std::string error;
    const std::optional<AudioFormat> format = engine.deviceFormat(&error);
    if (format) connectPlaybackGraph(engine, node, equalizer, *format);
    return format.has_value();
}

// The engine is declared first and so destroyed last, after the node, whose destructor may still
// call its host.
PlaybackGraph::PlaybackGraph(std::unique_ptr<AudioOutput> output, int bandCount)
    : engine(std::move(output)), equalizer(bandCount) {
    engine.attach(node);
    engine.attach(equalizer);
}

}  // namespace quenlo
