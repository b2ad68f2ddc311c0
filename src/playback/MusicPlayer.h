#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include "library/MusicTrack.h"
#include "playback/PlayerServices.h"
#include "playback/PlayerServicesSource.h"

namespace quenlo {

class AudioEngine;
class PlayerNode;
class EqualizerUnit;

// The one model of the application: the track list, the transport state, the audio graph, the
// equalizer and the settings. Main thread only; no locks. Every published property notifies on
// every assignment, equal values included.
class MusicPlayer : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(QList<quenlo::MusicTrack> tracks READ tracks NOTIFY tracksChanged)
    // Empty when no folder is shown.
    Q_PROPERTY(QUrl folderURL READ folderURL NOTIFY folderURLChanged)
    Q_PROPERTY(bool includeSubfolders READ includeSubfolders NOTIFY includeSubfoldersChanged)
    // A number, or undefined when no track is loaded.
    Q_PROPERTY(QVariant currentIndex READ currentIndexValue NOTIFY currentIndexChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    // Empty when absent; dismissError makes it absent.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool eqVisible READ eqVisible WRITE setEqVisible NOTIFY eqVisibleChanged)
    Q_PROPERTY(bool eqEnabled READ eqEnabled NOTIFY eqEnabledChanged)
    Q_PROPERTY(QList<float> eqGains READ eqGains NOTIFY eqGainsChanged)
    // The loaded track (a MusicTrack), or undefined; follows tracks and currentIndex.
    Q_PROPERTY(QVariant currentTrack READ currentTrackValue NOTIFY currentTrackChanged)
    // Whether a track is loaded: currentTrack is not undefined.
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY currentTrackChanged)
    // Whether togglePlayback() has a track to play (the first when none is loaded), and whether next()
    // and previous() have a track to go to.
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY tracksChanged)
    Q_PROPERTY(bool canGoNext READ canGoNext NOTIFY tracksChanged)
    Q_PROPERTY(bool canGoPrevious READ canGoPrevious NOTIFY tracksChanged)
    // The bands' captions, one per band, in band order.
    Q_PROPERTY(QStringList eqLabels READ eqLabelList CONSTANT)
    // The range every band's gain is kept in, in dB.
    Q_PROPERTY(double eqMinimumGain READ eqMinimumGain CONSTANT)
    Q_PROPERTY(double eqMaximumGain READ eqMaximumGain CONSTANT)
    // Where a player made by QML takes its services from; read once, when its creation completes.
    Q_PROPERTY(quenlo::PlayerServicesSource* services READ servicesSource WRITE setServicesSource)

public:
    static constexpr int kBandCount = 5;
    static constexpr std::array<float, kBandCount> eqFrequencies = {60.0f, 230.0f, 910.0f, 3600.0f, 14000.0f};
    static constexpr std::array<const char*, kBandCount> eqLabels = {"60", "230", "910", "3.6k", "14k"};
    // kAudioExtensions of the library are the accepted extensions.

    // For QML: the start-up sequence runs when the creation completes, with the services of
    // `services` (the user's settings and the desktop's sound server when none are given).
    explicit MusicPlayer(QObject* parent = nullptr);
    // Runs the start-up sequence at once with the given services.
    explicit MusicPlayer(PlayerServices services, QObject* parent = nullptr);
    ~MusicPlayer() override;

    void classBegin() override {}
    void componentComplete() override;

    // Published state.
    const QList<MusicTrack>& tracks() const { return m_tracks; }
    const QUrl& folderURL() const { return m_folderURL; }
    bool includeSubfolders() const { return m_includeSubfolders; }
    std::optional<qint64> currentIndex() const { return m_currentIndex; }
    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    double volume() const { return m_volume; }
    bool eqVisible() const { return m_eqVisible; }
    bool eqEnabled() const { return m_eqEnabled; }
    const QList<float>& eqGains() const { return m_eqGains; }
    std::optional<MusicTrack> currentTrack() const;
    bool hasTrack() const { return currentTrack().has_value(); }
    bool canPlay() const { return !m_tracks.isEmpty(); }
    // Skipping wraps around the list, so any track at all is somewhere to go.
    bool canGoNext() const { return !m_tracks.isEmpty(); }
    bool canGoPrevious() const { return !m_tracks.isEmpty(); }
    static double eqMinimumGain();
    static double eqMaximumGain();

    // Assigns and runs the after-change hook (mixer volume, then the setting), also for equal values.
    void setVolume(double volume);
    void setEqVisible(bool visible);
    // The user has seen the message (the alert was dismissed): it becomes absent.
    Q_INVOKABLE void dismissError();

    // Folder (library).
    Q_INVOKABLE void chooseFolder();
    Q_INVOKABLE void reloadFolder();
    void openFolder(const QUrl& url, bool remember);

    // Transport.
    Q_INVOKABLE void loadTrack(qint64 index, bool autoplay = true);
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void refreshPlaybackTime();

    // Equalizer.
    Q_INVOKABLE void setEQGain(float gain, int index);
    Q_INVOKABLE void setEQEnabled(bool enabled);
    Q_INVOKABLE void resetEQ();

    // Now Playing.
    void updateNowPlaying();

    // For tests and the desktop integration: the audio objects the model owns.
    AudioEngine& engine() { return *m_engine; }
    PlayerNode& playerNode() { return *m_playerNode; }
    EqualizerUnit& equalizer() { return *m_equalizer; }
    SettingsStore& settings() { return *m_defaults; }
    qint64 playbackGeneration() const { return m_playbackGeneration; }
    double playbackSampleRate() const { return m_playbackSampleRate; }
    double playbackOffset() const { return m_playbackOffset; }

