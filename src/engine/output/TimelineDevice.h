#pragma once

#include <cstdint>

namespace quenlo {

// What an OutputTimeline writes into: a device's buffer addressed by frame. Every call comes on the
// device's own thread (or with its lock held) and must not block.
class TimelineDevice {
public:
    virtual ~TimelineDevice() = default;

    // The first frame that a write made now can still reach before the device takes it, as the
    // device knows it; the timeline adds its own margin for its lateness. -1 when unknown.
    virtual int64_t readFrame() noexcept = 0;
    // Frames of the stream heard so far, -1 when unknown.
    virtual int64_t heardFrame() noexcept = 0;
    // How many frames the device asks for at the end of what was written.
    virtual int64_t writableFrames() noexcept = 0;
    // Writes at `frame`: at the end of what was written, or back over frames not yet read.
    virtual void write(int64_t frame, const float* interleaved, int64_t count) noexcept = 0;
    virtual void setCorked(bool corked) noexcept = 0;
    // The least margin a rewrite keeps beyond readFrame(), in microseconds: what the device's read
    // position leaves uncertain, and the write's own time. The timeline adds its lateness on top.
    virtual uint64_t replaceMarginFloor() noexcept = 0;
    // The device's clock, in microseconds, and a wake-up (onWake) at a time on it.
    virtual uint64_t nowMicros() noexcept = 0;
    virtual void wakeAt(uint64_t micros) noexcept = 0;
};

}  // namespace quenlo
