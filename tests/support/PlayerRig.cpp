/*
 * Builds a music player around fakes that a test can drive and inspect. makeServices creates the
 * fakes, keeps pointers to them in the rig and hands the same objects to the player as its
 * services, so the player's actions show up in the rig. The fakes share one log, which keeps the
 * order of events across them. The music folder supplies tagged and untagged tones for such a
 * player.
 */
#include "support/PlayerRig.h"

#include <cmath>

#include <QDir>

#include "support/Fixtures.h"

namespace quenlo::testing {

bool TestOutput::start(const AudioFormat& format, AudioRenderSource& source, std::string* error) {
    // Checked on each call, so a test can change failStart after the player exists. A refused
    // start never reaches the inner output.
    if (failStart) {
        if (error) *error = kStartError;
        return false;
    }
    return m_inner.start(format, source, error);
}

std::optional<AudioFormat> TestOutput::deviceFormat(std::string* error) {
    // An output that can't start has no device either.
    if (failStart) {
        if (error) *error = kStartError;
        return std::nullopt;
    }
    return m_inner.deviceFormat(error);
}

const std::vector<float>& TestOutput::advanceSeconds(double seconds) {
    // Rounded, because a product that lands just below a whole number would otherwise lose a
    // frame. Half a second at 8000 frames per second is 4000 frames.
    return m_inner.advance(int64_t(std::llround(seconds * m_inner.format().sampleRate)));
}

void FakeNowPlaying::setPlaybackState(NowPlayingPlaybackState state) {
    states.append(state);
    m_log->append(QStringLiteral("state %1").arg(int(state)));
}

void FakeNowPlaying::setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) {
    infos.append(info);
    // The log holds only the title; the complete info, or its absence, is in infos.
    m_log->append(info ? QStringLiteral("info %1").arg(info->title) : QStringLiteral("info none"));
}

void FakeRemoteCommands::setEnabled(RemoteCommand command, bool on) {
    enabled.append({command, on});
    // The log entry reads the same for on and off; the enabled list has the value.
    m_log->append(QStringLiteral("enable %1").arg(describe(command)));
}

void FakeRemoteCommands::addHandler(RemoteCommand command, Handler handler) {
    handlers.append({command, std::move(handler)});
    m_log->append(QStringLiteral("handler %1").arg(describe(command)));
}

RemoteCommandCentre::Handler FakeRemoteCommands::handlerFor(RemoteCommand command) const {
    // The first handler added for a command wins, and an empty one is returned when there is none.
    for (const auto& [registered, handler] : handlers)
        if (registered == command) return handler;
    return {};
}

PlayerServices makeServices(const RigOptions& options, PlayerRig& rig) {
    // A rig that already has a path keeps it, whatever the options say, so a second player made
    // with the same rig finds the settings of the first. The folder object is held by the rig
    // because its destruction deletes the folder.
    if (rig.settingsPath.isEmpty()) {
        rig.settingsPath = options.settingsPath;
        if (rig.settingsPath.isEmpty()) {
            rig.settingsDir = std::make_shared<QTemporaryDir>();
            rig.settingsPath = rig.settingsDir->filePath(QStringLiteral("Quenlo.conf"));
        }
    }
    rig.nowPlaying = std::make_shared<FakeNowPlaying>(rig.log);
    rig.remote = std::make_shared<FakeRemoteCommands>(rig.log);
    auto output = std::make_unique<TestOutput>(options.deviceFormat);
    output->failStart = options.outputFailsToStart;
    // Taken before ownership moves to the services below; it is valid only while that output
    // lives.
    rig.output = output.get();

    PlayerServices services;
    services.settings = std::make_unique<SettingsStore>(rig.settingsPath);
    services.output = std::move(output);
    services.openAudioFile = options.openAudioFile;
    services.nowPlaying = rig.nowPlaying;
    services.remoteCommands = rig.remote;
    services.folderPanel = options.folderPanel;
    // The callback holds its own share of the log instead of a reference to the rig, which may be
    // moved when makePlayer returns it.
    EventLog log = rig.log;
    services.onPlayerCreated = [log](MusicPlayer&) { log->append(QStringLiteral("created")); };
    if (options.adjustServices) options.adjustServices(services);
    return services;
}

PlayerRig makePlayer(const RigOptions& options) {
    PlayerRig rig;
    // The player is the rig's last member and so is destroyed first, while the settings folder and
    // the log still exist.
    rig.player = std::make_unique<MusicPlayer>(makeServices(options, rig));
    return rig;
}

QString describe(RemoteCommand command) {
    // Without a default case, compilers can warn when a new command is not handled. These words
    // become part of the log entries that tests compare.
    switch (command) {
        case RemoteCommand::Play:
            return QStringLiteral("play");
        case RemoteCommand::Pause:
            return QStringLiteral("pause");
        case RemoteCommand::TogglePlayPause:
            return QStringLiteral("toggle");
        case RemoteCommand::NextTrack:
            return QStringLiteral("next");
        case RemoteCommand::PreviousTrack:
            return QStringLiteral("previous");
        case RemoteCommand::ChangePlaybackPosition:
            return QStringLiteral("position");
    }
    return {};
}

bool makeMusicFolder(const QString& folder) {
    QDir().mkpath(folder);
    // One tone is altered from file to file, so whatever must not carry over has to be set again.
    // Assigning a new tag map for b.wav drops the artist and album of a.wav.
    fixtures::Tone tone;
    tone.seconds = kToneSeconds;
    tone.sampleRate = kToneRate;
    tone.channels = 1;
    tone.frequency = 440;
    tone.tags = {{"title", "Alpha"}, {"artist", "Artist A"}, {"album", "Album A"}};
    if (!fixtures::makeTone(folder + "/a.wav", tone)) return false;
    tone.frequency = 660;
    tone.tags = {{"title", "Beta"}};
    if (!fixtures::makeTone(folder + "/b.wav", tone)) return false;
    tone.frequency = 880;
    // The doubled rate and second channel give c.wav a format unlike the other two, so moving to
    // it from them involves a format change.
    tone.sampleRate = 2 * kToneRate;
    tone.channels = 2;
    tone.tags = {};
    return fixtures::makeTone(folder + "/c.wav", tone);
}

}  // namespace quenlo::testing
