/*
 * Builds the player and holds the setters of its published state. Both ways of creating it end in
 * start(), which fills in missing settings and output and calls runStartUp(); that creates the
 * audio objects, restores the settings and reopens the last folder. The setters store first and
 * emit afterwards, so a slot that reads the property back sees the new value.
 */
#include "playback/MusicPlayer.h"

#include "engine/AudioEngine.h"
#include "engine/EqualizerUnit.h"
#include "engine/PlayerNode.h"
#include "engine/output/OutputChoice.h"
#include "playback/SettingsKeys.h"

namespace quenlo {

// Leaves the audio objects and the settings null until componentComplete(), so engine(),
// settings() and the like must not be called before then.
MusicPlayer::MusicPlayer(QObject* parent) : QObject(parent) {}

MusicPlayer::MusicPlayer(PlayerServices services, QObject* parent) : QObject(parent) {
    start(std::move(services));
}

void MusicPlayer::componentComplete() {
    start(m_servicesSource ? m_servicesSource->make() : PlayerServices{});
}

void MusicPlayer::start(PlayerServices services) {
    m_services = std::move(services);
    if (!m_services.settings) m_services.settings = SettingsStore::userStore();
    if (!m_services.output) m_services.output = makeAudioOutput();
    runStartUp();
}

// The node and the unit must outlive the engine's rendering of them, so the engine goes first.
// Completions it still raises find the model gone.
MusicPlayer::~MusicPlayer() {
    m_engine.reset();
}

void MusicPlayer::runStartUp() {
    // Step 1: the published defaults are the members' initial values.
    m_engine = std::make_unique<AudioEngine>(std::move(m_services.output));
    watchOutput();
    m_playerNode = std::make_unique<PlayerNode>();
    m_equalizer = std::make_unique<EqualizerUnit>(kBandCount);
    // From here on the settings are reached through m_defaults; the pointer in m_services is null
    // after the move.
    m_defaults = std::move(m_services.settings);

    // A volume of the wrong kind is treated like no volume at all, so a damaged file cannot mute us.
    if (const auto storedVolume = m_defaults->numberValue(settingsKeys::volume)) setVolume(*storedVolume);
    // Must come before setUpEqualizerBands(), which copies the restored gains and on/off state
    // into the unit's bands.
    restoreEqualizer();
    setUpEqualizerBands();
    m_engine->attach(*m_playerNode);
    m_engine->attach(*m_equalizer);
    m_engine->mainMixer().setOutputVolume(float(m_volume));
    // Needed before restoreLastFolder(), whose scan of the folder reads this flag.
    setIncludeSubfolders(m_defaults->boolValue(settingsKeys::includeSubfolders));
    restoreLastFolder();
    installMediaKeys();
    updateNowPlaying();

    // Called last, so the receiver gets a player whose settings and last folder have already been
    // dealt with.
    if (m_services.onPlayerCreated) m_services.onPlayerCreated(*this);
}

std::optional<MusicTrack> MusicPlayer::currentTrack() const {
    // The index can outlast its list: openFolder() replaces the tracks before it clears the index,
    // so an old index 7 with 3 new tracks gives no track here.
    if (!m_currentIndex || *m_currentIndex < 0 || *m_currentIndex >= m_tracks.size()) return std::nullopt;
    return m_tracks.at(*m_currentIndex);
}

void MusicPlayer::setVolume(double volume) {
    m_volume = volume;
    emit volumeChanged();
    applyVolume();
}

void MusicPlayer::setEqVisible(bool visible) {
    m_eqVisible = visible;
    emit eqVisibleChanged();
}

void MusicPlayer::dismissError() {
    setErrorMessage(std::nullopt);
}

void MusicPlayer::setTracks(QList<MusicTrack> tracks) {
    m_tracks = std::move(tracks);
    emit tracksChanged();
    // The current track is looked up from the list and the index, so a change of either must
    // announce it.
    emit currentTrackChanged();
}

void MusicPlayer::setFolderURL(const QUrl& url) {
    m_folderURL = url;
    emit folderURLChanged();
}

void MusicPlayer::setIncludeSubfolders(bool include) {
    m_includeSubfolders = include;
    emit includeSubfoldersChanged();
}

void MusicPlayer::setCurrentIndex(std::optional<qint64> index) {
    m_currentIndex = index;
    emit currentIndexChanged();
    emit currentTrackChanged();
}

void MusicPlayer::setIsPlaying(bool playing) {
    m_isPlaying = playing;
    emit isPlayingChanged();
}

void MusicPlayer::setCurrentTime(double seconds) {
    m_currentTime = seconds;
    emit currentTimeChanged();
}

void MusicPlayer::setDuration(double seconds) {
    m_duration = seconds;
    emit durationChanged();
}

void MusicPlayer::setErrorMessage(std::optional<QString> message) {
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void MusicPlayer::setEqEnabledValue(bool enabled) {
    m_eqEnabled = enabled;
    emit eqEnabledChanged();
}

void MusicPlayer::setEqGains(QList<float> gains) {
    m_eqGains = std::move(gains);
    emit eqGainsChanged();
}

QVariant MusicPlayer::currentIndexValue() const {
    // QML sees an invalid QVariant as undefined.
    return m_currentIndex ? QVariant::fromValue(*m_currentIndex) : QVariant();
}

QVariant MusicPlayer::currentTrackValue() const {
    const auto track = currentTrack();
    return track ? QVariant::fromValue(*track) : QVariant();
}

QStringList MusicPlayer::eqLabelList() {
    QStringList labels;
    for (const char* label : eqLabels) labels.append(QString::fromLatin1(label));
    return labels;
}

}  // namespace quenlo
