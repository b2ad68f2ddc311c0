#include <QApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "ViewHarness.h"
#include "support/Fixtures.h"
#include "ui/ViewSetup.h"

using namespace quenlo;
using namespace quenlo::testing;

namespace {

QColor srgb(double red, double green, double blue, double alpha = 1) {
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

const QColor kBackground = srgb(0.075, 0.075, 0.08);
const QColor kPanel = srgb(0.125, 0.125, 0.132);
const QColor kRaised = srgb(0.165, 0.165, 0.175);
const QColor kMuted = srgb(0.58, 0.59, 0.62);
const QColor kBright = srgb(0.95, 0.96, 0.97);
const QColor kBlue = srgb(0.23, 0.49, 0.95);

bool sameColour(const QColor& actual, const QColor& expected) {
    return qAbs(actual.redF() - expected.redF()) < 0.004 &&
           qAbs(actual.greenF() - expected.greenF()) < 0.004 &&
           qAbs(actual.blueF() - expected.blueF()) < 0.004 &&
           qAbs(actual.alphaF() - expected.alphaF()) < 0.004;
}

#define COMPARE_COLOUR(actual, expected)                                                                    \
    QVERIFY2(sameColour((actual), (expected)), qPrintable(QString("%1 is %2, expected %3")                  \
                                                              .arg(#actual, (actual).name(QColor::HexArgb), \
                                                                   (expected).name(QColor::HexArgb))))

QString iconName(const QQuickItem* icon) {
    return icon->property("name").toString();
}

const QColor kDivider = srgb(0.23, 0.23, 0.245);

bool near(QRgb pixel, const QColor& colour, int tolerance = 3) {
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

QRect sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

// The bounding box of the pixels of `colour` inside `area` of the drawn window.
QRect drawnBox(const QImage& image, const QRect& area, const QColor& colour) {
    QRect box;
    for (int y = qMax(area.top(), 0); y <= qMin(area.bottom(), image.height() - 1); ++y)
        for (int x = qMax(area.left(), 0); x <= qMin(area.right(), image.width() - 1); ++x)
            if (near(image.pixel(x, y), colour)) box |= QRect(x, y, 1, 1);
    return box;
}

// The bounding box of what is drawn over `background` inside `area` (text, whatever its edges).
QRect inkBox(const QImage& image, const QRect& area, const QColor& background) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!near(image.pixel(x, y), background, 40)) box |= QRect(x, y, 1, 1);
    return box;
}

// How many pixels inside `area` are drawn in `colour`.
int pixelsOf(const QImage& image, const QRect& area, const QColor& colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += near(image.pixel(x, y), colour, 6) ? 1 : 0;
    return count;
}

// The rows of the divider lines drawn down column `x`, top to bottom.
QList<int> dividerRows(const QImage& image, int x) {
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (near(image.pixel(x, y), kDivider, 2)) rows << y;
    return rows;
}

// Receives the links the views ask the desktop to open.
class LinkCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

class ViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QQuickStyle::setStyle("Basic"); }

    void withoutFolder() {
        ViewHarness harness;
        QVERIFY(harness.show());

        QCOMPARE(textOf(harness.item("songsCaption")), "SONGS");
        QCOMPARE(textOf(harness.item("songCount")), "0");
        QCOMPARE(textOf(harness.item("folderText")), "No folder");
        QVERIFY(!harness.item("refreshButton")->isEnabled());
        QVERIFY(shown(harness.item("emptyFolderMessage")));
        QCOMPARE(textOf(harness.item("emptyText")), "Open a folder to play music");
        QCOMPARE(textOf(harness.item("emptyOpenFolderButton")), "Open Folder");
        QCOMPARE(harness.item("songList"), nullptr);

        for (const char* name : {"previousButton", "playPauseButton", "nextButton", "positionSlider"})
            QVERIFY2(!harness.item(name)->isEnabled(), name);
        QVERIFY(harness.item("openFolderButton")->isEnabled());
        QVERIFY(harness.item("eqButton")->isEnabled());
        QCOMPARE(textOf(harness.item("titleText")), "No song selected");
        QVERIFY(!shown(harness.item("detailsText")));
        QCOMPARE(harness.item("titleBlock")->property("tip").toString(), "No song selected");
        QCOMPARE(textOf(harness.item("elapsedText")), "0:00");
        QCOMPARE(textOf(harness.item("durationText")), "0:00");

        QCOMPARE(textOf(harness.item("statusText")), "READY");
        COMPARE_COLOUR(colourOf(harness.item("statusDot")), kMuted);
        QCOMPARE(textOf(harness.item("productName")), "Quenlo");
        harness.grab("no-folder");
    }

    void folderWithoutAudioFiles() {
        ViewHarness harness;
        const QString folder = harness.dir() + "/Empty Box";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(fixtures::writeBytes(folder + "/notes.txt", "not audio"));
        harness.rememberFolder(folder);
        QVERIFY(harness.show());

        QCOMPARE(textOf(harness.item("songCount")), "0");
        QCOMPARE(textOf(harness.item("folderText")), "Empty Box");
        QVERIFY(harness.item("refreshButton")->isEnabled());
        QCOMPARE(textOf(harness.item("emptyText")), "No audio files found");
        harness.grab("folder-without-audio");

        // A file appears; "Refresh folder" rescans and the list replaces the message.
        QVERIFY(!harness.makeFolder("Empty Box", {"new.wav"}).isEmpty());
        harness.click(harness.item("refreshButton"));
        QCOMPARE(textOf(harness.item("songCount")), "1");
        QVERIFY(shown(harness.item("songList")));
        QVERIFY(!shown(harness.item("emptyFolderMessage")));
    }

    // Every way to the folder panel shows it once; a folder confirmed there is listed.
    void openingTheFolderPanel_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("empty-folder message") << "emptyOpenFolderButton";
        QTest::newRow("toolbar button") << "openFolderButton";
        QTest::newRow("Ctrl+O") << "Ctrl+O";
    }
    void openingTheFolderPanel() {
        QFETCH(QString, way);
        ViewHarness harness;
        harness.folderPanel().answer = QUrl::fromLocalFile(harness.makeFolder("Chosen", {"a.wav", "b.wav"}));
        harness.folderPanel().includeSubfolders = true;
        QVERIFY(harness.show());
        if (way == "Ctrl+O") {
            QTest::keyClick(&harness.view(), Qt::Key_O, Qt::ControlModifier);
            harness.settle();
        } else {
            harness.click(harness.item(way));
        }
        QCOMPARE(harness.folderPanel().runs, 1);
        QCOMPARE(textOf(harness.item("songCount")), "2");
        QCOMPARE(textOf(harness.item("folderText")), "Chosen (+ subfolders)");
        QVERIFY(shown(harness.item("songList")));
    }

    // The slider spans at least a second, so a very short track can still be sought.
    void positionSliderRange_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("to");
        QTest::newRow("0.4 s") << 0.4 << 1.0;
        QTest::newRow("2.5 s") << 2.5 << 2.5;
    }
    void positionSliderRange() {
        QFETCH(double, seconds);
        QFETCH(double, to);
        ViewHarness harness;
        const QString folder = harness.dir() + "/Lengths";
        QVERIFY(QDir().mkpath(folder));
        fixtures::Tone tone;
        tone.seconds = seconds;
        QVERIFY(fixtures::makeTone(folder + "/tone.wav", tone));
        harness.rememberFolder(folder);
        QVERIFY(harness.show());
        QQuickItem* slider = harness.item("positionSlider");
        QCOMPARE(slider->property("to").toDouble(), to);
        QVERIFY(slider->isEnabled());

        // A click at the far right seeks to the slider's end, which the player clamps to the track's.
        const QPointF end = slider->mapToScene(QPointF(slider->width() - 1, slider->height() / 2));
        QTest::mouseClick(&harness.view(), Qt::LeftButton, Qt::NoModifier, end.toPoint());
        harness.settle();
        QVERIFY(qAbs(harness.player().currentTime() - seconds) < 0.05);
    }

    void subfolderCaption() {
        ViewHarness harness;
        const QString folder = harness.makeFolder("Music", {"a.wav"});
        harness.rememberFolder(folder);
        harness.storeBool("Quenlo.includeSubfolders", true);
        QVERIFY(harness.show());
        QCOMPARE(textOf(harness.item("folderText")), "Music (+ subfolders)");
    }

    // The first track cannot be played: the list shows, nothing is loaded, the alert tells why.
    void tracksButNoneLoadedAndTheAlert() {
        ViewHarness harness;
        const QString folder = harness.makeFolder("Mixed", {"b.wav"});
        QVERIFY(fixtures::writeBytes(folder + "/a.mp3", QByteArray(4096, 'x')));
        harness.rememberFolder(folder);
        QVERIFY(harness.show());

        QVERIFY(!harness.player().currentTrack().has_value());
        QCOMPARE(textOf(harness.item("songCount")), "2");
        QVERIFY(shown(harness.item("songList")));
        QVERIFY(harness.item("playPauseButton")->isEnabled());
        QVERIFY(harness.item("previousButton")->isEnabled());
        QVERIFY(!harness.item("positionSlider")->isEnabled());
        QCOMPARE(textOf(harness.item("titleText")), "No song selected");

        QTRY_VERIFY(shown(harness.item("alertMessage")));
        QCOMPARE(textOf(harness.item("alertTitle")), "Quenlo");
        QVERIFY(textOf(harness.item("alertMessage")).startsWith("Can't play a.mp3: "));
        QCOMPARE(textOf(harness.item("alertOkButton")), "OK");
        QObject* alert = harness.view().rootObject()->findChild<QObject*>("errorAlert");
        QTRY_VERIFY(alert->property("opened").toBool());
        harness.grab("alert");

        harness.click(harness.item("alertOkButton"));
        QTRY_VERIFY(!shown(harness.item("alertMessage")));
        QVERIFY(!harness.player().errorMessage().has_value());

        // Play with nothing loaded loads and starts the first track, which still fails.
        harness.click(harness.item("playPauseButton"));
        QTRY_VERIFY(shown(harness.item("alertMessage")));
        harness.click(harness.item("alertOkButton"));
        QTRY_VERIFY(!shown(harness.item("alertMessage")));
    }

    void loadedTrackWithAndWithoutDetails() {
        ViewHarness harness;
        const QString folder = harness.makeFolder("Tagged", {"1 tagged.wav"},
                                                  {{"title", "Tea"}, {"artist", "Ann"}, {"album", "Bay"}});
        QVERIFY(!harness.makeFolder("Tagged", {"2 plain.wav"}).isEmpty());
        harness.rememberFolder(folder);
        QVERIFY(harness.show());

        QCOMPARE(harness.player().currentIndex(), 0);
        QCOMPARE(textOf(harness.item("titleText")), "Tea");
        QVERIFY(shown(harness.item("detailsText")));
        QCOMPARE(textOf(harness.item("detailsText")), "Ann • Bay");
        QCOMPARE(harness.item("titleBlock")->property("tip").toString(), "Tea • Ann • Bay");
        QCOMPARE(harness.item("titleBlock")->width(), 168.0);
        QVERIFY(harness.item("positionSlider")->isEnabled());
        QCOMPARE(harness.item("positionSlider")->property("to").toDouble(), 1.0);  // a one-second track
        QCOMPARE(textOf(harness.item("durationText")), "0:01");
        QCOMPARE(harness.row(0)->height(), 48.0);
        QCOMPARE(textOf(harness.rowPart(0, "rowDetails")), "Ann • Bay");
        QCOMPARE(harness.row(1)->height(), 34.0);
        QVERIFY(!shown(harness.rowPart(1, "rowDetails")));
        QCOMPARE(harness.row(0)->property("tip").toString(), "Tea • Ann • Bay\n" + folder + "/1 tagged.wav");
        QCOMPARE(textOf(harness.rowPart(0, "rowFileType")), "WAV");
        harness.grab("loaded-with-details");

        harness.player().loadTrack(1, false);
        harness.settle();
        QCOMPARE(textOf(harness.item("titleText")), "2 plain.wav");
        QVERIFY(!shown(harness.item("detailsText")));
        QCOMPARE(harness.item("titleBlock")->property("tip").toString(), "2 plain.wav");
        harness.grab("loaded-without-details");
    }

    void playingAndPaused() {
        ViewHarness harness;
        harness.rememberFolder(harness.makeFolder("Two", {"a.wav", "b.wav"}));
        QVERIFY(harness.show());

        struct State {
            const char* name;
            bool playing;
            const char* icon;
            const char* tip;
            const char* status;
            QColor dot;
            const char* rowIcon;
        };
        for (const State& state :
             {State{"playing", true, "pause.fill", "Pause", "PLAYING", kBlue, "speaker.wave.2.fill"},
              State{"paused", false, "play.fill", "Play", "READY", kMuted, "music.note"}}) {
            if (state.playing)
                harness.player().play();
            else
                harness.player().pause();
            harness.settle();
            QCOMPARE(harness.player().isPlaying(), state.playing);
            QQuickItem* button = harness.item("playPauseButton");
            QCOMPARE(button->property("icon").toString(), state.icon);
            QCOMPARE(button->property("tip").toString(), state.tip);
            QCOMPARE(textOf(harness.item("statusText")), state.status);
            COMPARE_COLOUR(colourOf(harness.item("statusDot")), state.dot);
            QQuickItem* currentIcon = harness.rowPart(0, "rowIcon");
            QCOMPARE(iconName(currentIcon), state.rowIcon);
            COMPARE_COLOUR(colourOf(currentIcon), kBlue);
            QCOMPARE(iconName(harness.rowPart(1, "rowIcon")), "music.note");
            harness.grab(state.name);
        }
    }

    // What the toolbar, the header and the footer look like in the drawn window.
    void toolbarHeaderAndFooterAsDrawn() {
        ViewHarness harness;
        harness.rememberFolder(harness.makeFolder("One", {"a.wav"}));  // transport enabled, not dimmed
        QVERIFY(harness.show());
        const QImage image = harness.view().grabWindow().convertToFormat(QImage::Format_RGB32);
        harness.grab("toolbar");

        struct Button {
            const char* name;
            QSize face;
            QColor faceColour;
            QColor iconColour;
            const char* tip;
        };
        for (const Button& expected : {Button{"previousButton", {34, 34}, kRaised, kBright, "Previous"},
                                       Button{"playPauseButton", {42, 34}, kBlue, Qt::white, "Play"},
                                       Button{"nextButton", {34, 34}, kRaised, kBright, "Next"},
                                       Button{"eqButton", {34, 34}, kRaised, kBright, nullptr}}) {
            const QRect around = sceneRect(harness.item(expected.name)).adjusted(-6, -6, 6, 6);
            const QRect face = drawnBox(image, around, expected.faceColour);
            QCOMPARE(face.size(), expected.face);
            // Rounded: the corner pixel is the toolbar's, a few pixels in it is the face's.
            QVERIFY2(near(image.pixel(face.topLeft()), kPanel, 6), expected.name);
            QVERIFY2(near(image.pixel(face.topLeft() + QPoint(8, 0)), expected.faceColour), expected.name);
            QVERIFY2(pixelsOf(image, face, expected.iconColour) > 12, expected.name);
            if (expected.tip) QCOMPARE(harness.item(expected.name)->property("tip").toString(), expected.tip);
        }
        QCOMPARE(drawnBox(image, sceneRect(harness.item("openFolderButton")).adjusted(-6, -6, 6, 6), kRaised).height(),
                 34);

        // The volume track is drawn 94 wide, blue up to the volume.
        QQuickItem* volume = harness.item("volumeSlider");
        const QRect slider = sceneRect(volume);
        const QRect track = drawnBox(image, slider.adjusted(-4, 0, 4, 0), kDivider)
                                .united(drawnBox(image, slider.adjusted(-4, 0, 4, 0), kBlue));
        QVERIFY2(qAbs(track.width() - 94) <= 1, qPrintable(QString::number(track.width())));
        QCOMPARE(volume->property("value").toDouble(), 0.8);

        // Down the left edge: the toolbar in the panel colour, then three divider lines around the
        // header (37 high) and above the footer (28 high, panel colour, at the bottom).
        const int edge = 3;
        const QList<int> dividers = dividerRows(image, edge);
        QCOMPARE(dividers.size(), 3);
        QVERIFY(near(image.pixel(edge, dividers[0] - 1), kPanel));
        QCOMPARE(dividers[1] - dividers[0] - 1, 37);
        QCOMPARE(image.height() - dividers[2] - 1, 28);
        QVERIFY(near(image.pixel(edge, image.height() - 1), kPanel));

        QCOMPARE(textOf(harness.item("eqText")), "EQ");
        COMPARE_COLOUR(colourOf(harness.item("eqText")), kBright);
        QCOMPARE(familyOf(harness.item("statusText")),
                 QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    }

    void volumeSliderAssignsTheVolume() {
        ViewHarness harness;
        QVERIFY(harness.show());
        QQuickItem* slider = harness.item("volumeSlider");
        const QPointF left = slider->mapToScene(QPointF(2, slider->height() / 2));
        QTest::mouseClick(&harness.view(), Qt::LeftButton, Qt::NoModifier, left.toPoint());
        QVERIFY(harness.player().volume() < 0.1);
    }

    void rowNumbersStripesAndTheCurrentRow() {
        ViewHarness harness;
        const QString folder = harness.makeFolder("Hundred", ViewHarness::numberedFileNames(100));
        harness.rememberFolder(folder, folder + "/t050.wav");
        QVERIFY(harness.show());

        // The restored row far down the list is in view when the window first shows.
        QCOMPARE(harness.player().currentIndex(), 49);
        QQuickItem* list = harness.item("songList");
        QQuickItem* restored = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, restored), Q_ARG(int, 49));
        QVERIFY(restored);
        const qreal top = list->property("contentY").toDouble();
        QVERIFY(restored->y() >= top && restored->y() + restored->height() <= top + list->height());
        // ... and the list did scroll: the first row is out of view.
        QQuickItem* first = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
        QVERIFY(!first || first->y() + first->height() <= top);
        // The least scroll from the top leaves the row at the bottom edge.
        QVERIFY(qAbs(restored->y() + restored->height() - (top + list->height())) < 1);
        harness.grab("hundred-restored");

        struct Row {
            int index;
            const char* number;
            QColor fill;
            QColor numberColour;
            int titleWeight;
        };
        const QColor stripe = srgb(0.125, 0.125, 0.132, 0.5);
        const QColor current = srgb(0.23, 0.49, 0.95, 0.19);
        for (const Row& expected :
             {Row{0, "01", kBackground, kMuted, QFont::Normal}, Row{1, "02", stripe, kMuted, QFont::Normal},
              Row{9, "10", stripe, kMuted, QFont::Normal}, Row{48, "49", kBackground, kMuted, QFont::Normal},
              Row{49, "50", current, kBlue, QFont::DemiBold},
              Row{99, "100", stripe, kMuted, QFont::Normal}}) {
            QQuickItem* number = harness.rowPart(expected.index, "rowNumber");
            QVERIFY(number);
            QCOMPARE(textOf(number), expected.number);
            QCOMPARE(number->width(), 28.0);
            COMPARE_COLOUR(colourOf(number), expected.numberColour);
            COMPARE_COLOUR(colourOf(harness.rowPart(expected.index, "rowBackground")), expected.fill);
            QCOMPARE(weightOf(harness.rowPart(expected.index, "rowTitle")), expected.titleWeight);
            QCOMPARE(harness.row(expected.index)->height(), 34.0);
        }
        harness.grab("hundred-last-rows");
    }

    void clickOnARowPlaysIt() {
        ViewHarness harness;
        harness.rememberFolder(harness.makeFolder("Three", {"a.wav", "b.wav", "c.wav"}));
        QVERIFY(harness.show());
        QCOMPARE(harness.player().currentIndex(), 0);
        harness.click(harness.row(2));
        QCOMPARE(harness.player().currentIndex(), 2);
        QVERIFY(harness.player().isPlaying());
        QCOMPARE(textOf(harness.item("titleText")), "c.wav");
    }

    void equalizerPanelOffOnAndFlat() {
        ViewHarness harness;
        harness.rememberFolder(harness.makeFolder("One", {"a.wav"}));
        harness.storeBool("Quenlo.eqEnabled", false);
        harness.storeGains({3, -5, 12, 0, 1});
        QVERIFY(harness.show());
        QVERIFY(!shown(harness.item("equalizerPanel")));

        // The panel slides in over 0.15 s rather than appearing at once.
        QQuickItem* area = harness.item("equalizerArea");
        QQuickItem* eqButton = harness.item("eqButton");
        QTest::mouseClick(&harness.view(), Qt::LeftButton, Qt::NoModifier,
                          eqButton->mapToScene(QPointF(17, 17)).toPoint());
        QVERIFY(harness.player().eqVisible());
        QVERIFY(area->height() < harness.item("equalizerPanel")->height());
        QTRY_COMPARE(area->height(), harness.item("equalizerPanel")->height() + 1);
        QVERIFY(shown(harness.item("equalizerPanel")));
        COMPARE_COLOUR(colourOf(harness.item("eqText")), kBlue);
        COMPARE_COLOUR(colourOf(harness.item("equalizerPanel")), kPanel);
        QCOMPARE(textOf(harness.item("equalizerCaption")), "EQUALIZER");
        QCOMPARE(textOf(harness.item("scaleTop")), "+12");
        QCOMPARE(textOf(harness.item("scaleBottom")), QString::fromUtf8("\u221212"));
        QCOMPARE(harness.item("scaleTop")->width(), 26.0);
        // The five columns share the width between the two scale texts equally.
        const double scaleRight = harness.item("scaleTop")->mapToScene(QPointF(26, 0)).x();
        const double scaleLeft = harness.item("scaleBottom")->mapToScene(QPointF(0, 0)).x();
        for (int band = 0; band < 5; ++band) {
            QQuickItem* column = harness.item(QString("bandColumn%1").arg(band));
            QCOMPARE(column->width(), (scaleLeft - scaleRight) / 5);
            QCOMPARE(column->mapToScene(QPointF(0, 0)).x(), scaleRight + band * column->width());
        }

        const QList<double> stored{3, -5, 12, 0, 1};
        const QStringList labels{"60", "230", "910", "3.6k", "14k"};
        auto checkBands = [&](const QList<double>& gains, bool enabled) {
            for (int band = 0; band < 5; ++band) {
                QQuickItem* slider = harness.item(QString("bandSlider%1").arg(band));
                QCOMPARE(slider->property("value").toDouble(), gains[band]);
                QCOMPARE(slider->isEnabled(), enabled);
                QCOMPARE(slider->rotation(), -90.0);
                QCOMPARE(slider->width(), 100.0);
                QCOMPARE(textOf(harness.item(QString("bandLabel%1").arg(band))), labels[band]);
            }
        };
        QVERIFY(!harness.item("eqOnToggle")->property("checked").toBool());
        checkBands(stored, false);
        harness.grab("equalizer-off");

        harness.click(harness.item("eqOnToggle"));
        QVERIFY(harness.player().eqEnabled());
        checkBands(stored, true);
        harness.grab("equalizer-on");

        harness.click(harness.item("flatButton"));
        QVERIFY(harness.player().eqEnabled());
        checkBands({0, 0, 0, 0, 0}, true);
        harness.grab("equalizer-flat");

        // Dragging band 2 to the top sets +12.
        QQuickItem* band2 = harness.item("bandSlider2");
        const QPointF from = band2->mapToScene(QPointF(band2->width() / 2, band2->height() / 2));
        const QPointF to = band2->mapToScene(QPointF(band2->width() - 1, band2->height() / 2));
        QTest::mousePress(&harness.view(), Qt::LeftButton, Qt::NoModifier, from.toPoint());
        QTest::mouseMove(&harness.view(), ((from + to) / 2).toPoint());
        QTest::mouseMove(&harness.view(), (to + (to - from)).toPoint());
        QTest::mouseRelease(&harness.view(), Qt::LeftButton, Qt::NoModifier, (to + (to - from)).toPoint());
        QCOMPARE(harness.player().eqGains().at(2), 12.0f);

        harness.click(harness.item("eqButton"));
        QTRY_VERIFY(!shown(harness.item("equalizerPanel")));
        QVERIFY(harness.player().eqEnabled());
        QCOMPARE(harness.player().eqGains().at(2), 12.0f);
    }

    // Resting the pointer on a control shows its tooltip.
    void tooltipsShowOnHover_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("expected");
        QTest::newRow("open folder") << "openFolderButton"
                                     << "Choose music folder (Ctrl+O)";
        QTest::newRow("refresh") << "refreshButton"
                                 << "Refresh folder";
        QTest::newRow("song row") << "row"
                                  << "Tea • Ann\n%1/Tea.wav";
    }
    void tooltipsShowOnHover() {
        QFETCH(QString, control);
        QFETCH(QString, expected);
        ViewHarness harness;
        const QString folder = harness.makeFolder("Tips", {"Tea.wav"}, {{"title", "Tea"}, {"artist", "Ann"}});
        harness.rememberFolder(folder);
        QVERIFY(harness.show());
        if (expected.contains("%1")) expected = expected.arg(folder);
        QQuickItem* target = control == "row" ? harness.row(0) : harness.item(control);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseMove(&harness.view(), centre.toPoint());
        auto tipShown = [&] {
            for (QQuickItem* item : harness.allItems())
                if (item->inherits("QQuickText") && item->isVisible() && textOf(item) == expected &&
                    item->parentItem() && item->parentItem()->inherits("QQuickPopupItem"))
                    return true;
            return false;
        };
        QVERIFY(!tipShown());
        QTRY_VERIFY_WITH_TIMEOUT(tipShown(), 3000);
        harness.grab("tooltip-" + control);
    }

    void windowMinimumSizeAndAbout() {
        ViewHarness harness;  // provides the model's services
        QQmlApplicationEngine engine;
        setUpViews(engine);
        engine.setInitialProperties(harness.initialProperties());
        engine.load(QUrl("qrc:/Quenlo/QuenloWindow.qml"));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), "Quenlo");
        QCOMPARE(window->minimumWidth(), 500);
        auto* mainView = window->findChild<QQuickItem*>("mainView");
        QCOMPARE(window->minimumHeight() - window->height() + int(mainView->height()), 300);

        QObject* about = window->findChild<QObject*>("aboutDialog");
        QMetaObject::invokeMethod(about, "open");
        QTRY_VERIFY(about->property("opened").toBool());
        auto* credits = window->findChild<QQuickItem*>("aboutCredits");
        QCOMPARE(textOf(window->findChild<QQuickItem*>("aboutName")), "Quenlo");
        QCOMPARE(textOf(window->findChild<QQuickItem*>("aboutVersion")), "Version " QUENLO_VERSION);
        QTRY_VERIFY(qFuzzyCompare(about->property("opacity").toDouble(), 1.0));
        const QImage image = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        image.save(fixtures::artifactDir() + "/views-about.png");

        // Two lines, centred: the maker, then the maker's domain drawn as a link.
        QCOMPARE(credits->property("lineCount").toInt(), 2);
        const QRect area = sceneRect(credits);
        const QRect line1 = inkBox(image, area.adjusted(0, 0, 0, -area.height() / 2), kRaised);
        const QRect line2 = inkBox(image, area.adjusted(0, area.height() / 2, 0, 0), kRaised);
        int bluish = 0;
        for (int y = line2.top(); y <= line2.bottom(); ++y)
            for (int x = line2.left(); x <= line2.right(); ++x)
                bluish += qBlue(image.pixel(x, y)) - qRed(image.pixel(x, y)) > 80 ? 1 : 0;
        QVERIFY2(bluish > 10, "the second line is not drawn in the link colour");
        for (const QRect& line : {line1, line2}) {
            QVERIFY(!line.isEmpty());
            QVERIFY2(qAbs(line.center().x() - area.center().x()) <= 2,
                     qPrintable(QString("line centred at %1, credits at %2").arg(line.center().x()).arg(area.center().x())));
        }
        QVERIFY(line1.width() > line2.width() / 2 && line2.top() > line1.bottom());

        // A click on the link asks the desktop to open the maker's address.
        LinkCatcher catcher;
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, line2.center());
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl("https://brintel.example/")});
    }
};

QTEST_MAIN(ViewsTest)
#include "tst_views.moc"
