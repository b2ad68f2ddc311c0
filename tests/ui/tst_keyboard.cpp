#include <functional>

#include <QAccessible>
#include <QImage>
#include <QQuickStyle>
#include <QTest>

#include "ViewHarness.h"
#include "support/Fixtures.h"
#include "support/WindowHelpers.h"

using namespace quenlo;
using namespace quenlo::testing;

namespace {

// What a screen reader calls the item that has keyboard focus.
QString focusedName(const ViewHarness& harness) {
    QQuickItem* item = harness.view().activeFocusItem();
    if (!item) return "(nothing)";
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
    return name.isEmpty() ? QString("(unnamed %1)").arg(item->metaObject()->className()) : name;
}

void press(const ViewHarness& harness, Qt::Key key) {
    QTest::keyClick(&harness.view(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
}

// The names focus lands on, one Tab (or Shift+Tab) at a time.
QStringList tabThrough(const ViewHarness& harness, qsizetype presses, Qt::Key key = Qt::Key_Tab) {
    QStringList names;
    for (qsizetype i = 0; i < presses; ++i) {
        press(harness, key);
        names << focusedName(harness);
    }
    return names;
}

// Tabs until the control named `name` has focus.
bool tabTo(const ViewHarness& harness, const QString& name) {
    for (int i = 0; i < 40 && focusedName(harness) != name; ++i) press(harness, Qt::Key_Tab);
    return focusedName(harness) == name;
}

bool isRingBlue(QRgb pixel) {
    // The ring is 2 device pixels of the accent colour; its middle is untouched by antialiasing.
    return near(pixel, QColor::fromRgbF(0.23f, 0.49f, 0.95f), 30);
}

// Which edges of a ring are sampled: a slider's track runs through two sides of its handle's.
enum class Sides { All, AcrossTrack, AlongTrack };

// The item whose ring shows focus for a focused control, how far out the ring is drawn and
// which of its sides lie on plain background.
struct RingPlace {
    const QQuickItem* item;
    qreal outset;
    Sides sides;
};

RingPlace ringPlaceOf(const QQuickItem* focused) {
    if (focused->inherits("QQuickSlider")) {
        // Upright sliders are turned a quarter: their track runs through the top and bottom.
        const bool upright = qAbs(focused->rotation()) == 90;
        return {qvariant_cast<QQuickItem*>(focused->property("handle")), 3,
                upright ? Sides::AlongTrack : Sides::AcrossTrack};
    }
    if (focused->property("index").isValid())
        return {focused, -1, Sides::All};  // a song row: inside its edges
    return {focused, 3, Sides::All};
}

// Whether the ring is drawn in the accent on every sampled side (the midpoint of each edge),
// or on none of them; anything else is reported as partly drawn.
enum class Ring { Drawn, Absent, Partly };

Ring ringAround(const QImage& image, const RingPlace& place) {
    const QQuickItem* item = place.item;
    const QRectF ring = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                            .adjusted(-place.outset, -place.outset, place.outset, place.outset);
    const QPointF centre = ring.center();
    QList<QPoint> samples;
    if (place.sides != Sides::AlongTrack)
        samples << QPointF(centre.x(), ring.top() + 1).toPoint()
                << QPointF(centre.x(), ring.bottom() - 1).toPoint();
    if (place.sides != Sides::AcrossTrack)
        samples << QPointF(ring.left() + 1, centre.y()).toPoint()
                << QPointF(ring.right() - 1, centre.y()).toPoint();
    qsizetype drawn = 0;
    for (const QPoint& at : samples) drawn += isRingBlue(image.pixel(at)) ? 1 : 0;
    return drawn == samples.size() ? Ring::Drawn : drawn == 0 ? Ring::Absent : Ring::Partly;
}

const QStringList kToolbar{"Open Folder", "Previous", "Play", "Next", "EQ", "Volume", "Position"};
const QStringList kEqualizerOn{"On", "Flat", "60 Hz", "230 Hz", "910 Hz", "3.6 kHz", "14 kHz"};

}  // namespace

// Everything a mouse user can do in the window, done from the keyboard.
class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QQuickStyle::setStyle("Basic"); }

