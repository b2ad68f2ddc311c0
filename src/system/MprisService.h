#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include "playback/NowPlaying.h"
#include "playback/RemoteCommands.h"
#include "system/DBusPropertyAnnouncer.h"

namespace quenlo {

class MusicPlayer;
class MprisPlayerAdaptor;

// The desktop's Now Playing display and media keys, as an MPRIS 2 player on the session bus. The
// model publishes into it (NowPlayingCentre) and registers its command handlers with it
// (RemoteCommandCentre); once attached to the model it also reads the live values MPRIS asks for
// (position, volume, what can be done). Main thread only, like the model.
class MprisService final : public QObject, public NowPlayingCentre, public RemoteCommandCentre {
    Q_OBJECT

public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.quenlo";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    // Exports the object and claims the bus name, or the name with ".instance<pid>" when another
    // player already holds it. Without a usable bus the service still works, unpublished.
    explicit MprisService(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~MprisService() override;

    // The bus name held; empty when the service could not be published.
    const QString& serviceName() const { return m_serviceName; }

    // What onPlayerCreated calls: from now on live values come from `player`. The service holds it
    // weakly, so a player that goes away leaves a service that reports nothing can be done.
    void attach(MusicPlayer& player);
    // Raise brings the window forward; without a handler CanRaise is false.
    void setRaiseHandler(std::function<void()> raise);
    // Quit ends the application; by default the application's event loop is left, after the reply.
    void setQuitHandler(std::function<void()> quit);

    // NowPlayingCentre.
    void setPlaybackState(NowPlayingPlaybackState state) override;
    void setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) override;

    // RemoteCommandCentre.
    void setEnabled(RemoteCommand command, bool enabled) override;
    void addHandler(RemoteCommand command, Handler handler) override;

    // Hands `event` to the handlers of its command, as the desktop's commands do. A disabled command
    // or one without handlers is not handled and reports CommandFailed.
    RemoteCommandStatus dispatch(const RemoteCommandEvent& event);

    // What the MPRIS adaptors read.
    QString playbackStatus() const;
    const QVariantMap& metadata() const { return m_metadata; }
    qlonglong position() const;  // microseconds
    double volume() const;
    bool canGoNext() const { return canDoWithTracks(RemoteCommand::NextTrack); }
    bool canGoPrevious() const { return canDoWithTracks(RemoteCommand::PreviousTrack); }
    bool canPlay() const { return canDoWithTracks(RemoteCommand::Play); }
    bool canPause() const { return canDoWithTracks(RemoteCommand::Pause); }
    bool canSeek() const;
    bool canRaise() const { return static_cast<bool>(m_raise); }

    // What the MPRIS adaptors call; each returns before the model does the work.
    void setVolume(double volume);
    void seekBy(qlonglong offsetMicroseconds);
    void setPosition(const QDBusObjectPath& trackId, qlonglong positionMicroseconds);
    void raise();
    void quit();

private:
    bool isEnabled(RemoteCommand command) const;
    bool canDoWithTracks(RemoteCommand command) const;
    void requestSeek(double seconds);
    QUrl loadedTrackUrl() const;
    void publishMetadata();
    QVariantMap announcedPlayerProperties() const;
    QVariantMap announcedRootProperties() const;
    void scheduleAnnouncement();
    void announceChanges();

    QDBusConnection m_bus;
    QString m_serviceName;
    MprisPlayerAdaptor* m_playerAdaptor = nullptr;  // owned by this object, as QtDBus requires
    DBusPropertyAnnouncer m_rootAnnouncer;
    DBusPropertyAnnouncer m_playerAnnouncer;
    bool m_announcementPending = false;
    std::optional<qlonglong> m_pendingSeeked;  // microseconds

    QPointer<MusicPlayer> m_player;
    std::optional<NowPlayingPlaybackState> m_playbackState;
    std::optional<NowPlayingInfo> m_info;
    QVariantMap m_metadata;
    // What the last publication showed, to tell a seek (same track, new segment) from a track change.
    QUrl m_publishedTrackUrl;
    qint64 m_publishedGeneration = -1;

    static constexpr size_t kCommandCount = 6;
    std::array<bool, kCommandCount> m_enabled{};
    std::array<std::vector<Handler>, kCommandCount> m_handlers;
    std::function<void()> m_raise;
    std::function<void()> m_quit;
};

}  // namespace quenlo
