// Loading, play/pause/stop, next/previous, seeking and the volume hook.
#include "engine/AudioEngine.h"
#include "engine/PlayerNode.h"
#include "library/FilePaths.h"
#include "playback/FailureText.h"
#include "playback/MusicPlayer.h"
#include "playback/SettingsKeys.h"
#include "playback/TransportRules.h"

namespace quenlo {

void MusicPlayer::loadTrack(qint64 index, bool autoplay) {
    if (index < 0 || index >= m_tracks.size()) return;
    const MusicTrack track = m_tracks.at(index);
    const QUrl url = track.url();

    FileFailure failure{};
    std::shared_ptr<const AudioFile> file = m_services.openAudioFile(pathBytes(url).toStdString(), &failure);
    if (!file) return failLoad(url, fileFailureText(failure));
    ++m_playbackGeneration;
    std::string error;
    if (!rewireGraph(&error)) return failLoad(url, QString::fromStdString(error));
    // Named once loaded: a track that fails leaves the stream named after the one still loaded.
    m_engine->output().setStreamTitle(track.title().toStdString());

    m_audioFile = std::move(file);
    m_playbackSampleRate = m_audioFile->sampleRate();
    setDuration(m_playbackSampleRate > 0 ? double(m_audioFile->length()) / m_playbackSampleRate : 0.0);
    setCurrentIndex(index);
    m_defaults->setString(settingsKeys::lastTrack, fileNameText(url));
    m_defaults->setString(settingsKeys::lastTrackPath, pathText(url));
    schedule(0, autoplay);
}

// The node is paused as well, so that a track still loaded is not heard while isPlaying says false;
// its schedule and clock stay, and play() resumes it.
void MusicPlayer::failLoad(const QUrl& url, const QString& why) {
    m_playerNode->pause();
    setIsPlaying(false);
    setErrorMessage(QStringLiteral("Can't play %1: %2").arg(fileNameText(url), why));
    updateNowPlaying();
}

void MusicPlayer::play() {
    if (!m_audioFile) {
        if (!m_tracks.isEmpty()) loadTrack(0, false);
        if (!m_audioFile) return;
    }
    // The engine first, on every path: a play that cannot be heard says so instead of playing.
    if (!m_engine->isRunning()) {
        std::string error;
        if (!startEngine(&error)) {
            setErrorMessage(QStringLiteral("Audio could not start: %1").arg(QString::fromStdString(error)));
            return;
        }
    }
    if (m_currentTime >= m_duration && m_duration > 0) {
        schedule(0, true);
        return;
    }
    if (!m_segmentScheduled) {
        schedule(m_currentTime, true);
        return;
    }
    m_playerNode->play();
    setIsPlaying(true);
    updateNowPlaying();
}

// The schedule stays: play() goes on where the sound stopped, which the engine keeps.
void MusicPlayer::pause() {
    refreshPlaybackTime();
    m_playerNode->pause();
    setIsPlaying(false);
    updateNowPlaying();
}

void MusicPlayer::stop() {
    ++m_playbackGeneration;
    m_playerNode->stop();
    m_segmentScheduled = false;
    setIsPlaying(false);
    m_playbackOffset = 0;
    setCurrentTime(0);
    updateNowPlaying();
}

void MusicPlayer::togglePlayback() {
    if (m_isPlaying)
        pause();
    else
        play();
}

void MusicPlayer::next() {
    loadNextTrack(true);
}

void MusicPlayer::loadNextTrack(bool autoplay) {
    if (m_tracks.isEmpty()) return;
    loadTrack(nextTrackIndex(m_currentIndex, m_tracks.size()), autoplay);
}

void MusicPlayer::previous() {
    if (m_tracks.isEmpty()) return;
    if (previousRestartsTrack(m_currentTime)) {
        seek(0);
        return;
    }
    loadTrack(previousTrackIndex(m_currentIndex, m_tracks.size()), true);
}

void MusicPlayer::seek(double seconds) {
    if (!m_audioFile || !(m_duration > 0)) return;
    schedule(seekTarget(seconds, m_duration), m_isPlaying);
}

void MusicPlayer::applyVolume() {
    m_engine->mainMixer().setOutputVolume(float(m_volume));
    m_defaults->setDouble(settingsKeys::volume, m_volume);
}

}  // namespace quenlo
