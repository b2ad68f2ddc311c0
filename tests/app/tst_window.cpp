// The real application window on an X server: icons drawn at the desktop's pixel density, and a
// minimum size that holds every section whole with and without the equalizer.
//
// The test program is the application itself (QuenloApp, in process). For other pixel densities
// it starts itself again with --measure-icons under QT_SCALE_FACTOR or an Xft.dpi resource, and
// compares what that window draws with what its own window draws at 1x.
#include <cmath>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMetaEnum>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>

#include "app/QuenloApp.h"
#include "playback/SettingsStore.h"
#include "support/Fixtures.h"
#include "support/WindowHelpers.h"
#include "ui/DarkUI.h"

using namespace quenlo;
using namespace quenlo::testing;

namespace {

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// An item's area in the window, in device pixels.
QRectF deviceRect(const QQuickItem& item) {
    const qreal ratio = item.window()->effectiveDevicePixelRatio();
    const QRectF scene = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    return QRectF(scene.topLeft() * ratio, scene.size() * ratio);
}

bool shownOnScreen(const QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() <= 0) return false;
    return true;
}

// What an icon painted, in device pixels: the box of the pixels at least half covered, and the
// covered area. Coverage is how far a pixel has moved from the colour behind the icon towards the
// icon's own colour, which is exactly the antialiasing's alpha; the area therefore scales with the
// square of the pixel ratio even where thin strokes never cover a whole pixel at 1x.
struct DrawnIcon {
    QString name;
    QSize box;
    double area = 0;
};

DrawnIcon measure(const QImage& shot, const QQuickItem& icon) {
    DrawnIcon drawn{icon.property("name").toString(), {}, 0};
    const QRect area = deviceRect(icon).toAlignedRect().adjusted(-1, -1, 1, 1) & shot.rect();
    const QColor ink = icon.property("color").value<QColor>();
    const QRgb behind = shot.pixel(qMax(0, area.left() - 2), area.center().y());
    const double full = colourDistance(behind, ink);
    if (full < 1) return drawn;
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const double coverage = qBound(0.0, (full - colourDistance(shot.pixel(x, y), ink)) / full, 1.0);
            drawn.area += coverage;
            if (coverage >= 0.5) box |= QRect(x, y, 1, 1);
        }
    }
    drawn.box = box.size();
    return drawn;
}

// Every icon the window shows, in the order of the item tree.
QList<DrawnIcon> drawnIcons(QQuickWindow& window) {
    const QImage shot = grabbed(window);
    QList<DrawnIcon> icons;
    for (QQuickItem* item : allItems(window)) {
        const bool isIcon = item->property("pointSize").isValid() && item->property("side").isValid();
        if (!isIcon || !shownOnScreen(item)) continue;
        icons.append(measure(shot, *item));
    }
    return icons;
}

// --measure-icons: the application's window at whatever density the environment gives, its
// icons written to stdout as "icon NAME WIDTH HEIGHT AREA" and its pixel ratio as "ratio R".
int measureIcons(int argc, char** argv) {
    QuenloApp app(argc, argv);
    // A busy machine can take well over the default five seconds to start a second app.
    if (!app.createWindow() || !QTest::qWaitForWindowExposed(app.window(), 50000)) return 1;
    QTextStream out(stdout);
    out << "ratio " << app.window()->effectiveDevicePixelRatio() << "\n";
    for (const DrawnIcon& icon : drawnIcons(*app.window()))
        out << "icon " << icon.name << " " << icon.box.width() << " " << icon.box.height() << " " << icon.area
            << "\n";
    return 0;
}

