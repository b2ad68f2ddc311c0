/*
 * Translates the D-Bus player interface into calls on the service. Property reads return what the
 * service reports, and the transport slots become remote command events that it hands to the
 * registered handlers. The slots drop the status that dispatch returns, so a client gets the same
 * empty reply whether or not a handler took the command.
 */
#include "system/MprisPlayerAdaptor.h"

#include "system/MprisService.h"

namespace quenlo {

// The service is the parent because QtDBus looks for adaptors among the children of the exported
// object; it also deletes the adaptor.
MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service), m_service(service) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    return m_service.playbackStatus();
}

void MprisPlayerAdaptor::setRate(double rate) {
    // Takes the same path as a client's Pause, so it does nothing while that command is disabled.
    if (rate == 0.0) Pause();
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    return m_service.metadata();
}
double MprisPlayerAdaptor::volume() const {
    return m_service.volume();
}
void MprisPlayerAdaptor::setVolume(double volume) {
    m_service.setVolume(volume);
}
qlonglong MprisPlayerAdaptor::position() const {
    return m_service.position();
}
bool MprisPlayerAdaptor::canGoNext() const {
    return m_service.canGoNext();
}
bool MprisPlayerAdaptor::canGoPrevious() const {
    return m_service.canGoPrevious();
}
bool MprisPlayerAdaptor::canPlay() const {
    return m_service.canPlay();
}
bool MprisPlayerAdaptor::canPause() const {
    return m_service.canPause();
}
bool MprisPlayerAdaptor::canSeek() const {
    return m_service.canSeek();
}

void MprisPlayerAdaptor::Next() {
    // The second member is the target position in seconds, left empty for commands that have none.
    m_service.dispatch({RemoteCommand::NextTrack, std::nullopt});
}
void MprisPlayerAdaptor::Previous() {
    m_service.dispatch({RemoteCommand::PreviousTrack, std::nullopt});
}
void MprisPlayerAdaptor::Pause() {
    m_service.dispatch({RemoteCommand::Pause, std::nullopt});
}
void MprisPlayerAdaptor::PlayPause() {
    m_service.dispatch({RemoteCommand::TogglePlayPause, std::nullopt});
}
// There is no stopped state to go to: the loaded track stays, paused where it was.
void MprisPlayerAdaptor::Stop() {
    m_service.dispatch({RemoteCommand::Pause, std::nullopt});
}
void MprisPlayerAdaptor::Play() {
    m_service.dispatch({RemoteCommand::Play, std::nullopt});
}
void MprisPlayerAdaptor::Seek(qlonglong Offset) {
    // The offset is relative and in microseconds: -5000000 goes back five seconds.
    m_service.seekBy(Offset);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
    m_service.setPosition(TrackId, Position);
}

}  // namespace quenlo
