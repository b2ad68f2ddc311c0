// Start-up of the real application shell, from main() to the first frame the window has drawn:
// with a restored folder of 1,000 tracks against the same app with an empty settings store.
// A restored folder of one track is measured as well, to tell the folder scan from the rest.
// Each run is a fresh process; runs of the cases alternate.
#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include "app/QuenloApp.h"
#include "engine/NullOutput.h"
#include "playback/MusicPlayer.h"
#include "playback/SettingsStore.h"
#include "support/Fixtures.h"

namespace {

constexpr int kTracks = 1000;
constexpr int kRuns = 9;

int runChild(int argc, char** argv, const QElapsedTimer& sinceMain) {
    quenlo::QuenloApp app(argc, argv);
    if (!app.createWindow()) return 1;
    QObject::connect(
        app.window(), &QQuickWindow::frameSwapped, app.window(),
        [&sinceMain] {
            QTextStream(stdout) << "first-frame-ms " << sinceMain.nsecsElapsed() / 1e6 << "\n";
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        },
        Qt::SingleShotConnection);
    return app.run();
}

double runOnce(const QString& self, const QString& configHome) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    child.setProcessEnvironment(env);
    child.start(self, {"child"});
    if (!child.waitForFinished(60000)) return -1;
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const qsizetype at = out.indexOf("first-frame-ms ");
    return at < 0 ? -1 : out.mid(at + 15).section('\n', 0, 0).toDouble();
}

// The model's own start-up with the restored folder (scan and tag reading included), without a
// window or a sound server: the share of the start-up that is not the views'.
double modelStartUpMs(const QString& settingsFile) {
    QElapsedTimer timer;
    timer.start();
    quenlo::PlayerServices services;
    services.settings = std::make_unique<quenlo::SettingsStore>(settingsFile);
    services.output = std::make_unique<quenlo::NullOutput>();
    quenlo::MusicPlayer player(std::move(services));
    return timer.nsecsElapsed() / 1e6;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    if (argc > 1 && QByteArray(argv[1]) == "child") return runChild(argc, argv, sinceMain);

    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString emptyHome = dir.filePath("empty");
    const QString restoredHome = dir.filePath("restored");
    const QString oneTrackHome = dir.filePath("one");
    const QString folder = dir.filePath("Music");
    const QString oneTrackFolder = dir.filePath("One");
    QDir().mkpath(emptyHome);
    QDir().mkpath(restoredHome + "/Quenlo");
    QDir().mkpath(oneTrackHome + "/Quenlo");
    QDir().mkpath(folder);
    QDir().mkpath(oneTrackFolder);

    quenlo::fixtures::Tone tone;
    tone.seconds = 2;
    tone.tags = {{"title", "Tone"}, {"artist", "Bench"}, {"album", "Start-up"}};
    const QString source = dir.filePath("tone.wav");
    if (!quenlo::fixtures::makeTone(source, tone)) return 1;
    for (int i = 0; i < kTracks; ++i)
        QFile::copy(source, folder + QString("/track %1.wav").arg(i, 4, 10, QChar('0')));
    quenlo::SettingsStore(restoredHome + "/Quenlo/Quenlo.conf").setString("Quenlo.folderPath", folder);
    QFile::copy(source, oneTrackFolder + "/track.wav");
    quenlo::SettingsStore(oneTrackHome + "/Quenlo/Quenlo.conf")
        .setString("Quenlo.folderPath", oneTrackFolder);

    QList<double> empty, restored, oneTrack, model;
    for (int run = 0; run < kRuns; ++run) {
        empty << runOnce(argv[0], emptyHome);
        restored << runOnce(argv[0], restoredHome);
        oneTrack << runOnce(argv[0], oneTrackHome);
        model << modelStartUpMs(restoredHome + "/Quenlo/Quenlo.conf");
    }
    const double emptyMs = median(empty);
    const double restoredMs = median(restored);
    out << "start-up to first frame, median of " << kRuns << " runs each\n";
    out << "  empty settings store (reference): " << emptyMs << " ms\n";
    out << "  restored folder of 1 track:       " << median(oneTrack) << " ms\n";
    out << "  restored folder of " << kTracks << " tracks:    " << restoredMs << " ms\n";
    out << "  ratio: " << restoredMs / emptyMs << " (target <= 1.5)\n";
    out << "  of which the model's start-up with " << kTracks << " tracks, no window: " << median(model)
        << " ms\n";
    return (emptyMs > 0 && restoredMs > 0) ? 0 : 1;
}
