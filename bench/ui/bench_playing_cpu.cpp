// CPU used by the real application while it plays with its window shown, against the same app
// started with an empty settings store and left idle. Needs a display, a sound server and a session
// bus (see README.md): the track is started over MPRIS, as the desktop's media keys would.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "playback/SettingsStore.h"
#include "support/Fixtures.h"

namespace {

constexpr int kSettleMs = 2000;
constexpr int kMeasureMs = 20000;

// User plus system CPU time of `pid` in seconds.
double cpuSeconds(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QString text = QString::fromLatin1(stat.readAll());
    // Fields after the command name, which may hold spaces, counted from its closing parenthesis.
    const QStringList fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Percent of one core used by a fresh app over kMeasureMs, optionally playing.
double measure(const QString& configHome, bool play, QString* status) {
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    app.setProcessEnvironment(env);
    app.start(QUENLO_APP_PATH);
    if (!app.waitForStarted()) return -1;
    QTest::qWait(kSettleMs);
    if (play) QProcess::execute("playerctl", {"-p", "quenlo", "play"});
    QTest::qWait(kSettleMs);
    QProcess playerctl;
    playerctl.start("playerctl", {"-p", "quenlo", "status"});
    playerctl.waitForFinished();
    *status = QString::fromUtf8(playerctl.readAllStandardOutput()).trimmed();

    const double before = cpuSeconds(app.processId());
    QTest::qWait(kMeasureMs);
    const double after = cpuSeconds(app.processId());
    app.terminate();
    app.waitForFinished();
    return 100.0 * (after - before) / (kMeasureMs / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString emptyHome = dir.filePath("empty");
    const QString playingHome = dir.filePath("playing");
    const QString folder = dir.filePath("Music");
    QDir().mkpath(emptyHome);
    QDir().mkpath(playingHome + "/Quenlo");
    QDir().mkpath(folder);
    quenlo::fixtures::Tone tone;
    tone.seconds = 60;
    if (!quenlo::fixtures::makeTone(folder + "/long.wav", tone)) return 1;
    quenlo::SettingsStore(playingHome + "/Quenlo/Quenlo.conf").setString("Quenlo.folderPath", folder);

    QString idleStatus, playingStatus;
    const double idle = measure(emptyHome, false, &idleStatus);
    const double playing = measure(playingHome, true, &playingStatus);
    out << "CPU over " << kMeasureMs / 1000 << " s with the window shown, percent of one core\n";
    out << "  empty settings store, idle (reference): " << idle << " % (MPRIS status: " << idleStatus
        << ")\n";
    out << "  playing a WAV track:                    " << playing << " % (MPRIS status: " << playingStatus
        << ")\n";
    out << "  target while playing: < 2 %\n";
    return playingStatus == "Playing" ? 0 : 1;
}
