#pragma once

// The model rig: a MusicPlayer with test doubles around it, as the playback, system and UI suites
// need it. A device-less output whose clock the test advances and which can be told to fail, Now
// Playing and remote-command centres that record what they get, and a settings file of its own.

#include <functional>
#include <memory>
#include <vector>

#include <QStringList>
#include <QTemporaryDir>

#include "engine/NullOutput.h"
#include "library/FolderPanel.h"
#include "playback/MusicPlayer.h"

namespace quenlo::testing {

// Every fake appends to one log, so tests can check the order of what the model did.
using EventLog = std::shared_ptr<QStringList>;

class TestOutput final : public AudioOutput {
public:
    explicit TestOutput(const AudioFormat& deviceFormat) : m_inner(deviceFormat) {}

    void setEventHandler(EventHandler handler) override { m_inner.setEventHandler(std::move(handler)); }
    std::optional<AudioFormat> deviceFormat(std::string* error) override;
    bool start(const AudioFormat& format, AudioRenderSource& source, std::string* error) override;
    void stop() override { m_inner.stop(); }
    void resume() override { m_inner.resume(); }
    void pause() override { m_inner.pause(); }
    void flush() override { m_inner.flush(); }
    void refresh() override { m_inner.refresh(); }
    double fadeSeconds() const override { return m_inner.fadeSeconds(); }
    double completionLeadSeconds() const override { return m_inner.completionLeadSeconds(); }
    void setStreamTitle(const std::string& title) override { m_inner.setStreamTitle(title); }
    int64_t framesHeard() const override { return m_inner.framesHeard(); }
    int64_t underrunCount() const override { return 0; }

    // Renders `seconds` at the stream's rate; returns the interleaved frames (none while corked).
    const std::vector<float>& advanceSeconds(double seconds);
    const std::vector<float>& advanceFrames(int64_t frames) { return m_inner.advance(frames); }
    AudioFormat format() const { return m_inner.format(); }
    NullOutput& inner() { return m_inner; }

    bool failStart = false;
    static constexpr const char* kStartError = "The test output refuses to start.";

private:
    NullOutput m_inner;
};

class FakeNowPlaying final : public NowPlayingCentre {
public:
    explicit FakeNowPlaying(EventLog log) : m_log(std::move(log)) {}
    void setPlaybackState(NowPlayingPlaybackState state) override;
    void setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) override;

    QList<NowPlayingPlaybackState> states;
    QList<std::optional<NowPlayingInfo>> infos;

private:
    EventLog m_log;
};

class FakeRemoteCommands final : public RemoteCommandCentre {
public:
    explicit FakeRemoteCommands(EventLog log) : m_log(std::move(log)) {}
    void setEnabled(RemoteCommand command, bool enabled) override;
    void addHandler(RemoteCommand command, Handler handler) override;

    QList<std::pair<RemoteCommand, bool>> enabled;
    QList<std::pair<RemoteCommand, Handler>> handlers;
    Handler handlerFor(RemoteCommand command) const;

private:
    EventLog m_log;
};

struct PlayerRig {
    std::shared_ptr<QTemporaryDir> settingsDir;  // when the rig chose the settings file itself
    QString settingsPath;
    EventLog log = std::make_shared<QStringList>();
    std::shared_ptr<FakeNowPlaying> nowPlaying;
    std::shared_ptr<FakeRemoteCommands> remote;
    TestOutput* output = nullptr;  // owned by the player's engine
    std::unique_ptr<MusicPlayer> player;
};

struct RigOptions {
    QString settingsPath{};  // empty: a file in a fresh folder of the rig's own
    PlayerServices::AudioFileOpener openAudioFile = &AudioFile::open;
    bool outputFailsToStart = false;
    std::shared_ptr<FolderPanel> folderPanel{};
    // Runs last on the services, before the player is made: to install a real system service, say.
    std::function<void(PlayerServices&)> adjustServices{};
    AudioFormat deviceFormat{8000, 1};  // the output's: a.wav and b.wav (kToneRate, mono) play unconverted
};

// The services a rig's player runs on; `rig` keeps the output and the fakes, and the settings file
// it chose. For players that QML makes from a PlayerServicesSource.
PlayerServices makeServices(const RigOptions& options, PlayerRig& rig);
// A player started on makeServices().
PlayerRig makePlayer(const RigOptions& options = {});

QString describe(RemoteCommand command);

// Three 4-second tones: a.wav (title, artist, album) and b.wav (title only) at 8000 frames per
// second, mono; c.wav (no tags) at 16000, stereo. False when ffmpeg failed.
inline constexpr double kToneSeconds = 4.0;
inline constexpr int kToneRate = 8000;
bool makeMusicFolder(const QString& folder);

}  // namespace quenlo::testing
