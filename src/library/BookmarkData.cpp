/*
 * Turns a folder's path and identity into bytes and back. Both directions must keep the same field
 * order: magic, version, path, device, inode, flags, then the stamps the flags name.
 */
#include "library/BookmarkData.h"

#include <QDataStream>
#include <QIODevice>

namespace quenlo {
namespace {

constexpr quint32 kMagic = 0x514E4C42;  // "QNLB"
// 1: path, device, inode. 2: then a byte of flags and the stamps it names.
constexpr quint8 kFirstVersion = 1;
constexpr quint8 kVersion = 2;
constexpr quint8 kHasGeneration = 1;
constexpr quint8 kHasBirthTime = 2;

quint8 stampFlags(const FolderIdentity& identity) {
    // Both stamps present give 1 | 2 = 3.
    return (identity.generation ? kHasGeneration : 0) | (identity.birthTime ? kHasBirthTime : 0);
}

bool readStamps(QDataStream& in, FolderIdentity& identity) {
    quint8 flags = 0;
    in >> flags;
    // An unknown bit, such as 4, would name a field of unknown size, so the data is refused.
    if ((flags & ~(kHasGeneration | kHasBirthTime)) != 0) return false;
    if (flags & kHasGeneration) {
        quint32 generation = 0;
        in >> generation;
        identity.generation = generation;
    }
    if (flags & kHasBirthTime) {
        BirthTime birth;
        in >> birth.seconds >> birth.nanoseconds;
        identity.birthTime = birth;
    }
    return true;
}

}  // namespace

QByteArray encodeBookmark(const BookmarkData& data) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinned here and in decodeBookmark(), so the encoding does not change with the Qt release.
    out.setVersion(QDataStream::Qt_6_0);
    const FolderIdentity& identity = data.identity;
    out << kMagic << kVersion << data.path << identity.device << identity.inode << stampFlags(identity);
    if (identity.generation) out << *identity.generation;
    if (identity.birthTime) out << identity.birthTime->seconds << identity.birthTime->nanoseconds;
    return bytes;
}

std::optional<BookmarkData> decodeBookmark(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint8 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kMagic || version < kFirstVersion || version > kVersion)
        return std::nullopt;
    BookmarkData data;
    in >> data.path >> data.identity.device >> data.identity.inode;
    // Version 1 ends after the inode, so its identity keeps no stamps.
    if (version >= 2 && !readStamps(in, data.identity)) return std::nullopt;
    // A failed read leaves its status set, so this one check also catches data cut short inside
    // readStamps().
    if (in.status() != QDataStream::Ok || !in.atEnd() || !data.path.startsWith('/')) return std::nullopt;
    return data;
}

}  // namespace quenlo
