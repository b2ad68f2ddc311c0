#include "library/TagLibStream.h"

#include <algorithm>

namespace quenlo {

TagLibStream::TagLibStream(std::shared_ptr<const RandomAccessFile> file, std::string name)
    : m_file(std::move(file)), m_name(std::move(name)), m_length(static_cast<long>(m_file->size())) {}

TagLib::FileName TagLibStream::name() const {
    return m_name.c_str();
}

namespace {

// One page: a whole atom tree or chunk list of a small file, and little waste for large ones.
constexpr long kWindowBytes = 4096;

}  // namespace

long TagLibStream::readFile(char* destination, long size, long offset) const {
    long filled = 0;
    while (filled < size) {
        const int64_t got = m_file->readAt(destination + filled, size - filled, offset + filled);
        if (got <= 0) break;  // an error or the end: TagLib treats a short block as the end
        filled += static_cast<long>(got);
    }
    return filled;
}

bool TagLibStream::windowHolds(long size) const {
    return m_position >= m_windowStart &&
           m_position + size <= m_windowStart + static_cast<long>(m_window.size());
}

TagLib::ByteVector TagLibStream::readBlock(unsigned long length) {
    const long left = std::max(0L, m_length - m_position);
    const long wanted = static_cast<long>(std::min<unsigned long>(length, static_cast<unsigned long>(left)));
    if (!windowHolds(wanted) && wanted <= kWindowBytes / 2) {
        // Near the end the window reaches back: tags at the end are read from the end backwards.
        m_windowStart = std::max(0L, std::min(m_position, m_length - kWindowBytes));
        m_window.resize(static_cast<unsigned int>(kWindowBytes));
        m_window.resize(static_cast<unsigned int>(readFile(m_window.data(), kWindowBytes, m_windowStart)));
    }
    TagLib::ByteVector block;
    if (windowHolds(wanted)) {
        block = m_window.mid(static_cast<unsigned int>(m_position - m_windowStart),
                             static_cast<unsigned int>(wanted));
    } else {
        block.resize(static_cast<unsigned int>(wanted));
        block.resize(static_cast<unsigned int>(readFile(block.data(), wanted, m_position)));
    }
    m_position += static_cast<long>(block.size());
    return block;
}

void TagLibStream::seek(long offset, Position from) {
    const long base = from == Beginning ? 0 : from == Current ? m_position : m_length;
    m_position = std::max(0L, base + offset);
}

}  // namespace quenlo
