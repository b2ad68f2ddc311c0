#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariant>

namespace quenlo::bench {

// Any player's MPRIS 2 interface on the session bus, reached by its well-known name.
class MprisPlayer {
public:
    // The first name on the bus that starts with org.mpris.MediaPlayer2.<prefix>, waiting up to
    // `timeoutMs` for the player to register it; empty when none came.
    static QString findService(const QString& prefix, int timeoutMs);

    explicit MprisPlayer(QString service);

    bool call(const QString& method, const QVariantList& arguments = {}) const;
    QVariant property(const QString& name) const;
    bool setProperty(const QString& name, const QVariant& value) const;

    QString playbackStatus() const { return property(QStringLiteral("PlaybackStatus")).toString(); }
    QVariantMap metadata() const;
    // The file name and the title of the current track, for telling tracks apart.
    QString currentTrack() const;
    // The current track's length in seconds; 0 when unknown.
    double trackSeconds() const;
    // SetPosition on the current track.
    bool setPosition(double seconds) const;
    // The process that owns the name (the bus knows it).
    qint64 processId() const;

private:
    QString m_service;
    QDBusConnection m_bus;
};

}  // namespace quenlo::bench
