#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quenlo {

// A file opened once and read at explicit offsets, so that any number of readers, on any threads,
// share one descriptor, each keeping its own position. While open, the file stays the one that was
// opened: deleting, renaming or replacing its name changes nothing for the readers.
class RandomAccessFile {
public:
    virtual ~RandomAccessFile() = default;

    // Opens `path` (the file system's bytes) for reading. Null with `errorNumber` set to the errno
    // value on failure; a folder gives EISDIR.
    static std::shared_ptr<const RandomAccessFile> open(const std::string& path, int* errorNumber);

    // Reads up to `size` bytes at byte `offset`: the count read, 0 past the end, or -errno.
    virtual int64_t readAt(void* destination, int64_t size, int64_t offset) const = 0;
    // Bytes the file held when it was opened.
    virtual int64_t size() const = 0;
};

}  // namespace quenlo
