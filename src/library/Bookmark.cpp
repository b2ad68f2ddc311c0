#include "library/Bookmark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <deque>
#include <memory>

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace quenlo {

namespace {

constexpr quint32 kMagic = 0x514E4C42;  // "QNLB"
constexpr quint8 kVersion = 1;
// How far the search for a moved folder may look.
constexpr int kNearbyDepth = 2;
constexpr int kHomeDepth = 3;
constexpr int kSearchMilliseconds = 300;

struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

struct BookmarkData {
    QByteArray path;
    FolderIdentity identity;
};

std::optional<FolderIdentity> folderIdentity(const QByteArray& path) {
    struct stat info {};
    if (stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return FolderIdentity{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}

QByteArray encode(const BookmarkData& data) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kVersion << data.path << data.identity.device << data.identity.inode;
    return bytes;
}

std::optional<BookmarkData> decode(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint8 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion) return std::nullopt;
    BookmarkData data;
    in >> data.path >> data.identity.device >> data.identity.inode;
    if (in.status() != QDataStream::Ok || !in.atEnd() || !data.path.startsWith('/')) return std::nullopt;
    return data;
}

QByteArray parentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray childPath(const QByteArray& folder, const char* name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Breadth first below `root`, `depth` levels deep, never through symbolic links nor into hidden
// folders (caches and the like would eat the time bound), until `deadline`.
std::optional<QByteArray> findBelow(const QByteArray& root, int depth, const FolderIdentity& wanted,
                                    const QDeadlineTimer& deadline) {
    std::deque<std::pair<QByteArray, int>> pending{{root, 0}};
    while (!pending.empty() && !deadline.hasExpired()) {
        auto [folder, level] = std::move(pending.front());
        pending.pop_front();
        std::unique_ptr<DIR, DirCloser> dir(opendir(folder.constData()));
        if (!dir) continue;
        while (const dirent* entry = readdir(dir.get())) {
            const bool isFolder = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
            if (!isFolder || qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0) continue;
            struct stat info {};
            if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISDIR(info.st_mode))
                continue;
            const QByteArray path = childPath(folder, entry->d_name);
            if (FolderIdentity{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)} ==
                wanted)
                return path;
            if (level + 1 < depth && entry->d_name[0] != '.') pending.emplace_back(path, level + 1);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QByteArray> makeBookmarkFromBytes(const QByteArray& folderPath) {
    const std::optional<FolderIdentity> identity = folderIdentity(folderPath);
    if (!identity || !folderPath.startsWith('/')) return std::nullopt;
    return encode(BookmarkData{folderPath, *identity});
}

std::optional<QByteArray> resolveBookmarkBytes(const QByteArray& bookmark) {
    const std::optional<BookmarkData> data = decode(bookmark);
    if (!data) return std::nullopt;
    if (folderIdentity(data->path) == data->identity) return data->path;

    const QDeadlineTimer deadline(kSearchMilliseconds);
    const QByteArray parent = parentOf(data->path);
    // Renamed or moved into a sibling folder, then moved up or into a cousin, then anywhere near the
    // top of the home folder.
    if (auto found = findBelow(parent, kNearbyDepth, data->identity, deadline)) return found;
    if (auto found = findBelow(parentOf(parent), kNearbyDepth, data->identity, deadline)) return found;
    return findBelow(QFile::encodeName(QDir::homePath()), kHomeDepth, data->identity, deadline);
}

std::optional<QByteArray> makeBookmark(const QString& folderPath) {
    return makeBookmarkFromBytes(QFile::encodeName(folderPath));
}

std::optional<QString> resolveBookmark(const QByteArray& bookmark) {
    const std::optional<QByteArray> path = resolveBookmarkBytes(bookmark);
    if (!path) return std::nullopt;
    return QFile::decodeName(*path);
}

}  // namespace quenlo
