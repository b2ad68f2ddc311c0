// CPU used by the real application with its window shown: idle with a restored track that is not
// playing (60 s), and playing it (20 s), against the same app started with an empty settings store and
// left idle (60 s). Needs a display, a sound server and a session bus (see README.md): the track is
// started over MPRIS, as the desktop's media keys would.
//   bench_ui_playing_cpu [APP]     (APP: another build of the app to measure; this build's by default)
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
constexpr int kIdleMeasureMs = 60000;
constexpr int kPlayingMeasureMs = 20000;

struct Case {
    const char* name;
    QString app;
    QString configHome;
    bool play;
    int measureMs;
};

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

// Percent of one core used by a fresh app over the case's time, optionally playing.
double measure(const Case& run, QString* status) {
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", run.configHome);
    app.setProcessEnvironment(env);
    app.start(run.app);
    if (!app.waitForStarted()) return -1;
    QTest::qWait(kSettleMs);
    if (run.play) QProcess::execute("playerctl", {"-p", "quenlo", "play"});
    QTest::qWait(kSettleMs);
    QProcess playerctl;
    playerctl.start("playerctl", {"-p", "quenlo", "status"});
    playerctl.waitForFinished();
    *status = QString::fromUtf8(playerctl.readAllStandardOutput()).trimmed();

    const double before = cpuSeconds(app.processId());
    QTest::qWait(run.measureMs);
    const double after = cpuSeconds(app.processId());
    app.terminate();
    app.waitForFinished();
    return 100.0 * (after - before) / (run.measureMs / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString emptyHome = dir.filePath("empty");
    const QString restoredHome = dir.filePath("restored");
    const QString folder = dir.filePath("Music");
    QDir().mkpath(emptyHome);
    QDir().mkpath(restoredHome + "/Quenlo");
    QDir().mkpath(folder);
    quenlo::fixtures::Tone tone;
    tone.seconds = 60;
    if (!quenlo::fixtures::makeTone(folder + "/long.wav", tone)) return 1;
    quenlo::SettingsStore(restoredHome + "/Quenlo/Quenlo.conf").setString("Quenlo.folderPath", folder);

    const QString appPath = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(QUENLO_APP_PATH);
    const Case cases[] = {
        {"empty settings store, idle (reference)", appPath, emptyHome, false, kIdleMeasureMs},
        {"restored WAV track, not playing", appPath, restoredHome, false, kIdleMeasureMs},
        {"restored WAV track, playing", appPath, restoredHome, true, kPlayingMeasureMs},
    };
    out << "CPU with the window shown, percent of one core (/proc/PID/stat)\n";
    QString status;
    for (const Case& run : cases) {
        const double percent = measure(run, &status);
        out << QStringLiteral("  %1 over %2 s: %3 % (MPRIS status: %4)\n")
                   .arg(run.name, -40)
                   .arg(run.measureMs / 1000)
                   .arg(percent, 0, 'f', 2)
                   .arg(status);
        out.flush();
    }
    out << "  targets: not playing <= the empty store; playing < 2 %\n";
    return status == "Playing" ? 0 : 1;
}
