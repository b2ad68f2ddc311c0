#include "library/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <QtConcurrent/QtConcurrentMap>

#include "library/FileNameOrder.h"
#include "library/FilePaths.h"

namespace quenlo {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool hasAcceptedExtension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return false;
    for (const char* extension : kAudioExtensions) {
        if (strcasecmp(dot + 1, extension) == 0) return true;
    }
    return false;
}

// Follows symbolic links, so a link to a file counts as that file.
bool isRegularFile(int dirFd, const dirent& entry) {
    if (entry.d_type == DT_REG) return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
    struct stat info {};
    return fstatat(dirFd, entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

// Does not follow symbolic links: a link to a folder is never entered, so a link loop cannot hang a scan.
bool isRealDirectory(int dirFd, const dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_UNKNOWN) return false;
    struct stat info {};
    return fstatat(dirFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

QByteArray childPath(const QByteArray& folder, const char* name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

Dir openFolderNoFollow(const QByteArray& path) {
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    Dir dir(fdopendir(fd));
    if (!dir) close(fd);
    return dir;
}

class FolderWalk {
public:
    explicit FolderWalk(bool deep) : m_deep(deep) {}

    // Fails only when the top folder itself cannot be listed.
    std::optional<QString> run(const QByteArray& top) {
        Dir dir(opendir(top.constData()));
        if (!dir) return QString::fromLocal8Bit(std::strerror(errno));
        listOne(top, dir.get());
        // Subfolders wait as paths, not open handles, so a wide tree never runs out of descriptors.
        while (!m_pending.empty()) {
            const QByteArray path = std::move(m_pending.back());
            m_pending.pop_back();
            // Unreadable subfolders are passed over.
            if (Dir subfolder = openFolderNoFollow(path)) listOne(path, subfolder.get());
        }
        return std::nullopt;
    }

    QList<QByteArray> takeFiles() { return std::move(m_files); }

private:
    void listOne(const QByteArray& path, DIR* dir) {
        if (!firstVisit(dir)) return;
        const int fd = dirfd(dir);
        while (const dirent* entry = readdir(dir)) {
            // Hidden names, "." and ".." included.
            if (entry->d_name[0] == '.') continue;
            if (hasAcceptedExtension(entry->d_name) && isRegularFile(fd, *entry)) {
                m_files.append(childPath(path, entry->d_name));
            } else if (m_deep && isRealDirectory(fd, *entry)) {
                m_pending.push_back(childPath(path, entry->d_name));
            }
        }
    }

    // Bind mounts can make a tree a graph; each folder is listed once.
    bool firstVisit(DIR* dir) {
        struct stat info {};
        if (fstat(dirfd(dir), &info) != 0) return false;
        return m_visited.insert({info.st_dev, info.st_ino}).second;
    }

    bool m_deep;
    std::vector<QByteArray> m_pending;
    std::set<std::pair<dev_t, ino_t>> m_visited;
    QList<QByteArray> m_files;
};

}  // namespace

FolderListing listAudioFiles(const QUrl& folder, bool includeSubfolders) {
    FolderWalk walk(includeSubfolders);
    if (std::optional<QString> error = walk.run(pathBytes(folder)))
        return FolderListing{{}, std::move(error)};

    QList<QByteArray> paths = walk.takeFiles();
    sortByFileName(paths);
    FolderListing listing;
    listing.files.reserve(paths.size());
    for (const QByteArray& path : paths) listing.files.append(fileUrlFromPathBytes(path));
    return listing;
}

QList<MusicTrack> makeTracks(const QList<QUrl>& files) {
    // Reading tags is mostly waiting on the file system and parsing headers: spread it over the pool.
    return QtConcurrent::blockingMapped<QList<MusicTrack>>(files,
                                                           [](const QUrl& url) { return MusicTrack(url); });
}

}  // namespace quenlo
