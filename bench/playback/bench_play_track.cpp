// Plays one file through the model and PulseAudio (or PipeWire's native stream) for a number of
// seconds, as the app does (its 300 ms ticker included), then prints the output's underruns, the CPU
// the process and the sound server took meanwhile, and the scheduling policy of every thread of the
// process, to show that none runs at real-time priority. Driven by run-dropouts.sh and run-peers.sh.
//   bench_play_track FILE SECONDS [pulse|pipewire]
// The server's processes are read from QUENLO_BENCH_SERVER_PIDS (space-separated), when set.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include "ProcessCpu.h"
#include "engine/AudioEngine.h"
#include "engine/AudioOutput.h"
#include "engine/output/OutputChoice.h"
#include "playback/MusicPlayer.h"

using namespace quenlo;

namespace {

// "policy/priority" of each thread, from field 41 and 40 of /proc/self/task/*/stat.
QString threadPolicies() {
    QStringList policies;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromLatin1(stat.readAll());
        const QStringList fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        static const QStringList names{"other", "fifo", "rr", "batch", "iso", "idle"};
        const int policy = fields.at(38).toInt();
        policies << QStringLiteral("%1/%2").arg(names.value(policy, QString::number(policy)), fields.at(37));
    }
    return policies.join(' ');
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        QTextStream(stderr) << "usage: bench_play_track FILE SECONDS [pulse|pipewire]\n";
        return 2;
    }
    const QFileInfo file(QString::fromLocal8Bit(argv[1]));
    const int seconds = QString::fromLocal8Bit(argv[2]).toInt();
    QTemporaryDir dir;
    PlayerServices services;
    services.settings = std::make_unique<SettingsStore>(dir.filePath("settings.conf"));
    const bool native = argc > 3 && QByteArray(argv[3]) == "pipewire";
    services.output = makeAudioOutput(native ? OutputBackend::PipeWire : OutputBackend::PulseAudio);
    MusicPlayer player(std::move(services));
    player.openFolder(QUrl::fromLocalFile(file.absolutePath()), false);
    const auto index =
        std::find_if(player.tracks().begin(), player.tracks().end(),
                     [&](const MusicTrack& track) { return track.url().fileName() == file.fileName(); });
    if (index == player.tracks().end()) return 1;
    player.setVolume(1.0);
    player.loadTrack(index - player.tracks().begin(), true);
    if (player.errorMessage() || !player.isPlaying()) {
        QTextStream(stderr) << "bench_play_track: " << player.errorMessage().value_or("not playing") << "\n";
        return 1;
    }
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &player, &MusicPlayer::refreshPlaybackTime);
    ticker.start(300);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    const qint64 self = QCoreApplication::applicationPid();
    const double ownBefore = bench::cpuSeconds(self);
    const double serverBefore = bench::serverCpuSeconds();
    app.exec();
    const auto percent = [seconds](double used) { return QString::number(100.0 * used / seconds, 'f', 1); };
    QTextStream(stdout) << "player: played " << player.currentTime()
                        << " s, underruns reported by the output " << player.engine().output().underrunCount()
                        << ", CPU of one core " << percent(bench::cpuSeconds(self) - ownBefore)
                        << " %, the server's " << percent(bench::serverCpuSeconds() - serverBefore) << " %"
                        << ", threads (policy/priority) " << threadPolicies() << "\n";
    player.pause();
    return 0;
}
