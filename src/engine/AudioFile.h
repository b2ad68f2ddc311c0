#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/AudioFormat.h"

namespace quenlo {

// Decodes one file sequentially from the frame it was opened at. Used by one thread at a time
// (the engine's decoder thread); may block and allocate.
class FrameReader {
public:
    virtual ~FrameReader() = default;

    // Decodes up to `frameCount` frames into `destination` (interleaved float, channelCount per frame).
    // Returns the frames written. 0 means no more frames will come: the end of the file, or a file
    // that failed mid-way (truncated, corrupt, deleted), which ends like a finished file.
    virtual int64_t read(float* destination, int64_t frameCount) = 0;
};

// A file opened for reading, in its processing format: 32-bit float at the file's own sample rate
// and channel count. Immutable once opened, so it may be shared across threads.
class AudioFile {
public:
    virtual ~AudioFile() = default;

    // Opens any accepted file (MP3, WAV/WAVE, M4A with AAC or ALAC, AIF/AIFF, CAF). `path` is the file
    // name in the file system's own bytes. On failure returns null and sets `error` to a description a
    // user can read (missing, unreadable, empty, truncated, not audio, no audio stream).
    static std::shared_ptr<const AudioFile> open(const std::string& path, std::string* error);

    // Exact length in frames: the number of frames decoding yields, encoder delay and padding removed.
    virtual int64_t length() const = 0;
    virtual AudioFormat processingFormat() const = 0;
    double sampleRate() const { return processingFormat().sampleRate; }

    // A reader positioned sample-accurately at `startFrame` (0 <= startFrame <= length()).
    // Returns null only when the file can no longer be read at all.
    virtual std::unique_ptr<FrameReader> openReader(int64_t startFrame) const = 0;
};

}  // namespace quenlo
