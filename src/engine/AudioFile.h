#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/AudioFormat.h"

namespace quenlo {

// Why a file could not be opened, or could not be read to its end once open. The engine tells the
// kind; the playback layer words it for a user.
enum class FileFailure {
    // Opening.
    Missing,
    NoPermission,
    ReadError,
    Folder,
    Empty,
    NotAudio,
    Damaged,
    NoAudioStream,
    Unsupported,
    TooManyChannels,
    // Reading, once open.
    CutShort,          // the file ended before the size it had when opened
    NoLongerReadable,  // reads kept failing
};
// The kind's name, for logs and test output ("missing", "cut short"); not a sentence for a user.
const char* nameOf(FileFailure failure);

// Decodes one file sequentially from the frame it was opened at. Used by one thread at a time
// (the engine's decoder thread); may block and allocate.
class FrameReader {
public:
    virtual ~FrameReader() = default;

    // Decodes up to `frameCount` frames into `destination` (interleaved float, channelCount per frame).
    // Returns the frames written. 0 means no more frames will come: the end of the file (damaged data
    // is skipped, and a file cut short ends where its data ends), or a read that failed for good.
    virtual int64_t read(float* destination, int64_t frameCount) = 0;

    // Why reading stopped early: the file could no longer be read (an I/O error that persisted, the
    // file cut short while open), or could not be opened again for a seek. Absent while frames come
    // and after a normal end.
    virtual std::optional<FileFailure> failure() const { return std::nullopt; }
};

// A file opened for reading, in its processing format: 32-bit float at the file's own sample rate
// and channel count. Immutable once opened, so it may be shared across threads. The file stays open
// until the last holder lets go: deleting, renaming or replacing it meanwhile changes nothing.
class AudioFile {
public:
    virtual ~AudioFile() = default;

    // Opens any accepted file (MP3, WAV/WAVE, M4A with AAC or ALAC, AIF/AIFF, CAF). `path` is the file
    // name in the file system's own bytes. On failure returns null and sets `failure` (missing,
    // unreadable, empty, truncated, not audio, no audio stream) when it is given.
    static std::shared_ptr<const AudioFile> open(const std::string& path, FileFailure* failure);

    // Exact length in frames: the number of frames decoding yields, encoder delay and padding removed.
    virtual int64_t length() const = 0;
    virtual AudioFormat processingFormat() const = 0;
    double sampleRate() const { return processingFormat().sampleRate; }

    // A reader positioned sample-accurately at `startFrame` (0 <= startFrame <= length()). Never null:
    // a file that can no longer be read gives a reader that reads nothing and says why.
    virtual std::unique_ptr<FrameReader> openReader(int64_t startFrame) const = 0;
};

}  // namespace quenlo
