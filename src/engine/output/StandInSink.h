#pragma once

#include <string_view>

namespace quenlo {

// Whether a sink only stands in while the desktop has no device: PulseAudio's module-always-sink and
// pipewire-pulse both put a null sink named "auto_null" in place of the last sink taken away, and
// move the streams onto it; PipeWire's graph runs on its "Dummy-Driver" when nothing else drives it.
// A stream there plays to nobody, so it counts as no device at all. The name alone is not enough to
// judge by where another null sink could take it, so the driver (PulseAudio's module or server, or
// PipeWire's node factory) must be one of theirs too: the test world's own sink is a null sink of
// another name.
inline bool isStandInSink(std::string_view name, std::string_view driver) {
    if (name == "Dummy-Driver") return driver == "support.node.driver";
    return name == "auto_null" &&
           (driver == "module-null-sink.c" || driver == "PipeWire" || driver == "support.null-audio-sink");
}

}  // namespace quenlo
