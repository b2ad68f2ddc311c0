/*
 * Opens a path read-only as a shared object that owns the descriptor, closing it on destruction,
 * and reports failures as errno values.
 */
#include "engine/RandomAccessFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quenlo {
namespace {

class DescriptorFile final : public RandomAccessFile {
public:
    DescriptorFile(int descriptor, int64_t size) : m_descriptor(descriptor), m_size(size) {}
    ~DescriptorFile() override { ::close(m_descriptor); }
    DescriptorFile(const DescriptorFile&) = delete;
    DescriptorFile& operator=(const DescriptorFile&) = delete;

    // Uses pread, which leaves the file position alone, so reads don't disturb each other. The
    // count may be short, 0 at the end; failure gives a negated errno.
    int64_t readAt(void* destination, int64_t size, int64_t offset) const override {
        while (true) {
            const ssize_t count = ::pread(m_descriptor, destination, static_cast<size_t>(size), offset);
            if (count >= 0) return count;
            if (errno != EINTR) return -errno;
        }
    }
    int64_t size() const override { return m_size; }

private:
    int m_descriptor;
    // Taken once at open, so later growth or truncation doesn't show.
    int64_t m_size;
};

}  // namespace

std::shared_ptr<const RandomAccessFile> RandomAccessFile::open(const std::string& path, int* errorNumber) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        *errorNumber = errno;
        return nullptr;
    }
    // Zeroed so that S_ISDIR is false after a failed fstat and errno is reported.
    struct stat info {};
    // Opening a directory read-only succeeds, so it is refused here.
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        *errorNumber = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(descriptor);
        return nullptr;
    }
    return std::make_shared<DescriptorFile>(descriptor, int64_t{info.st_size});
}

}  // namespace quenlo
