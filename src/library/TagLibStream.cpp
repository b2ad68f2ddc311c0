#include "library/TagLibStream.h"

#include <algorithm>

namespace quenlo {

TagLibStream::TagLibStream(std::shared_ptr<const RandomAccessFile> file, std::string name)
    : m_file(std::move(file)), m_name(std::move(name)), m_length(static_cast<long>(m_file->size())) {}

TagLib::FileName TagLibStream::name() const {
    return m_name.c_str();
}

TagLib::ByteVector TagLibStream::readBlock(unsigned long length) {
    const long left = std::max(0L, m_length - m_position);
    const long wanted = static_cast<long>(std::min<unsigned long>(length, static_cast<unsigned long>(left)));
    TagLib::ByteVector block(static_cast<unsigned int>(wanted), '\0');
    long filled = 0;
    while (filled < wanted) {
        const int64_t got = m_file->readAt(block.data() + filled, wanted - filled, m_position + filled);
        if (got <= 0) break;  // an error or the end: TagLib treats a short block as the end
        filled += static_cast<long>(got);
    }
    block.resize(static_cast<unsigned int>(filled));
    m_position += filled;
    return block;
}

void TagLibStream::seek(long offset, Position from) {
    const long base = from == Beginning ? 0 : from == Current ? m_position : m_length;
    m_position = std::max(0L, base + offset);
}

}  // namespace quenlo
