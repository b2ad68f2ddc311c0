#include "library/Bookmark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <deque>
#include <memory>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include "library/BookmarkData.h"

namespace quenlo {

namespace {

// How far the search for a moved folder may look.
constexpr int kNearbyDepth = 2;
constexpr int kHomeDepth = 3;
constexpr int kSearchMilliseconds = 300;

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

// Finds the remembered folder by its identity. Every entry costs one fstatat; only an entry with the
// remembered device and inode has its stamps read.
class FolderSearch {
public:
    FolderSearch(const FolderIdentity& wanted, const FolderIdentityReader& readIdentity)
        : m_wanted(wanted), m_readIdentity(readIdentity), m_deadline(kSearchMilliseconds) {}

    bool isAt(const QByteArray& path) const {
        const std::optional<FolderIdentity> found = m_readIdentity(path);
        return found && isSameFolder(m_wanted, *found);
    }

    // Breadth first below `root`, `depth` levels deep, never through symbolic links nor into hidden
    // folders (caches and the like would eat the time bound), until the deadline.
    std::optional<QByteArray> below(const QByteArray& root, int depth) const {
        std::deque<std::pair<QByteArray, int>> pending{{root, 0}};
        while (!pending.empty() && !m_deadline.hasExpired()) {
            auto [folder, level] = std::move(pending.front());
            pending.pop_front();
            std::unique_ptr<DIR, DirCloser> dir(opendir(folder.constData()));
            if (!dir) continue;
            while (const dirent* entry = readdir(dir.get())) {
                const bool isFolder = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
                if (!isFolder || qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
                    continue;
                struct stat info {};
                if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISDIR(info.st_mode))
                    continue;
                const QByteArray path = childPath(folder, entry->d_name);
                if (hasWantedInode(info) && isAt(path)) return path;
                if (level + 1 < depth && entry->d_name[0] != '.') pending.emplace_back(path, level + 1);
            }
        }
        return std::nullopt;
    }

private:
    bool hasWantedInode(const struct stat& info) const {
        return static_cast<quint64>(info.st_dev) == m_wanted.device &&
               static_cast<quint64>(info.st_ino) == m_wanted.inode;
    }

    const FolderIdentity& m_wanted;
    const FolderIdentityReader& m_readIdentity;
    QDeadlineTimer m_deadline;
};

}  // namespace

std::optional<QByteArray> makeBookmarkFromBytes(const QByteArray& folderPath) {
    if (!folderPath.startsWith('/')) return std::nullopt;
    const std::optional<FolderIdentity> identity = readFolderIdentity(folderPath);
    if (!identity) return std::nullopt;
    return encodeBookmark(BookmarkData{folderPath, *identity});
}

std::optional<QByteArray> resolveBookmarkBytes(const QByteArray& bookmark) {
    return resolveBookmarkBytes(bookmark, readFolderIdentity);
}

std::optional<QByteArray> resolveBookmarkBytes(const QByteArray& bookmark,
                                               const FolderIdentityReader& readIdentity) {
    const std::optional<BookmarkData> data = decodeBookmark(bookmark);
    if (!data) return std::nullopt;
    const FolderSearch search(data->identity, readIdentity);
    if (search.isAt(data->path)) return data->path;

    const QByteArray parent = parentOf(data->path);
    // Renamed or moved into a sibling folder, then moved up or into a cousin, then anywhere near the
    // top of the home folder.
    if (auto found = search.below(parent, kNearbyDepth)) return found;
    if (auto found = search.below(parentOf(parent), kNearbyDepth)) return found;
    return search.below(QFile::encodeName(QDir::homePath()), kHomeDepth);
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
