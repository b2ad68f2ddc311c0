#include <csignal>
#include <functional>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "playback/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/WindowHelpers.h"

using namespace quenlo;
using namespace quenlo::testing;

namespace {

QString run(const QString& program, const QStringList& arguments, int timeoutMs = 15000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Pixels of a band of list rows, as sampled down one column of the window.
struct Band {
    int top = -1;
    int bottom = -1;
};

// The first run of rows whose pixel at column `x` has `colour`.
Band findBand(const QImage& image, int x, QColor colour) {
    Band band;
    for (int y = 0; y < image.height(); ++y) {
        const bool match = near(image.pixel(x, y), colour, 4);
        if (match && band.top < 0) band.top = y;
        if (!match && band.top >= 0) {
            band.bottom = y;
            break;
        }
    }
    return band;
}

// The bounding box of the pixels of `colour` inside `area`.
QRect findColour(const QImage& image, const QRect& area, QColor colour) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixel(x, y), colour, 3)) box |= QRect(x, y, 1, 1);
    return box;
}

// Where X has put a window (no window manager runs: no frames).
QRect geometryOf(const QString& window) {
    QRect geometry;
    for (const QString& line : run("xdotool", {"getwindowgeometry", "--shell", window}).split('\n')) {
        const int value = line.section('=', 1).toInt();
        if (line.startsWith("X=")) geometry.moveLeft(value);
        if (line.startsWith("Y=")) geometry.moveTop(value);
        if (line.startsWith("WIDTH=")) geometry.setWidth(value);
        if (line.startsWith("HEIGHT=")) geometry.setHeight(value);
    }
    return geometry;
}

QColor over(QColor top, double alpha, QColor bottom) {
    return QColor::fromRgbF(float(top.redF() * alpha + bottom.redF() * (1 - alpha)),
                            float(top.greenF() * alpha + bottom.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + bottom.blueF() * (1 - alpha)));
}

// The scheduling policy (SCHED_OTHER, SCHED_RR, ...) of the thread of `pid` named `name`; -1 while
// there is none.
int schedulingPolicy(qint64 pid, const QString& name) {
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name.toUtf8()) continue;
        const int policy = sched_getscheduler(pid_t(tid.toInt()));
        return policy < 0 ? -1 : policy & ~SCHED_RESET_ON_FORK;
    }
    return -1;
}

const QString kAudioThread = "quenlo-audio";

const QColor kBackground = QColor::fromRgbF(0.075f, 0.075f, 0.08f);
const QColor kBlue = QColor::fromRgbF(0.23f, 0.49f, 0.95f);
const QColor kCurrentRow = over(kBlue, 0.19, kBackground);

}  // namespace

// The real application in a real X window, with a folder restored from a previous run.
class AppTest : public QObject {
    Q_OBJECT

private:
    QString m_folder;
    QProcess m_app;
    QString m_window;

    QImage shoot(const QString& name) {
        const QString path = fixtures::artifactDir() + "/app-" + name + ".png";
        run("import", {"-window", m_window, path});
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }

    // The app draws on its own time: shoots until the picture shows what `ready` looks for, or 20 s
    // have passed; the caller checks the picture it gets.
    QImage shootWhen(const QString& name, const std::function<bool(const QImage&)>& ready) {
        QImage shot;
        static_cast<void>(QTest::qWaitFor([&] { return ready(shot = shoot(name)); }, 20000));
        return shot;
    }

    void clickAt(int x, int y) {
        run("xdotool",
            {"mousemove", "--window", m_window, QString::number(x), QString::number(y), "click", "1"});
    }

    QString mpris(const QString& what) { return run("playerctl", {"-p", "quenlo", what}); }

private slots:
    void initTestCase() {
        m_folder = QDir(qEnvironmentVariable("QUENLO_TEST_WORKDIR")).filePath("Music");
        QVERIFY(QDir().mkpath(m_folder));
        for (const char* name : {"a", "b", "c"}) {
            fixtures::Tone tone;
            tone.seconds = 20;
            tone.tags = {{"title", QString("Song %1").arg(name)}};
            QVERIFY(fixtures::makeTone(m_folder + "/" + name + ".wav", tone));
        }
        QVERIFY(fixtures::writeBytes(m_folder + "/d.mp3", QByteArray(8192, 'z')));
        SettingsStore::userStore()->setString("Quenlo.folderPath", m_folder);

        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        m_app.start(QUENLO_APP_PATH);
        QVERIFY(m_app.waitForStarted());
        m_window =
            run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Quenlo$"}).section('\n', 0, 0);
        QVERIFY2(!m_window.isEmpty(), "no window titled Quenlo");
    }

