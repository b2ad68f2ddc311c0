#pragma once

#include <memory>
#include <string>

#include <taglib/tiostream.h>

#include "engine/RandomAccessFile.h"

namespace quenlo {

// TagLib's view of a file the track already holds open: reads at explicit offsets (pread), so the
// tags come from the same file as the audio and no second descriptor is opened. Small reads are
// served from a window read ahead: TagLib walks MP4 atoms and RIFF chunks 8 bytes at a time.
// Read-only: TagLib never gets to write through it.
class TagLibStream final : public TagLib::IOStream {
public:
    TagLibStream(std::shared_ptr<const RandomAccessFile> file, std::string name);

    TagLib::FileName name() const override;
    // At most what is left of the file: a bogus size in a header never allocates more.
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position from = Beginning) override;
    long tell() const override { return m_position; }
    long length() override { return m_length; }
    void truncate(long) override {}

private:
    // Fills `destination` from the file at `offset`; the count read.
    long readFile(char* destination, long size, long offset) const;
    // Whether the window holds `size` bytes from the position on.
    bool windowHolds(long size) const;

    std::shared_ptr<const RandomAccessFile> m_file;
    std::string m_name;
    long m_length;
    long m_position = 0;
    TagLib::ByteVector m_window;  // the file's bytes from m_windowStart
    long m_windowStart = 0;
};

}  // namespace quenlo