// The minimum size the window asks the window manager for, in device pixels.
QSize normalHintsMinimum(const QWindow& window) {
    const QString hints = run("xprop", {"-id", QString::number(window.winId()), "WM_NORMAL_HINTS"});
    const QRegularExpressionMatch match = QRegularExpression("minimum size: (\\d+) by (\\d+)").match(hints);
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

void resizeOnTheServer(const QWindow& window, QSize size) {
    run("xdotool", {"windowsize", QString::number(window.winId()), QString::number(size.width()),
                    QString::number(size.height())});
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

public:
    explicit WindowTest(QuenloApp& app) : m_app(app) {}

private:
    QuenloApp& m_app;
    QQuickWindow* m_window = nullptr;
    QString m_configWithFolder;
    QList<QStringList> m_reference;  // the icons at 1x

    QObject* player() const { return itemNamed(*m_window, "mainView")->property("player").value<QObject*>(); }

    void clickEq() {
        QQuickItem* button = itemNamed(*m_window, "eqButton");
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Every section lies inside the window, below the one above it, and the list area holds the
    // empty-folder message whole.
    void verifySectionsWhole(const QString& state) {
        QTRY_COMPARE(m_window->size(), m_window->minimumSize());
        saveGrab(*m_window, "window-minimum-" + state);
        const QRectF window(QPointF(0, 0), m_window->size());
        qreal above = itemNamed(*m_window, "mainView")->mapToScene(QPointF(0, 0)).y();
        QStringList sections{"controlRow", "nowPlayingRow", "songHeader", "listArea", "footer"};
        if (player()->property("eqVisible").toBool()) sections.insert(2, "equalizerPanel");
        for (const QString& name : sections) {
            QQuickItem* section = itemNamed(*m_window, name);
            QVERIFY2(section, qPrintable(name));
            const QRectF area = section->mapRectToScene(QRectF(0, 0, section->width(), section->height()));
            QVERIFY2(window.contains(area), qPrintable(QString("%1 %2: %3,%4 %5x%6 outside the window")
                                                           .arg(state, name)
                                                           .arg(area.x())
                                                           .arg(area.y())
                                                           .arg(area.width())
                                                           .arg(area.height())));
            QVERIFY2(area.top() >= above - 0.5,
                     qPrintable(state + " " + name + " overlaps the section above"));
            above = area.bottom();
        }
        QQuickItem* list = itemNamed(*m_window, "listArea");
        const QRectF listArea = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        for (const char* part : {"emptyIcon", "emptyText", "emptyOpenFolderButton"}) {
            QQuickItem* item = itemNamed(*m_window, part);
            QVERIFY2(item && shownOnScreen(item), part);
            QVERIFY2(listArea.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))),
                     qPrintable(state + " " + part + " is not inside the list area"));
        }
    }

