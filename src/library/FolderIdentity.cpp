#include "library/FolderIdentity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quenlo {
namespace {

// ext4 and btrfs give every new inode a fresh generation; others refuse the request.
std::optional<quint32> inodeGeneration(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    int generation = 0;  // the kernel writes an int, whatever the request's encoded size says
    const bool known = ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0;
    ::close(fd);
    return known ? std::optional<quint32>(static_cast<quint32>(generation)) : std::nullopt;
}

template <typename Stamp>
bool agrees(const std::optional<Stamp>& a, const std::optional<Stamp>& b) {
    return !a || !b || *a == *b;
}

}  // namespace

std::optional<FolderIdentity> readFolderIdentity(const QByteArray& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_INO | STATX_BTIME,
                &info) != 0 ||
        !S_ISDIR(info.stx_mode))
        return std::nullopt;
    FolderIdentity identity;
    // The same number stat() gives as st_dev, which bookmarks of earlier versions hold.
    identity.device = static_cast<quint64>(makedev(info.stx_dev_major, info.stx_dev_minor));
    identity.inode = info.stx_ino;
    if (info.stx_mask & STATX_BTIME)
        identity.birthTime = BirthTime{info.stx_btime.tv_sec, info.stx_btime.tv_nsec};
    identity.generation = inodeGeneration(path);
    return identity;
}

bool isSameFolder(const FolderIdentity& remembered, const FolderIdentity& found) {
    return remembered.device == found.device && remembered.inode == found.inode &&
           agrees(remembered.generation, found.generation) && agrees(remembered.birthTime, found.birthTime);
}

}  // namespace quenlo