    // Tab reaches every enabled control once, in the order they stand from top to bottom, and
    // comes round again; Shift+Tab goes the same way back.
    void tabOrder_data() {
        QTest::addColumn<bool>("withSongs");
        QTest::addColumn<bool>("equalizerShown");
        QTest::addColumn<bool>("equalizerOn");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no folder: transport, position and refresh are disabled")
            << false << false << true << QStringList{"Open Folder", "EQ", "Volume", "Open Folder"};
        QTest::newRow("songs") << true << false << true << kToolbar + QStringList{"Refresh folder", "a.wav"};
        QTest::newRow("songs, equalizer shown")
            << true << true << true << kToolbar + kEqualizerOn + QStringList{"Refresh folder", "a.wav"};
        QTest::newRow("equalizer off: its band sliders are disabled")
            << true << true << false << kToolbar + QStringList{"On", "Flat", "Refresh folder", "a.wav"};
    }
    void tabOrder() {
        QFETCH(bool, withSongs);
        QFETCH(bool, equalizerShown);
        QFETCH(bool, equalizerOn);
        QFETCH(QStringList, expected);
        ViewHarness harness;
        if (withSongs) harness.rememberFolder(harness.makeFolder("Two", {"a.wav", "b.wav"}));
        harness.storeBool("Quenlo.eqEnabled", equalizerOn);
        QVERIFY(harness.show());
        if (equalizerShown) QVERIFY(harness.showEqualizer());

        QCOMPARE(tabThrough(harness, expected.size() + 1), expected + QStringList{expected.first()});
        QStringList backwards(expected.crbegin(), expected.crend());
        QCOMPARE(tabThrough(harness, expected.size(), Qt::Key_Backtab), backwards);
    }

    // Keyboard focus is ringed in the accent colour; what the mouse does leaves no ring.
    void focusRingOnlyForKeyboardFocus() {
        ViewHarness harness;
        harness.rememberFolder(harness.makeFolder("Two", {"a.wav", "b.wav"}));
        QVERIFY(harness.show());
        QVERIFY(harness.showEqualizer());

        // The mouse: a button, the checkbox and a slider are used; a slider takes focus from it.
        harness.click(harness.item("flatButton"));
        harness.click(harness.item("eqOnToggle"));
        harness.click(harness.item("eqOnToggle"));
        QQuickItem* volume = harness.item("volumeSlider");
        harness.click(qvariant_cast<QQuickItem*>(volume->property("handle")));
        QVERIFY(volume->hasActiveFocus());
        const QImage byMouse = grabbed(harness.view());
        for (const char* name : {"flatButton", "eqOnToggle", "openFolderButton"})
            QVERIFY2(ringAround(byMouse, {harness.item(name), 3, Sides::All}) == Ring::Absent, name);
        QVERIFY(ringAround(byMouse, ringPlaceOf(volume)) == Ring::Absent);

        // The keyboard: every stop of a full round is ringed.
        for (qsizetype stop = 0; stop < kToolbar.size() + kEqualizerOn.size() + 2; ++stop) {
            press(harness, Qt::Key_Tab);
            const RingPlace place = ringPlaceOf(harness.view().activeFocusItem());
            QVERIFY2(ringAround(grabbed(harness.view()), place) == Ring::Drawn,
                     qPrintable(focusedName(harness)));
        }
    }

