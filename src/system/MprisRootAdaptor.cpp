/*
 * Answers the root MPRIS interface, passing requests to raise or quit on to the service.
 */
#include "system/MprisRootAdaptor.h"

#include "system/MprisService.h"

namespace quenlo {

// Being a child of the service is what gets this adaptor exported along with it.
MprisRootAdaptor::MprisRootAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service), m_service(service) {}

bool MprisRootAdaptor::canRaise() const {
    // Depends on whether a raise handler is set, so the answer can change while running.
    return m_service.canRaise();
}

QStringList MprisRootAdaptor::supportedMimeTypes() {
    return {QStringLiteral("audio/mpeg"),     QStringLiteral("audio/wav"),    QStringLiteral("audio/x-wav"),
            QStringLiteral("audio/vnd.wave"), QStringLiteral("audio/mp4"),    QStringLiteral("audio/x-m4a"),
            QStringLiteral("audio/aiff"),     QStringLiteral("audio/x-aiff"), QStringLiteral("audio/x-caf")};
}

void MprisRootAdaptor::Raise() {
    m_service.raise();
}

void MprisRootAdaptor::Quit() {
    m_service.quit();
}

}  // namespace quenlo
