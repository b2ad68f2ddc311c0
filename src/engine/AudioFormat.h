#pragma once

namespace quenlo {

// Every buffer in the engine is interleaved 32-bit float; a format only says how many
// channels are interleaved and at what rate. Rates are frames per second.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;

    bool operator==(const AudioFormat&) const = default;
};

}  // namespace quenlo