    void showsTheRestoredList() {
        const QImage shot = shootWhen("restored", [](const QImage& image) {
            return findBand(image, image.width() / 2, kCurrentRow).top > 0;
        });
        QVERIFY(shot.width() >= 500 && shot.height() >= 300);
        const Band current = findBand(shot, shot.width() / 2, kCurrentRow);
        QVERIFY2(current.top > 0, "no highlighted row");
        QCOMPARE(current.bottom - current.top, 34);
        QCOMPARE(mpris("status"), "Paused");
        QCOMPARE(mpris("metadata").contains("Song a"), true);
    }

    void clickOnARowPlaysIt() {
        const QImage shot = shoot("before-click");
        const Band first = findBand(shot, shot.width() / 2, kCurrentRow);
        clickAt(shot.width() / 2, first.top + 2 * 34 + 17);  // the third row
        QTRY_COMPARE(mpris("status"), "Playing");
        QVERIFY(run("playerctl", {"-p", "quenlo", "metadata", "title"}) == "Song c");
        const auto highlighted = [&](const QImage& image) {
            return findBand(image, image.width() / 2, kCurrentRow).top;
        };
        const QImage playing =
            shootWhen("playing", [&](const QImage& image) { return highlighted(image) != first.top; });
        QCOMPARE(highlighted(playing), first.top + 2 * 34);
    }

    // The thread that writes audio runs at a real-time priority, so that a busy machine does not make
    // it late; as root the app may set that itself.
    void audioThreadRunsRealtimeWhilePlaying() {
        // Without these rights the app may only ask RealtimeKit, which a test machine need not run.
        rlimit realtime{};
        getrlimit(RLIMIT_RTPRIO, &realtime);
        if (geteuid() != 0 && realtime.rlim_cur < 5)
            QSKIP(
                "neither root nor an RLIMIT_RTPRIO allowance: the app cannot raise its audio thread itself");
        QCOMPARE(mpris("status"), "Playing");
        QTRY_COMPARE(schedulingPolicy(m_app.processId(), kAudioThread), SCHED_RR);
    }

    void controlOOpensTheFolderPanel() {
        run("xdotool", {"windowactivate", "--sync", m_window});
        run("xdotool", {"key", "--window", m_window, "ctrl+o"});
        const QString panel = run(
            "xdotool", {"search", "--sync", "--onlyvisible", "--name", "Choose your music folder"}, 10000);
        QVERIFY2(!panel.isEmpty(), "the folder panel did not open");
        const QString panelId = panel.section('\n', 0, 0);
        shoot("folder-panel");
        // Modal to the main window and centred over it.
        const QString ownerHex = "0x" + QString::number(m_window.toULongLong(), 16);
        QVERIFY(run("xprop", {"-id", panelId, "WM_TRANSIENT_FOR"}).endsWith(ownerHex));
        QVERIFY(run("xprop", {"-id", panelId, "_NET_WM_STATE"}).contains("_NET_WM_STATE_MODAL"));
        const QRect owner = geometryOf(m_window);
        const QRect dialog = geometryOf(panelId);
        QVERIFY2((owner.center() - dialog.center()).manhattanLength() <= 2,
                 qPrintable(QString("panel centred at %1,%2, window at %3,%4")
                                .arg(dialog.center().x())
                                .arg(dialog.center().y())
                                .arg(owner.center().x())
                                .arg(owner.center().y())));
        // A real key press to the focused panel: one sent to a window with XSendEvent leaves Qt's
        // popups in the main window in a state no user can produce.
        run("xdotool", {"windowfocus", "--sync", panelId});
        run("xdotool", {"key", "Escape"});
        QTRY_VERIFY(
            run("xdotool", {"search", "--onlyvisible", "--name", "Choose your music folder"}).isEmpty());
    }

