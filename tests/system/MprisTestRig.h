#pragma once

// What the MPRIS suites share: the model rig over a folder of generated tracks, with the service
// installed the way the app installs it, and ways to talk to it that keep the test's event loop
// running (the service answers on this thread).
#include <memory>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "playback/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/PlayerRig.h"
#include "system/MprisInstall.h"

namespace quenlo::mpristest {

// The folder every suite plays: the first track is the 20-second one with all tags.
struct TrackFolder {
    QTemporaryDir dir;

    bool make() {
        return dir.isValid() &&
               fixtures::makeTone(
                   path("01 Long.mp3"),
                   tone(440, 20,
                        {{"title", "Long Song"}, {"artist", "The Artist"}, {"album", "The Album"}})) &&
               fixtures::makeTone(path("02 Plain.wav"), tone(660, 4, {})) &&
               fixtures::makeTone(path("03 Third.m4a"),
                                  tone(880, 4, {{"title", "Third"}, {"artist", "Other"}}));
    }
    static fixtures::Tone tone(double frequency, double seconds, const QMap<QString, QString>& tags) {
        fixtures::Tone tone;
        tone.frequency = frequency;
        tone.seconds = seconds;
        tone.tags = tags;
        return tone;
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QUrl url() const { return QUrl::fromLocalFile(dir.path()); }
    QUrl trackUrl(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
};

// The model rig with the MPRIS service installed in place of the recording fakes.
struct MprisRig : testing::PlayerRig {
    std::shared_ptr<MprisService> service;

    // `bus` may be a disconnected connection: the service then runs unpublished. A remembered folder
    // is reopened by the model's start-up, before the service is attached.
    explicit MprisRig(QDBusConnection bus = QDBusConnection::sessionBus(),
                      const QString& rememberedFolder = {})
        : MprisRig(std::make_shared<MprisService>(bus), rememberedFolder) {}

private:
    MprisRig(std::shared_ptr<MprisService> made, const QString& rememberedFolder)
        : PlayerRig(testing::makePlayer({.adjustServices =
                                             [made, rememberedFolder](PlayerServices& services) {
                                                 if (!rememberedFolder.isEmpty())
                                                     services.settings->setString("Quenlo.folderPath",
                                                                                  rememberedFolder);
                                                 installMprisService(services, made);
                                             }})),
          service(std::move(made)) {}
};

struct ProcessResult {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a client (playerctl, dbus-send) while this thread keeps serving the bus.
inline ProcessResult runClient(const QString& program, const QStringList& args, int timeoutMs = 10000) {
    QProcess process;
    process.start(program, args);
    ProcessResult result;
    if (!process.waitForStarted(timeoutMs)) return result;
    if (process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

inline ProcessResult playerctl(const QStringList& args) {
    return runClient(QStringLiteral("playerctl"), QStringList{"-p", "quenlo"} + args);
}

// Sends `message` from another connection and waits for the reply with the event loop running.
inline QDBusMessage callOverBus(const QDBusConnection& client, const QDBusMessage& message,
                                int timeoutMs = 10000) {
    QDBusPendingCallWatcher watcher(client.asyncCall(message, timeoutMs));
    if (!watcher.isFinished()) {
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return watcher.reply();
}

}  // namespace quenlo::mpristest