signals:
    void tracksChanged();
    void folderURLChanged();
    void includeSubfoldersChanged();
    void currentIndexChanged();
    void isPlayingChanged();
    void currentTimeChanged();
    void durationChanged();
    void errorMessageChanged();
    void volumeChanged();
    void eqVisibleChanged();
    void eqEnabledChanged();
    void eqGainsChanged();
    void currentTrackChanged();

private:
    PlayerServicesSource* servicesSource() const { return m_servicesSource; }
    void setServicesSource(PlayerServicesSource* source) { m_servicesSource = source; }
    void start(PlayerServices services);
    void runStartUp();
    void restoreLastFolder();
    void installMediaKeys();
    void restoreEqualizer();
    void setUpEqualizerBands();
    bool rewireGraph(std::string* error);
    // Starts the engine and, the first time its output has a rendering thread, offers that thread for
    // real-time priority (PlayerServices::onAudioThreadStarted).
    bool startEngine(std::string* error);
    void schedule(double seconds, bool resume);
    void segmentCompleted(qint64 generation, uint32_t frameCount, int64_t remainingFrames,
                          int64_t startFrame);
    std::function<void()> completionHandler(qint64 generation, uint32_t frameCount, int64_t remainingFrames,
                                            int64_t startFrame);
    void segmentFailed(qint64 generation, FileFailure failure);
    std::function<void(FileFailure)> failureHandler(qint64 generation);
    // Pauses and says "Can't play <name>: <why>".
    void failLoad(const QUrl& url, const QString& why);
    // The track after the current one (the first after the last), played or only loaded.
    void loadNextTrack(bool autoplay);
    void watchOutput();
    void outputEvent(OutputEvent event, OutputLoss loss);
    void outputLost(OutputLoss loss);
    void applyVolume();
    void setEqualizerBypass(bool bypass);
    void recordFolder(const QUrl& url);

    // Each assignment notifies, equal values included.
    void setTracks(QList<MusicTrack> tracks);
    void setFolderURL(const QUrl& url);
    void setIncludeSubfolders(bool include);
    void setCurrentIndex(std::optional<qint64> index);
    void setIsPlaying(bool playing);
    void setCurrentTime(double seconds);
    void setDuration(double seconds);
    void setErrorMessage(std::optional<QString> message);
    void setEqEnabledValue(bool enabled);
    void setEqGains(QList<float> gains);

    QVariant currentIndexValue() const;
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QVariant currentTrackValue() const;
    static QStringList eqLabelList();

    // Published properties, in declaration order.
    QList<MusicTrack> m_tracks;
    QUrl m_folderURL;
    bool m_includeSubfolders = false;
    std::optional<qint64> m_currentIndex;
    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    std::optional<QString> m_errorMessage;
    double m_volume = 0.8;
    bool m_eqVisible = false;
    bool m_eqEnabled = true;
    QList<float> m_eqGains = QList<float>(kBandCount, 0.0f);

    // Private fields, in declaration order.
    std::unique_ptr<AudioEngine> m_engine;
    std::unique_ptr<PlayerNode> m_playerNode;
    std::unique_ptr<EqualizerUnit> m_equalizer;
    std::shared_ptr<const AudioFile> m_audioFile;
    double m_playbackOffset = 0;
    qint64 m_playbackGeneration = 0;
    double m_playbackSampleRate = 44100;
    std::unique_ptr<SettingsStore> m_defaults;

    PlayerServices m_services;
    PlayerServicesSource* m_servicesSource = nullptr;
    // Whether the node holds a segment that play() can resume; a bare stop(), a lost output or a
    // played-out segment leaves none, and play() then schedules from the current time. A pause or a
    // failed load keeps it: the engine plays what was rendered beyond where the sound stopped first.
    bool m_segmentScheduled = false;
    long m_offeredAudioThread = 0;  // the output's rendering thread, once offered
};

}  // namespace quenlo
