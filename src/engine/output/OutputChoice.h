#pragma once

#include <memory>

#include "engine/AudioOutput.h"

namespace quenlo {

// The sound APIs an output can be built on.
enum class OutputBackend {
    Automatic,   // the desktop's own: see makeAudioOutput
    PulseAudio,  // libpulse (PulseOutput)
    PipeWire,    // PipeWire's native stream (PipeWireOutput)
};

// Main thread: an output on `backend`. Automatic asks the desktop, waiting a second or two at most:
// PipeWire's native stream where the PulseAudio server that answers is PipeWire's own, or where no
// PulseAudio server answers and PipeWire has a real sink; PulseAudio otherwise (a PulseAudio desktop
// may run a PipeWire daemon on demand, with no sink of its own).
std::unique_ptr<AudioOutput> makeAudioOutput(OutputBackend backend = OutputBackend::Automatic);

}  // namespace quenlo
