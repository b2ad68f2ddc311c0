#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

namespace quenlo {

// Sends org.freedesktop.DBus.Properties.PropertiesChanged for one interface of one object, naming
// only the properties whose value differs from what was last announced: QDBusAbstractAdaptor sends
// nothing by itself, and clients such as `playerctl --follow` learn of changes only this way.
class DBusPropertyAnnouncer {
public:
    DBusPropertyAnnouncer(QDBusConnection connection, QString objectPath, QString interfaceName);

    // Takes the current values as the baseline without announcing them (at registration, when
    // clients read everything anyway).
    void reset(const QVariantMap& current);
    // Announces the entries of `current` that changed since the last call; nothing when none did.
    void announce(const QVariantMap& current);

private:
    QDBusConnection m_connection;
    QString m_objectPath;
    QString m_interfaceName;
    QVariantMap m_announced;
};

}  // namespace quenlo
