/*
 * Controls a running media player through blocking D-Bus calls on the session bus. findService
 * supplies the bus name an object is built with; after that, commands go to the player interface,
 * while reads and writes of values go through the standard properties interface at the same object
 * path. The track helpers are built on metadata, which fetches the whole map again on each use, so
 * two helpers called in a row may describe different tracks. Failed calls come back as false or as
 * an empty value.
 */
#include "MprisPlayer.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

namespace quenlo::bench {
namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kCallTimeoutMs = 5000;

}  // namespace

// Asks the bus every 20 ms. The match is on the start of the name, so the prefix "player" finds
// "player.instance42" but also "player2". With a timeout of 0 the bus is not asked at all.
QString MprisPlayer::findService(const QString& prefix, int timeoutMs) {
    const QString wanted = QStringLiteral("org.mpris.MediaPlayer2.") + prefix;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames().value();
        for (const QString& name : names)
            if (name.startsWith(wanted)) return name;
        QThread::msleep(20);
    }
    return {};
}

MprisPlayer::MprisPlayer(QString service)
    : m_service(std::move(service)), m_bus(QDBusConnection::sessionBus()) {}

bool MprisPlayer::call(const QString& method, const QVariantList& arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(m_service, kPath, kPlayer, method);
    message.setArguments(arguments);
    // An error reply and a timeout both count as failure. True says that the player answered, not
    // that the effect can be heard yet.
    return m_bus.call(message, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

QVariant MprisPlayer::property(const QString& name) const {
    QDBusMessage message =
        QDBusMessage::createMethodCall(m_service, kPath, kProperties, QStringLiteral("Get"));
    message.setArguments({kPlayer, name});
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Get returns its value wrapped in a D-Bus variant, which is taken off here so that callers
    // see the plain value.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

bool MprisPlayer::setProperty(const QString& name, const QVariant& value) const {
    QDBusMessage message =
        QDBusMessage::createMethodCall(m_service, kPath, kProperties, QStringLiteral("Set"));
    // Set expects a variant as its third argument. A bare double would go out as a double and not
    // match the method's signature.
    message.setArguments({kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
    return m_bus.call(message, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

QVariantMap MprisPlayer::metadata() const {
    const QVariant value = property(QStringLiteral("Metadata"));
    // Qt delivers a map nested in a variant as an undecoded QDBusArgument, for which toMap would
    // give an empty map.
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

QString MprisPlayer::currentTrack() const {
    const QVariantMap data = metadata();
    return data.value(QStringLiteral("xesam:url")).toString() + QLatin1Char(' ') +
           data.value(QStringLiteral("xesam:title")).toString();
}

double MprisPlayer::trackSeconds() const {
    // The length is in microseconds: 185000000 gives 185.0. A missing entry converts to 0.
    return double(metadata().value(QStringLiteral("mpris:length")).toLongLong()) / 1e6;
}

bool MprisPlayer::setPosition(double seconds) const {
    const QVariant id = metadata().value(QStringLiteral("mpris:trackid"));
    // The id may arrive as an object path or as a string; SetPosition takes an object path, with
    // the position in microseconds, so 1.5 s is sent as 1500000.
    const QDBusObjectPath track =
        id.canConvert<QDBusObjectPath>() ? id.value<QDBusObjectPath>() : QDBusObjectPath(id.toString());
    return call(QStringLiteral("SetPosition"),
                {QVariant::fromValue(track), QVariant::fromValue(qlonglong(seconds * 1e6))});
}

qint64 MprisPlayer::processId() const {
    return qint64(m_bus.interface()->servicePid(m_service).value());
}

}  // namespace quenlo::bench