    // Space presses the focused button or toggles the focused checkbox.
    void spacePressesTheFocusedControl_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<std::function<bool(ViewHarness&)>>("done");
        using Check = std::function<bool(ViewHarness&)>;
        QTest::newRow("Open Folder") << "Open Folder"
                                     << Check([](ViewHarness& h) { return h.folderPanel().runs == 1; });
        QTest::newRow("Play") << "Play" << Check([](ViewHarness& h) { return h.player().isPlaying(); });
        QTest::newRow("Next") << "Next"
                              << Check([](ViewHarness& h) { return h.player().currentIndex() == 1; });
        QTest::newRow("EQ") << "EQ" << Check([](ViewHarness& h) { return h.player().eqVisible(); });
        QTest::newRow("On") << "On" << Check([](ViewHarness& h) { return !h.player().eqEnabled(); });
        QTest::newRow("Flat") << "Flat"
                              << Check([](ViewHarness& h) { return h.player().eqGains().at(0) == 0; });
        QTest::newRow("Refresh folder")
            << "Refresh folder" << Check([](ViewHarness& h) { return h.player().tracks().size() == 3; });
        QTest::newRow("song row") << "a.wav" << Check([](ViewHarness& h) { return h.player().isPlaying(); });
    }
    void spacePressesTheFocusedControl() {
        QFETCH(QString, control);
        QFETCH(std::function<bool(ViewHarness&)>, done);
        ViewHarness harness;
        const QString folder = harness.makeFolder("Two", {"a.wav", "b.wav"});
        harness.rememberFolder(folder);
        harness.storeBool("Quenlo.eqEnabled", true);
        harness.storeGains({5, 0, 0, 0, 0});
        QVERIFY(harness.show());
        if (control == "On" || control == "Flat") QVERIFY(harness.showEqualizer());
        QVERIFY(!harness.makeFolder("Two", {"c.wav"}).isEmpty());  // for the rescan to find
        QVERIFY(!done(harness));

        QVERIFY(tabTo(harness, control));
        press(harness, Qt::Key_Space);
        QVERIFY(done(harness));
    }

    // The arrow keys move the focused slider by a step; each move reaches the model at once.
    void arrowsMoveTheFocusedSlider_data() {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<double>("expected");
        QTest::newRow("volume right") << "Volume" << Qt::Key_Right << 0.85;
        QTest::newRow("volume left") << "Volume" << Qt::Key_Left << 0.75;
        QTest::newRow("volume up") << "Volume" << Qt::Key_Up << 0.85;
        QTest::newRow("volume down") << "Volume" << Qt::Key_Down << 0.75;
        QTest::newRow("60 Hz up") << "60 Hz" << Qt::Key_Up << 3.0;
        QTest::newRow("60 Hz down") << "60 Hz" << Qt::Key_Down << 1.0;
        QTest::newRow("14 kHz right") << "14 kHz" << Qt::Key_Right << 1.0;
        QTest::newRow("position right: seeks on, clamped to the end") << "Position" << Qt::Key_Right << 1.0;
    }
    void arrowsMoveTheFocusedSlider() {
        QFETCH(QString, slider);
        QFETCH(Qt::Key, key);
        QFETCH(double, expected);
        ViewHarness harness;
        harness.rememberFolder(harness.makeFolder("One", {"a.wav"}));
        harness.storeGains({2, 0, 0, 0, 0});
        QVERIFY(harness.show());
        QVERIFY(harness.showEqualizer());
        QVERIFY(tabTo(harness, slider));
        press(harness, key);

        const MusicPlayer& player = harness.player();
        const double actual = slider == "Volume"     ? player.volume()
                              : slider == "Position" ? player.currentTime()
                              : slider == "60 Hz"    ? double(player.eqGains().at(0))
                                                     : double(player.eqGains().at(4));
        QVERIFY2(qAbs(actual - expected) < 1e-6, qPrintable(QString::number(actual)));
    }

    // Tab stops at the list on a row in view; the arrows move a cursor of the list's own, which
    // neither loads a track nor follows the player; Enter plays the cursor's row.
    void listCursor() {
        ViewHarness harness;
        const QString folder = harness.makeFolder("Hundred", ViewHarness::numberedFileNames(100));
        harness.rememberFolder(folder, folder + "/t050.wav");
        QVERIFY(harness.show());
        QQuickItem* list = harness.item("songList");
        const qreal restoredScroll = list->property("contentY").toDouble();

        QVERIFY(tabTo(harness, "t050.wav"));  // the loaded row, which the list shows
        QCOMPARE(list->property("contentY").toDouble(), restoredScroll);
        press(harness, Qt::Key_Down);
        QCOMPARE(focusedName(harness), "t051.wav");
        // The row below the bottom edge comes into view by the least scroll: one row.
        QVERIFY(qAbs(list->property("contentY").toDouble() - (restoredScroll + 34)) < 1);
        QCOMPARE(harness.player().currentIndex(), 49);
        QVERIFY(!harness.player().isPlaying());

        press(harness, Qt::Key_Return);
        QCOMPARE(harness.player().currentIndex(), 50);
        QVERIFY(harness.player().isPlaying());

        // The player moving on neither moves the cursor nor scrolls the list.
        const qreal scroll = list->property("contentY").toDouble();
        harness.player().next();
        harness.settle();
        QCOMPARE(harness.player().currentIndex(), 51);
        QCOMPARE(focusedName(harness), "t051.wav");
        QCOMPARE(list->property("contentY").toDouble(), scroll);

        press(harness, Qt::Key_Up);
        press(harness, Qt::Key_Up);
        QCOMPARE(focusedName(harness), "t049.wav");
        press(harness, Qt::Key_Enter);
        QCOMPARE(harness.player().currentIndex(), 48);

        // The cursor stops at the ends of the list.
        for (int i = 0; i < 60; ++i) press(harness, Qt::Key_Up);
        QCOMPARE(focusedName(harness), "t001.wav");
        QVariant firstInView;
        QMetaObject::invokeMethod(list, "rowInView", Q_RETURN_ARG(QVariant, firstInView), Q_ARG(QVariant, 0));
        QVERIFY(firstInView.toBool());
    }

    // The alert opens with the keyboard on "OK"; Return, Enter and Escape each close it and
    // clear the message.
    void alertKeys_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("Return") << Qt::Key_Return;
        QTest::newRow("Enter") << Qt::Key_Enter;
        QTest::newRow("Escape") << Qt::Key_Escape;
    }
    void alertKeys() {
        QFETCH(Qt::Key, key);
        ViewHarness harness;
        const QString folder = harness.makeFolder("Broken", {"b.wav"});
        QVERIFY(fixtures::writeBytes(folder + "/a.mp3", QByteArray(4096, 'x')));
        harness.rememberFolder(folder);
        QVERIFY(harness.show());
        QTRY_VERIFY(shown(harness.item("alertMessage")));
        QTRY_COMPARE(focusedName(harness), "OK");

        press(harness, key);
        QTRY_VERIFY(!shown(harness.item("alertMessage")));
        QVERIFY(!harness.player().errorMessage().has_value());
    }

    // Every plain button shows that it is held down; let go elsewhere, it looks as before.
    void pressFeedback_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("refresh") << "refreshButton";
        QTest::newRow("song row") << "row";
        QTest::newRow("flat") << "flatButton";
        QTest::newRow("open folder") << "openFolderButton";
    }
    void pressFeedback() {
        QFETCH(QString, control);
        ViewHarness harness;
        harness.rememberFolder(harness.makeFolder("Two", {"a.wav", "b.wav"}));
        QVERIFY(harness.show());
        QVERIFY(harness.showEqualizer());
        QQuickItem* target = control == "row" ? harness.row(1) : harness.item(control);
        const QRect area = target->mapRectToScene(QRectF(0, 0, target->width(), target->height())).toRect();
        const QPoint centre = area.center();
        const QImage before = grabbed(harness.view()).copy(area);

        QTest::mousePress(&harness.view(), Qt::LeftButton, Qt::NoModifier, centre);
        QTRY_VERIFY(target->property("pressed").toBool());
        harness.settle();
        QVERIFY(grabbed(harness.view()).copy(area) != before);

        const QPoint away(centre.x(), harness.view().height() - 5);
        QTest::mouseMove(&harness.view(), away);
        QTest::mouseRelease(&harness.view(), Qt::LeftButton, Qt::NoModifier, away);
        harness.settle();
        QCOMPARE(grabbed(harness.view()).copy(area), before);
    }
};

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
