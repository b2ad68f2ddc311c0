#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

// Tests run as root, which reads every folder whatever its mode. While one of these lives, the
// calling thread checks file permissions as an ordinary user ("nobody"), so a folder of mode 000 is
// really unreadable to it; as a non-root user it changes nothing.
class AsOrdinaryFilesystemUser {
public:
    static constexpr uid_t kNobody = 65534;

    AsOrdinaryFilesystemUser() : m_previous(geteuid() == 0 ? setfsuid(kNobody) : -1) {}
    ~AsOrdinaryFilesystemUser() {
        if (m_previous >= 0) setfsuid(static_cast<uid_t>(m_previous));
    }
    AsOrdinaryFilesystemUser(const AsOrdinaryFilesystemUser&) = delete;
    AsOrdinaryFilesystemUser& operator=(const AsOrdinaryFilesystemUser&) = delete;

private:
    int m_previous;
};
