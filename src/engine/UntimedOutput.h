#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "engine/AudioOutput.h"

namespace quenlo {

// For an output without a clock of its own, which renders when its caller says (NullOutput, the
// writer of SimulatedOutput): holds the caller until a render of `frameCount` frames would no longer
// run short of audio the source is still decoding, so that what it renders does not depend on how
// fast the decoder ran. The caller's thread acts as the audio thread; never a real-time thread, as it
// sleeps.
inline void holdWhileAudioPending(AudioRenderSource& source, int64_t frameCount) {
    // Decoding a chunk takes about this long; looking more often only spins.
    constexpr auto kLookAgain = std::chrono::microseconds(200);
    while (source.isAudioPending(frameCount)) std::this_thread::sleep_for(kLookAgain);
}

}  // namespace quenlo
