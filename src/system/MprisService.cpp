/*
 * Links the player model and the desktop in both directions. What the model publishes is stored
 * here and schedules an announcement, which runs later from the event loop and sends the changed
 * properties, then any pending seek. Client calls arrive through the adaptors: transport commands
 * and seeks pass through dispatch to the registered handlers, while volume goes straight to the
 * player. The player is held by a weak pointer and checked for null before use; without one,
 * position and volume read as zero and the track commands as unavailable.
 */
#include "system/MprisService.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QCoreApplication>

#include "playback/MusicPlayer.h"
#include "system/MprisMetadata.h"
#include "system/MprisPlayerAdaptor.h"
#include "system/MprisRootAdaptor.h"

namespace quenlo {

namespace {

const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Index into the per-command arrays; it is not range-checked here, so compare it with
// kCommandCount before indexing.
size_t slot(RemoteCommand command) {
    return static_cast<size_t>(command);
}

}  // namespace

// The announcers are built from m_bus, not from the moved-from `bus`; this relies on m_bus being
// declared before them.
MprisService::MprisService(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      m_bus(std::move(bus)),
      m_rootAnnouncer(m_bus, QString::fromLatin1(kObjectPath), kRootInterface),
      m_playerAnnouncer(m_bus, QString::fromLatin1(kObjectPath), kPlayerInterface) {
    // Both adaptors must exist before registerObject, which exports the ones it finds among the
    // children.
    new MprisRootAdaptor(*this);
    m_playerAdaptor = new MprisPlayerAdaptor(*this);
    // With an empty baseline the first announcement would name every property, changed or not.
    m_rootAnnouncer.reset(announcedRootProperties());
    m_playerAnnouncer.reset(announcedPlayerProperties());

    if (!m_bus.isConnected()) return;
    // The object is registered before the name, so a client that sees the name appear finds the
    // object in place.
    if (!m_bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors))
        return;
    // If the plain name is taken, process 1234 tries org.mpris.MediaPlayer2.quenlo.instance1234.
    const QString base = QString::fromLatin1(kServiceName);
    for (const QString& name :
         {base, base + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid())}) {
        if (m_bus.registerService(name)) {
            m_serviceName = name;
            return;
        }
    }
    // Neither name could be had: the object is withdrawn, and the empty m_serviceName tells the
    // destructor there is nothing to undo.
    m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

MprisService::~MprisService() {
    // A service kept by a static (the default factory) dies after the application and its bus.
    if (m_serviceName.isEmpty() || !QCoreApplication::instance()) return;
    m_bus.unregisterService(m_serviceName);
    m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

void MprisService::attach(MusicPlayer& player) {
    // Drops every connection from the earlier player, so that it no longer triggers announcements.
    if (m_player) disconnect(m_player, nullptr, this, nullptr);
    m_player = &player;
    // The braced list needs one common type, so only signals with the same parameters can be added
    // to it.
    for (auto signal : {&MusicPlayer::tracksChanged, &MusicPlayer::currentIndexChanged,
                        &MusicPlayer::currentTrackChanged, &MusicPlayer::volumeChanged}) {
        connect(&player, signal, this, &MprisService::scheduleAnnouncement);
    }
    // The model publishes once before it hands itself over; only now is the track's location known.
    m_publishedTrackUrl = loadedTrackUrl();
    // Recorded so that publishing again for the same segment is not taken for a seek.
    m_publishedGeneration = player.playbackGeneration();
    publishMetadata();
}

void MprisService::setRaiseHandler(std::function<void()> raise) {
    m_raise = std::move(raise);
    scheduleAnnouncement();
}

void MprisService::setQuitHandler(std::function<void()> quit) {
    m_quit = std::move(quit);
}

void MprisService::setPlaybackState(NowPlayingPlaybackState state) {
    m_playbackState = state;
    scheduleAnnouncement();
}

void MprisService::setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) {
    const QUrl url = loadedTrackUrl();
    const MusicPlayer* player = m_player.data();
    // -1 means no player, the same value the member starts with.
    const qint64 generation = player ? player->playbackGeneration() : -1;
    // The model publishes after every newly scheduled segment; on the same track that is a jump of
    // the position (a seek, a restart, a stop), which clients learn of only through Seeked.
    if (info && m_info && !url.isEmpty() && url == m_publishedTrackUrl &&
        generation != m_publishedGeneration) {
        // A later jump before the announcement replaces this one; 12.5 s is stored as 12500000.
        m_pendingSeeked = toMicroseconds(info->elapsedPlaybackTime);
    }
    // The seek test above needs the old values, so they are replaced only now, and before
    // publishMetadata reads them.
    m_publishedTrackUrl = url;
    m_publishedGeneration = generation;
    m_info = info;
    publishMetadata();
}

void MprisService::publishMetadata() {
    m_metadata = mprisMetadata(m_info, m_publishedTrackUrl);
    scheduleAnnouncement();
}

void MprisService::setEnabled(RemoteCommand command, bool enabled) {
    if (slot(command) >= kCommandCount) return;
    m_enabled[slot(command)] = enabled;
    scheduleAnnouncement();
}

void MprisService::addHandler(RemoteCommand command, Handler handler) {
    // An empty handler is refused because calling it in dispatch would throw.
    if (slot(command) >= kCommandCount || !handler) return;
    m_handlers[slot(command)].push_back(std::move(handler));
}

RemoteCommandStatus MprisService::dispatch(const RemoteCommandEvent& event) {
    // isEnabled comes first because it also checks the range before the array is indexed.
    if (!isEnabled(event.command) || m_handlers[slot(event.command)].empty()) {
        return RemoteCommandStatus::CommandFailed;
    }
    // Every handler runs even after one has failed; a single failure decides the result.
    RemoteCommandStatus status = RemoteCommandStatus::Success;
    for (const Handler& handler : m_handlers[slot(event.command)]) {
        if (handler(event) == RemoteCommandStatus::CommandFailed) status = RemoteCommandStatus::CommandFailed;
    }
    return status;
}

QString MprisService::playbackStatus() const {
    return mprisPlaybackStatus(m_playbackState, m_info.has_value());
}

qlonglong MprisService::position() const {
    const MusicPlayer* player = m_player.data();
    return player ? toMicroseconds(player->currentTime()) : 0;
}

double MprisService::volume() const {
    const MusicPlayer* player = m_player.data();
    return player ? player->volume() : 0.0;
}

bool MprisService::canSeek() const {
    return isEnabled(RemoteCommand::ChangePlaybackPosition) && !loadedTrackUrl().isEmpty();
}

void MprisService::setVolume(double volume) {
    MusicPlayer* player = m_player.data();
    // std::clamp would let NaN through, so values that are not finite are ignored first.
    if (!player || !std::isfinite(volume)) return;
    // MPRIS asks for negative volumes to mean silence. Above 1 the mixer amplifies: a remote client
    // gets no more than the window's own slider offers.
    player->setVolume(std::clamp(volume, 0.0, 1.0));
}

void MprisService::seekBy(qlonglong offsetMicroseconds) {
    const MusicPlayer* player = m_player.data();
    if (!player || !canSeek()) return;
    // At 30 s an offset of -5000000 asks for 25 s; the sum is passed on as it is, even below zero.
    requestSeek(player->currentTime() + static_cast<double>(offsetMicroseconds) / 1e6);
}

void MprisService::setPosition(const QDBusObjectPath& trackId, qlonglong positionMicroseconds) {
    // A client that saw an earlier track must not move the one now loaded.
    if (!canSeek() || trackId != mprisTrackId(loadedTrackUrl())) return;
    requestSeek(static_cast<double>(positionMicroseconds) / 1e6);
}

void MprisService::raise() {
    if (m_raise) m_raise();
}

void MprisService::quit() {
    // Queued, so that the reply leaves before the application does.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The handler is looked up when the queued call runs, so one set in the meantime still
            // counts.
            if (m_quit) {
                m_quit();
            } else {
                QCoreApplication::quit();
            }
        },
        Qt::QueuedConnection);
}

