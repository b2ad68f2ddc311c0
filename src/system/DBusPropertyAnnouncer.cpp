/*
 * Keeps the last set of values as a baseline, compares each new set with it and sends the
 * differences as one D-Bus signal.
 */
#include "system/DBusPropertyAnnouncer.h"

#include <QDBusMessage>
#include <QStringList>
#include <utility>

namespace quenlo {

DBusPropertyAnnouncer::DBusPropertyAnnouncer(QDBusConnection connection, QString objectPath,
                                             QString interfaceName)
    : m_connection(std::move(connection)),
      m_objectPath(std::move(objectPath)),
      m_interfaceName(std::move(interfaceName)) {}

void DBusPropertyAnnouncer::reset(const QVariantMap& current) {
    m_announced = current;
}

void DBusPropertyAnnouncer::announce(const QVariantMap& current) {
    QVariantMap changed;
    // A key that is in the baseline but missing from `current` goes unreported, so callers should
    // pass the same keys every time.
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        const auto previous = m_announced.constFind(it.key());
        if (previous == m_announced.cend() || previous.value() != it.value())
            changed.insert(it.key(), it.value());
    }
    m_announced = current;
    if (changed.isEmpty()) return;

    QDBusMessage signal = QDBusMessage::createSignal(
        m_objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The last argument lists invalidated properties; it is empty because the new values travel in
    // the signal itself.
    signal << m_interfaceName << changed << QStringList();
    m_connection.send(signal);
}

}  // namespace quenlo
