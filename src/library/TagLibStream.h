#pragma once

#include <memory>
#include <string>

#include <taglib/tiostream.h>

#include "engine/RandomAccessFile.h"

namespace quenlo {

// TagLib's view of a file the track already holds open: reads at explicit offsets (pread), so the
// tags come from the same file as the audio and no second descriptor is opened. Read-only: TagLib
// never gets to write through it.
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
    std::shared_ptr<const RandomAccessFile> m_file;
    std::string m_name;
    long m_length;
    long m_position = 0;
};

}  // namespace quenlo