bool MprisService::isEnabled(RemoteCommand command) const {
    return slot(command) < kCommandCount && m_enabled[slot(command)];
}

bool MprisService::canDoWithTracks(RemoteCommand command) const {
    const MusicPlayer* player = m_player.data();
    return isEnabled(command) && player && !player->tracks().isEmpty();
}

void MprisService::requestSeek(double seconds) {
    // Going through dispatch makes seeks obey the same enabled check as the other commands.
    dispatch({RemoteCommand::ChangePlaybackPosition, seconds});
}

QUrl MprisService::loadedTrackUrl() const {
    const MusicPlayer* player = m_player.data();
    if (!player) return {};
    const std::optional<MusicTrack> track = player->currentTrack();
    // An empty URL stands for "nothing loaded", which canSeek and the seek test rely on.
    return track ? track->url() : QUrl();
}

// Keys must match the adaptor's Q_PROPERTY names, and the set stays fixed because the announcer
// does not report removed keys.
QVariantMap MprisService::announcedPlayerProperties() const {
    // Position is left out on purpose: clients extrapolate it and hear of jumps through Seeked.
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), m_metadata},
        {QStringLiteral("Volume"), volume()},
        {QStringLiteral("CanGoNext"), canGoNext()},
        {QStringLiteral("CanGoPrevious"), canGoPrevious()},
        {QStringLiteral("CanPlay"), canPlay()},
        {QStringLiteral("CanPause"), canPause()},
        {QStringLiteral("CanSeek"), canSeek()},
    };
}

QVariantMap MprisService::announcedRootProperties() const {
    return {{QStringLiteral("CanRaise"), canRaise()}};
}

void MprisService::scheduleAnnouncement() {
    // Further changes join the announcement already queued, which reads the values only when it
    // runs.
    if (m_announcementPending) return;
    m_announcementPending = true;
    // One signal per turn of the event loop: the model changes several values per operation.
    QMetaObject::invokeMethod(this, &MprisService::announceChanges, Qt::QueuedConnection);
}

void MprisService::announceChanges() {
    // Cleared before sending, so that a change made from here on queues a new announcement.
    m_announcementPending = false;
    m_rootAnnouncer.announce(announcedRootProperties());
    m_playerAnnouncer.announce(announcedPlayerProperties());
    if (m_pendingSeeked) {
        // QtDBus relays the adaptor's signal to the bus; it follows the property changes, so
        // clients hear of those first.
        emit m_playerAdaptor->Seeked(*m_pendingSeeked);
        m_pendingSeeked.reset();
    }
}

}  // namespace quenlo