private slots:
    void initTestCase() {
        // A folder for the icon measurements (rows with icons), remembered in a settings folder of
        // its own; this window starts without one and shows the empty-folder message.
        const QString work = qEnvironmentVariable("QUENLO_TEST_WORKDIR");
        const QString music = work + "/Music";
        QVERIFY(QDir().mkpath(music));
        fixtures::Tone tone;
        tone.tags = {{"title", "Song"}, {"artist", "Artist"}};
        QVERIFY(fixtures::makeTone(music + "/a.wav", tone));
        QVERIFY(QFile::copy(music + "/a.wav", music + "/b.wav"));
        m_configWithFolder = work + "/config-with-folder";
        SettingsStore(m_configWithFolder + "/Quenlo/Quenlo.conf").setString("Quenlo.folderPath", music);

        QVERIFY(m_app.createWindow());
        m_window = m_app.window();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QCOMPARE(m_window->effectiveDevicePixelRatio(), 1.0);
    }

    // With the equalizer shown, the window asks for a larger minimum and grows to it; at that
    // minimum every section is whole. Hidden, the minimum drops and the size stays.
    void minimumSizeHoldsEverySection() {
        const QSize hiddenMinimum = normalHintsMinimum(*m_window);
        QVERIFY(hiddenMinimum.width() >= 500 && hiddenMinimum.height() >= 300);
        QCOMPARE(hiddenMinimum, m_window->minimumSize());
        resizeOnTheServer(*m_window, hiddenMinimum);
        verifySectionsWhole("equalizer-hidden");

        clickEq();
        const int panelArea = int(std::lround(itemNamed(*m_window, "equalizerPanel")->height())) + 1;
        const QSize shownMinimum = hiddenMinimum + QSize(0, panelArea);
        QTRY_COMPARE(normalHintsMinimum(*m_window), shownMinimum);
        // The window was at the smaller minimum: it has grown to the new one.
        QTRY_COMPARE(m_window->size(), shownMinimum);
        QTRY_COMPARE(itemNamed(*m_window, "equalizerArea")->height(), qreal(panelArea));
        verifySectionsWhole("equalizer-shown");

        const QSize larger = shownMinimum + QSize(40, 60);
        resizeOnTheServer(*m_window, larger);
        QTRY_COMPARE(m_window->size(), larger);
        clickEq();
        QTRY_COMPARE(normalHintsMinimum(*m_window), hiddenMinimum);
        QCOMPARE(m_window->size(), larger);
    }

    // The window's controls (menus, tooltips, scroll bars) and the folder panel's widgets take the
    // same colour for every role, and the views' seven colours are the ones behind them.
    void onePaletteForTheWindowAndTheWidgets() {
        const QPalette widgets = QApplication::palette();
        auto* quick = m_window->property("palette").value<QObject*>();
        QVERIFY(quick);
        QObject* quickDisabled = quick->property("disabled").value<QObject*>();
        QVERIFY(quickDisabled);
        const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
        int compared = 0;
        for (int at = 0; at < roles.keyCount(); ++at) {
            const auto role = QPalette::ColorRole(roles.value(at));
            QByteArray name = roles.key(at);
            name[0] = char(std::tolower(name[0]));
            const QVariant active = quick->property(name);
            if (!active.isValid()) continue;  // NoRole, NColorRoles
            ++compared;
            QVERIFY2(active.value<QColor>() == widgets.color(QPalette::Active, role), name);
            QVERIFY2(quickDisabled->property(name).value<QColor>() == widgets.color(QPalette::Disabled, role),
                     name);
        }
        QVERIFY(compared >= 20);
        QCOMPARE(widgets.color(QPalette::Window), DarkUI::panel());
        QCOMPARE(widgets.color(QPalette::Base), DarkUI::background());
        QCOMPARE(widgets.color(QPalette::ToolTipBase), DarkUI::raised());
        QCOMPARE(widgets.color(QPalette::Mid), DarkUI::divider());
        QCOMPARE(widgets.color(QPalette::Disabled, QPalette::Text), DarkUI::muted());
        QCOMPARE(widgets.color(QPalette::Text), DarkUI::bright());
        QCOMPARE(widgets.color(QPalette::Highlight), DarkUI::blue());
        // The views read the same table: the footer is drawn in DarkUI's panel colour.
        const QImage shot = m_window->grabWindow();
        const QPointF footer = deviceRect(*itemNamed(*m_window, "footer")).bottomLeft() + QPointF(4, -4);
        QVERIFY2(colourDistance(shot.pixel(footer.toPoint()), DarkUI::panel()) <= 2,
                 qPrintable(QColor(shot.pixel(footer.toPoint())).name()));
    }

    void iconsFollowThePixelDensity_data() {
        QTest::addColumn<QString>("scaleFactor");
        QTest::addColumn<QString>("xftDpi");
        QTest::addColumn<double>("ratio");
        QTest::newRow("QT_SCALE_FACTOR=1.5") << "1.5"
                                             << "" << 1.5;
        QTest::newRow("QT_SCALE_FACTOR=2") << "2"
                                           << "" << 2.0;
        QTest::newRow("Xft.dpi 144") << ""
                                     << "144" << 1.5;
        QTest::newRow("Xft.dpi 192") << ""
                                     << "192" << 2.0;
    }
    void iconsFollowThePixelDensity() {
        QFETCH(QString, scaleFactor);
        QFETCH(QString, xftDpi);
        QFETCH(double, ratio);
        if (m_reference.isEmpty()) m_reference = measureInChild("", "", 1.0);
        const QList<QStringList>& reference = m_reference;
        QVERIFY(!reference.isEmpty());
        const QList<QStringList> scaled = measureInChild(scaleFactor, xftDpi, ratio);
        QCOMPARE(scaled.size(), reference.size());
        // Each icon is `ratio` times as large as at 1x, to a device pixel: its linear scale, taken
        // from the covered area, times its larger side at 1x is within 1 of `ratio` times that side.
        QStringList wrong;
        for (qsizetype at = 0; at < reference.size(); ++at) {
            const QStringList& one = reference[at];
            const QStringList& many = scaled[at];
            QCOMPARE(many[1], one[1]);
            const double side = qMax(one[2].toDouble(), one[3].toDouble());
            const double scale = std::sqrt(many[4].toDouble() / one[4].toDouble());
            const QString sizes = QString("%1: %2 x %3 px at 1x, %4 x %5 px at %6x, area scale %7")
                                      .arg(one[1], one[2], one[3], many[2], many[3])
                                      .arg(ratio)
                                      .arg(scale, 0, 'f', 3);
            qInfo("%s", qPrintable(sizes));
            if (std::abs(scale * side - ratio * side) > 1.0) wrong << sizes;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    }

private:
    // The icons of a second instance of the app with the restored folder, as lines split into
    // words ("icon", name, width, height, area); none unless its window has the expected pixel ratio.
    QList<QStringList> measureInChild(const QString& scaleFactor, const QString& xftDpi, double ratio) {
        // As xrdb would: the X resources are a property of the root window.
        if (!xftDpi.isEmpty())
            run("xprop", {"-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                          "Xft.dpi:\t" + xftDpi + "\n"});
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_configWithFolder);
        env.remove("QT_SCALE_FACTOR");
        if (!scaleFactor.isEmpty()) env.insert("QT_SCALE_FACTOR", scaleFactor);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--measure-icons"});
        const bool finished = child.waitForFinished(60000);
        if (!xftDpi.isEmpty()) run("xprop", {"-root", "-remove", "RESOURCE_MANAGER"});
        if (!finished) {
            child.kill();
            child.waitForFinished();
            return {};
        }
        QList<QStringList> icons;
        bool ratioAsExpected = false;
        for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n')) {
            const QStringList words = line.split(' ');
            if (words.size() == 2 && words[0] == "ratio") ratioAsExpected = words[1].toDouble() == ratio;
            if (words.size() == 5 && words[0] == "icon") icons.append(words);
        }
        if (!ratioAsExpected) qWarning("the window did not get the pixel ratio %g", ratio);
        return ratioAsExpected ? icons : QList<QStringList>{};
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--measure-icons") return measureIcons(argc, argv);
    QuenloApp app(argc, argv);
    WindowTest test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
