#include <QAccessible>
#include <QApplication>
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
        QCOMPARE(harness.item("emptyFolderMessage"), nullptr);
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
        harness.settle(300);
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

    void toolbarMeasuresAndColours() {
        ViewHarness harness;
        QVERIFY(harness.show());

        struct Button {
            const char* name;
            qreal width;
            QColor face;
            const char* icon;
            int iconSize;
            QColor iconColour;
            const char* tip;
        };
        for (const Button& expected :
             {Button{"previousButton", 34, kRaised, "backward.end.fill", 15, kBright, "Previous"},
              Button{"playPauseButton", 42, kBlue, "play.fill", 17, QColor(Qt::white), "Play"},
              Button{"nextButton", 34, kRaised, "forward.end.fill", 15, kBright, "Next"}}) {
            QQuickItem* button = harness.item(expected.name);
            QCOMPARE(button->width(), expected.width);
            QCOMPARE(button->height(), 34.0);
            const int position =
                QStringList{"previousButton", "playPauseButton", "nextButton"}.indexOf(expected.name);
            auto* face = qvariant_cast<QQuickItem*>(
                harness.items("transportFace").at(position)->property("background"));
            COMPARE_COLOUR(colourOf(face), expected.face);
            QCOMPARE(face->property("radius").toDouble(), 7.0);
            QQuickItem* icon = harness.items("transportIcon").at(position);
            QCOMPARE(iconName(icon), expected.icon);
            QCOMPARE(icon->property("pointSize").toInt(), expected.iconSize);
            COMPARE_COLOUR(colourOf(icon), expected.iconColour);
            QCOMPARE(button->property("tip").toString(), expected.tip);
        }
        QQuickItem* openFolder = harness.item("openFolderButton");
        QCOMPARE(openFolder->height(), 34.0);
        QCOMPARE(openFolder->property("tip").toString(), "Choose music folder (Ctrl+O)");
        QCOMPARE(harness.item("eqButton")->width(), 34.0);
        QCOMPARE(harness.item("volumeSlider")->width(), 94.0);
        QCOMPARE(harness.item("volumeSlider")->property("tip").toString(), "Volume");
        QCOMPARE(harness.item("volumeSlider")->property("value").toDouble(), 0.8);
        QCOMPARE(textOf(harness.item("eqText")), "EQ");
        QCOMPARE(pixelSizeOf(harness.item("eqText")), 11);
        QCOMPARE(weightOf(harness.item("eqText")), int(QFont::Bold));
        COMPARE_COLOUR(colourOf(harness.item("eqText")), kBright);
        QQuickItem* footer = harness.item("footer");
        QCOMPARE(footer->height(), 28.0);
        COMPARE_COLOUR(colourOf(footer), kPanel);
        QCOMPARE(familyOf(harness.item("statusText")),
                 QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        QCOMPARE(pixelSizeOf(harness.item("statusText")), 10);
        QCOMPARE(weightOf(harness.item("statusText")), int(QFont::Medium));
        QCOMPARE(harness.item("songHeader")->height(), 37.0);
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
        QStringList names;
        for (int i = 1; i <= 100; ++i) names << QString("t%1.wav").arg(i, 3, 10, QLatin1Char('0'));
        const QString folder = harness.makeFolder("Hundred", names);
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
        harness.settle(300);
        QCOMPARE(area->height(), harness.item("equalizerPanel")->height() + 1);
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
        harness.settle(300);
        QVERIFY(!shown(harness.item("equalizerPanel")));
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

    void everyControlHasAnAccessibleName() {
        ViewHarness harness;
        harness.rememberFolder(harness.makeFolder("Two", {"a.wav", "b.wav"}));
        QVERIFY(harness.show());
        harness.player().setEqVisible(true);
        harness.settle(300);
        int controls = 0;
        for (QQuickItem* item : harness.allItems()) {
            if (!item->isVisible() || !item->inherits("QQuickControl") || item->inherits("QQuickPopupItem") ||
                item->inherits("QQuickScrollBar"))
                continue;
            ++controls;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
            QVERIFY(accessible);
            QVERIFY2(
                !accessible->text(QAccessible::Name).isEmpty(),
                qPrintable(
                    QString("%1 %2 has no name").arg(item->metaObject()->className(), item->objectName())));
        }
        QVERIFY2(controls >= 17,
                 qPrintable(QString::number(controls)));  // toolbar 7, equalizer 7, refresh, two rows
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
        QCOMPARE(textOf(credits),
                 "Developed by Brintel<br><a href=\"https://brintel.example/\">brintel.example</a>");
        QCOMPARE(credits->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
        QCOMPARE(pixelSizeOf(credits), 11);
        QCOMPARE(textOf(window->findChild<QQuickItem*>("aboutName")), "Quenlo");
        QCOMPARE(textOf(window->findChild<QQuickItem*>("aboutVersion")), "Version " QUENLO_VERSION);
        QTest::qWait(100);
        window->grabWindow().save(fixtures::artifactDir() + "/views-about.png");
    }
};

QTEST_MAIN(ViewsTest)
#include "tst_views.moc"