    void alertForABrokenFileGoesAwayOnOk() {
        QImage shot = shoot("before-broken");
        const Band current = findBand(shot, shot.width() / 2, kCurrentRow);
        clickAt(shot.width() / 2, current.top + 34 + 17);  // d.mp3, the row after c
        // The alert's OK button is the only blue face in the middle of the window.
        const QRect middle(shot.width() / 4, shot.height() / 4, shot.width() / 2, shot.height() / 2);
        const auto okButton = [&](const QImage& image) { return findColour(image, middle, kBlue); };
        const auto hasOkButton = [&](const QImage& image) {
            const QRect ok = okButton(image);
            return ok.width() > 40 && ok.height() > 20;
        };
        shot = shootWhen("alert", hasOkButton);
        QVERIFY2(hasOkButton(shot), "no OK button");
        const QRect ok = okButton(shot);
        QCOMPARE(mpris("status"), "Paused");

        clickAt(ok.center().x(), ok.center().y());
        const QImage after =
            shootWhen("after-ok", [&](const QImage& image) { return okButton(image).isEmpty(); });
        QVERIFY2(okButton(after).isEmpty(), "the alert is still shown");
    }

    void endsCleanlyOnSigterm() {
        ::kill(pid_t(m_app.processId()), SIGTERM);
        QVERIFY(m_app.waitForFinished(10000));
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
        QCOMPARE(SettingsStore::userStore()->stringValue("Quenlo.lastTrackPath"), m_folder + "/c.wav");
    }

    // Where neither the process (no CAP_SYS_NICE, RLIMIT_RTPRIO 0) nor RealtimeKit (no system bus) can
    // raise the audio thread, the app plays at normal priority and says nothing about it.
    void playsQuietlyWithoutRealtimePriority() {
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS",
                           "unix:path=" + qEnvironmentVariable("QUENLO_TEST_WORKDIR") + "/no-system-bus");
        app.setProcessEnvironment(environment);
        app.start("prlimit", {"--rtprio=0:0", "setpriv", "--inh-caps=-sys_nice", "--bounding-set=-sys_nice",
                              QUENLO_APP_PATH});
        QVERIFY(app.waitForStarted());
        QVERIFY(!run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Quenlo$"}).isEmpty());
        QTRY_COMPARE(mpris("status"), "Paused");
        mpris("play");
        QTRY_COMPARE(mpris("status"), "Playing");
        const double started = run("playerctl", {"-p", "quenlo", "position"}).toDouble();
        QTRY_VERIFY(run("playerctl", {"-p", "quenlo", "position"}).toDouble() > started + 0.5);
        QCOMPARE(schedulingPolicy(app.processId(), kAudioThread), SCHED_OTHER);
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitCode(), 0);
        const QByteArray said = app.readAllStandardOutput() + app.readAllStandardError();
        QVERIFY2(said.isEmpty(), said.constData());
    }

    // A change made just before the signal is on disk afterwards.
    void signalsEndTheAppWithSettingsOnDisk_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("volume");
        QTest::newRow("SIGINT") << SIGINT << "0.25";
        QTest::newRow("SIGTERM") << SIGTERM << "0.5";
    }
    void signalsEndTheAppWithSettingsOnDisk() {
        QFETCH(int, signalNumber);
        QFETCH(QString, volume);
        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QUENLO_APP_PATH);
        QVERIFY(app.waitForStarted());
        QVERIFY(!run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Quenlo$"}).isEmpty());
        QTRY_COMPARE(mpris("status"), "Paused");
        run("playerctl", {"-p", "quenlo", "volume", volume});
        QTRY_COMPARE(run("playerctl", {"-p", "quenlo", "volume"}).toDouble(), volume.toDouble());
        ::kill(pid_t(app.processId()), signalNumber);
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(SettingsStore::userStore()->doubleValue("Quenlo.volume"), volume.toDouble());
    }

    void cleanupTestCase() {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished();
        }
    }
};

QTEST_GUILESS_MAIN(AppTest)
#include "tst_app.moc"
