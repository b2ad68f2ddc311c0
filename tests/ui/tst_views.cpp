#include <QApplication>
#include <QDesktopServices>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "ViewHarness.h"
#include "support/Fixtures.h"
#include "support/WindowHelpers.h"

using namespace quenlo;
using namespace quenlo::testing;

namespace {

QColor srgb(double red, double green, double blue) {
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

const QColor kBackground = srgb(0.075, 0.075, 0.08);
const QColor kPanel = srgb(0.125, 0.125, 0.132);
const QColor kRaised = srgb(0.165, 0.165, 0.175);
const QColor kMuted = srgb(0.58, 0.59, 0.62);
const QColor kBright = srgb(0.95, 0.96, 0.97);
const QColor kBlue = srgb(0.23, 0.49, 0.95);
const QColor kDivider = srgb(0.23, 0.23, 0.245);

QString iconName(const QQuickItem* icon) {
    return icon->property("name").toString();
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

// `colour` at `alpha` drawn over `below`.
QColor over(const QColor& colour, double alpha, const QColor& below) {
    auto mix = [alpha](double top, double bottom) { return float(top * alpha + bottom * (1 - alpha)); };
    return QColor::fromRgbF(mix(colour.redF(), below.redF()), mix(colour.greenF(), below.greenF()),
                            mix(colour.blueF(), below.blueF()));
}

const QColor kStripe = over(kPanel, 0.5, kBackground);
const QColor kCurrentRow = over(kBlue, 0.19, kBackground);

// An unbroken vertical run of pixels, first and last row included.
struct Span {
    int first = 0;
    int last = -1;
    int length() const { return last - first + 1; }
    // Pixel y covers [y, y + 1).
    double centre() const { return (first + last + 1) / 2.0; }
};

// The run of pixels that `matches` down column `x`, through row `y` (empty if that pixel does not).
template <typename Matches>
Span runThrough(const QImage& image, int x, int y, Matches matches) {
    if (!matches(image.pixel(x, y))) return {};
    Span run{y, y};
    while (run.first > 0 && matches(image.pixel(x, run.first - 1))) --run.first;
    while (run.last < image.height() - 1 && matches(image.pixel(x, run.last + 1))) ++run.last;
    return run;
}

Span runThrough(const QImage& image, int x, int y, const QColor& colour) {
    return runThrough(image, x, y, [&colour](QRgb pixel) { return near(pixel, colour, 2); });
}

// How much ink is drawn over `background` inside `area`, counted in pixels wholly covered by `ink`:
// heavier type covers more.
double inkAmount(const QImage& image, const QRect& area, const QColor& background, const QColor& ink) {
    const double bottom = qGray(background.rgb());
    const double full = qGray(ink.rgb()) - bottom;
    double amount = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            amount += qBound(0.0, (qGray(image.pixel(x, y)) - bottom) / full, 1.0);
    return amount;
}

// The runs of rows inside `area` that hold ink over `background`: one per line of text.
QList<Span> inkLines(const QImage& image, const QRect& area, const QColor& background) {
    QList<Span> lines;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        if (inkBox(image, QRect(area.left(), y, area.width(), 1), background).isEmpty()) continue;
        if (!lines.isEmpty() && lines.last().last == y - 1)
            lines.last().last = y;
        else
            lines << Span{y, y};
    }
    return lines;
}

// The pixel inside `area` that stands out most from `background`: the colour thin text is drawn in.
QRgb strongestInk(const QImage& image, const QRect& area, const QColor& background) {
    auto contrast = [&background](QRgb pixel) {
        return qAbs(qRed(pixel) - background.red()) + qAbs(qGreen(pixel) - background.green()) +
               qAbs(qBlue(pixel) - background.blue());
    };
    QRgb strongest = background.rgb();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (contrast(image.pixel(x, y)) > contrast(strongest)) strongest = image.pixel(x, y);
    return strongest;
}

// Whether `pixel` is `ink` drawn over `background` at a coverage of at least half: thin text seldom
// covers a whole pixel, but never moves a pixel off the line between the two colours or past the ink.
bool inkIn(QRgb pixel, const QColor& ink, const QColor& background) {
    const int drawn[3] = {qRed(pixel) - background.red(), qGreen(pixel) - background.green(),
                          qBlue(pixel) - background.blue()};
    const int full[3] = {ink.red() - background.red(), ink.green() - background.green(),
                         ink.blue() - background.blue()};
    const int widest =
        int(std::max_element(full, full + 3, [](int a, int b) { return qAbs(a) < qAbs(b); }) - full);
    const double coverage = double(drawn[widest]) / full[widest];
    if (coverage < 0.5 || coverage > 1.05) return false;
    for (int channel = 0; channel < 3; ++channel)
        if (qAbs(drawn[channel] - coverage * full[channel]) > 6) return false;
    return true;
}

// Whether `item` is drawn in `ink` over `background`, judged by the pixel that stands out most.
void verifyDrawnIn(const QImage& image, const QQuickItem* item, const QColor& ink, const QColor& background) {
    const QRgb strongest = strongestInk(image, sceneRect(item), background);
    QVERIFY2(inkIn(strongest, ink, background),
             qPrintable(QString("%1 is drawn in %2, expected %3")
                            .arg(item->objectName(), QColor(strongest).name(), ink.name())));
}

// One band slider as drawn: its upright track, how wide its columns of track are, and the middle of
// its handle.
struct DrawnBand {
    double centreX = 0;
    int width = 0;
    Span track;
    double handleY = 0;
};

bool isTrack(QRgb pixel) {
    return near(pixel, kDivider) || near(pixel, kBlue);
}

// A pixel of a band's track or handle, counting the ends where they cover at least half a pixel; the pixel or
// two at each end of the handle, where its edge blends into the track, match neither.
bool isTrackOrHandle(QRgb pixel) {
    return isTrack(pixel) || near(pixel, kBright, 6) || inkIn(pixel, kDivider, kPanel) ||
           inkIn(pixel, kBlue, kPanel) || inkIn(pixel, kBright, kPanel);
}

// The longest stretch of track and handle down `column` inside `panel`, bridging gaps of two pixels.
Span trackAndHandle(const QImage& image, int column, const QRect& panel) {
    Span longest;
    Span run;
    int missed = 3;
    for (int y = panel.top(); y <= panel.bottom(); ++y) {
        if (!isTrackOrHandle(image.pixel(column, y))) {
            ++missed;
            continue;
        }
        if (missed > 2) run.first = y;
        run.last = y;
        missed = 0;
        if (run.length() > longest.length()) longest = run;
    }
    return longest;
}

// The band sliders drawn across `panel`, left to right: the columns that hold a long stretch of track.
QList<DrawnBand> drawnBands(const QImage& image, const QRect& panel) {
    auto trackColumn = [&](int x) {
        int pixels = 0;
        for (int y = panel.top(); y <= panel.bottom(); ++y) pixels += isTrack(image.pixel(x, y)) ? 1 : 0;
        return pixels >= 40;
    };
    QList<DrawnBand> bands;
    for (int x = panel.left(); x <= panel.right(); ++x) {
        if (!trackColumn(x)) continue;
        int last = x;
        while (last < panel.right() && trackColumn(last + 1)) ++last;
        DrawnBand band;
        band.centreX = (x + last + 1) / 2.0;
        band.width = last - x + 1;
        const int column = int(band.centreX);
        band.track = trackAndHandle(image, column, panel);
        for (int y = band.track.first; y <= band.track.last; ++y)
            if (near(image.pixel(column, y), kBright, 6)) {
                band.handleY =
                    runThrough(image, column, y, [](QRgb pixel) { return near(pixel, kBright, 6); }).centre();
                break;
            }
        bands << band;
        x = last;
    }
    return bands;
}

QFontMetricsF metricsOf(const QQuickItem* text) {
    return QFontMetricsF(text->property("font").value<QFont>());
}

// The five band sliders as drawn with `gains` (all enabled): upright tracks 100 high, the handle
// where the gain puts it (+12 at the top); the columns share the row between the two 26-point
// scale texts, "+12" at the panel's left padding of 14 and "-12" at its right.
void verifyDrawnBands(const ViewHarness& harness, const QList<double>& gains, QList<DrawnBand>& bands) {
    const QImage image = grabbed(harness.view());
    const QRect panel = sceneRect(harness.item("equalizerPanel"));
    bands = drawnBands(image, panel);
    QCOMPARE(bands.size(), 5);
    const double pitch = (bands[4].centreX - bands[0].centreX) / 4;
    for (int band = 0; band < 5; ++band) {
        const DrawnBand& drawn = bands[band];
        const QString where = QString("band %1: track %2 high, %3 wide, at x %4, handle at %5")
                                  .arg(band)
                                  .arg(drawn.track.length())
                                  .arg(drawn.width)
                                  .arg(drawn.centreX)
                                  .arg(drawn.handleY - drawn.track.first);
        QVERIFY2(qAbs(drawn.track.length() - 100) <= 1 && drawn.width < 8, qPrintable(where));
        QVERIFY2(qAbs(drawn.centreX - (bands[0].centreX + band * pitch)) <= 1, qPrintable(where));
        const double handleY = drawn.track.first + 7 + (12 - gains[band]) / 24 * (drawn.track.length() - 14);
        QVERIFY2(qAbs(drawn.handleY - handleY) <= 1, qPrintable(where));
    }
    const double columnsLeft = bands[0].centreX - pitch / 2;
    const double columnsRight = bands[4].centreX + pitch / 2;
    QVERIFY2(qAbs(columnsLeft - (panel.left() + 14 + 26)) <= 1, qPrintable(QString::number(columnsLeft)));
    QVERIFY2(qAbs(columnsRight - (panel.right() + 1 - 14 - 26)) <= 1,
             qPrintable(QString::number(columnsRight)));

    const Span rows = bands[0].track;
    QQuickItem* top = harness.item("scaleTop");
    const QRect topInk = inkBox(
        image, QRect(panel.left(), rows.first, int(columnsLeft) - panel.left(), rows.length()), kPanel);
    QVERIFY(!topInk.isEmpty());
    QVERIFY2(qAbs(topInk.left() - metricsOf(top).leftBearing(QLatin1Char('+')) - (panel.left() + 14)) <= 1,
             qPrintable(QString::number(topInk.left())));
    QQuickItem* bottom = harness.item("scaleBottom");
    const int rightStart = int(columnsRight) + 1;
    const QRect bottomInk =
        inkBox(image, QRect(rightStart, rows.first, panel.right() + 1 - rightStart, rows.length()), kPanel);
    QVERIFY(!bottomInk.isEmpty());
    QVERIFY2(qAbs(bottomInk.right() + 1 + metricsOf(bottom).rightBearing(QLatin1Char('2')) -
                  (panel.right() + 1 - 14)) <= 1,
             qPrintable(QString::number(bottomInk.right())));
}

void drag(const ViewHarness& harness, QPoint from, QPoint to) {
    QTest::mousePress(&harness.view(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&harness.view(), (from + to) / 2);
    QTest::mouseMove(&harness.view(), to);
    QTest::mouseRelease(&harness.view(), Qt::LeftButton, Qt::NoModifier, to);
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
        verifyDrawnIn(grabbed(harness.view()), harness.item("statusDot"), kMuted, kPanel);
        QCOMPARE(textOf(harness.item("productName")), "Quenlo");
        harness.saveGrab("no-folder");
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
        harness.saveGrab("folder-without-audio");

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
        harness.saveGrab("alert");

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
        // Untagged, it is titled by its file name, far longer than the title block.
        const QString longName = "2 " + QString(40, QLatin1Char('M')) + ".wav";
        QVERIFY(!harness.makeFolder("Tagged", {longName}).isEmpty());
        harness.rememberFolder(folder);
        QVERIFY(harness.show());

        QCOMPARE(harness.player().currentIndex(), 0);
        QCOMPARE(textOf(harness.item("titleText")), "Tea");
        QVERIFY(shown(harness.item("detailsText")));
        QCOMPARE(textOf(harness.item("detailsText")), "Ann • Bay");
        QCOMPARE(harness.item("titleBlock")->property("tip").toString(), "Tea • Ann • Bay");
        QVERIFY(harness.item("positionSlider")->isEnabled());
        QCOMPARE(harness.item("positionSlider")->property("to").toDouble(), 1.0);  // a one-second track
        QCOMPARE(textOf(harness.item("durationText")), "0:01");
        QCOMPARE(textOf(harness.rowPart(0, "rowDetails")), "Ann • Bay");
        QVERIFY(!shown(harness.rowPart(1, "rowDetails")));
        QCOMPARE(harness.row(0)->property("tip").toString(), "Tea • Ann • Bay\n" + folder + "/1 tagged.wav");
        QCOMPARE(textOf(harness.rowPart(0, "rowFileType")), "WAV");

        // As drawn: the row with details is 48 high with two lines of text, the one without 34 with
        // one; each row's text lies inside its own fill.
        struct DrawnRow {
            int index;
            QColor fill;
            int height;
            int lines;
        };
        const QImage image = grabbed(harness.view());
        for (const DrawnRow& expected : {DrawnRow{0, kCurrentRow, 48, 2}, DrawnRow{1, kStripe, 34, 1}}) {
            const QRect row = sceneRect(harness.row(expected.index));
            const Span fill = runThrough(image, row.left() + 4, row.center().y(), expected.fill);
            QCOMPARE(fill.length(), expected.height);
            const QRect text = sceneRect(harness.rowPart(expected.index, "rowTitle"));
            const QList<Span> lines =
                inkLines(image, QRect(text.left(), fill.first, text.width(), fill.length()), expected.fill);
            QCOMPARE(lines.size(), expected.lines);
            QVERIFY(lines.first().first > fill.first && lines.last().last < fill.last);
        }
        harness.saveGrab("loaded-with-details");

        harness.player().loadTrack(1, false);
        harness.settle();
        QQuickItem* title = harness.item("titleText");
        QCOMPARE(textOf(title), longName);
        QVERIFY(!shown(harness.item("detailsText")));
        QCOMPARE(harness.item("titleBlock")->property("tip").toString(), longName);
        harness.saveGrab("loaded-without-details");

        // The long title is cut short with an ellipsis inside the block's 168 points, and the
        // elapsed time stands 10 further on: the ink of each starts its glyph's bearing past its edge.
        const QImage shot = grabbed(harness.view());
        QQuickItem* elapsed = harness.item("elapsedText");
        const QRect elapsedInk = inkBox(shot, sceneRect(elapsed), kPanel);
        const QRect line = sceneRect(title);
        const QRect titleInk = inkBox(shot, QRect(0, line.top(), elapsedInk.left(), line.height()), kPanel);
        QVERIFY(!titleInk.isEmpty() && !elapsedInk.isEmpty());
        const double blockLeft = titleInk.left() - metricsOf(title).leftBearing(longName.at(0));
        const double elapsedLeft = elapsedInk.left() - metricsOf(elapsed).leftBearing(QLatin1Char('0'));
        QVERIFY2(
            qAbs(elapsedLeft - blockLeft - (168 + 10)) <= 1,
            qPrintable(QString("the elapsed time starts %1 after the title").arg(elapsedLeft - blockLeft)));
        QVERIFY2(titleInk.right() < blockLeft + 168,
                 qPrintable(QString::number(titleInk.right() - blockLeft)));
        // An ellipsis, not a clipped letter: the last columns hold only dots on the baseline.
        const QRect tail =
            inkBox(shot, QRect(titleInk.right() - 3, titleInk.top(), 4, titleInk.height()), kPanel);
        QVERIFY2(tail.height() * 3 <= titleInk.height() && tail.bottom() >= titleInk.bottom() - 1,
                 qPrintable(QString("last columns %1 high of %2").arg(tail.height()).arg(titleInk.height())));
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
            QCOMPARE(button->property("iconName").toString(), state.icon);
            QCOMPARE(button->property("tip").toString(), state.tip);
            QCOMPARE(textOf(harness.item("statusText")), state.status);
            QQuickItem* currentIcon = harness.rowPart(0, "rowIcon");
            const QImage image = grabbed(harness.view());
            verifyDrawnIn(image, harness.item("statusDot"), state.dot, kPanel);
            QCOMPARE(iconName(currentIcon), state.rowIcon);
            verifyDrawnIn(image, currentIcon, kBlue, kCurrentRow);
            QCOMPARE(iconName(harness.rowPart(1, "rowIcon")), "music.note");
            harness.saveGrab(state.name);
        }
    }

    // What the toolbar, the header and the footer look like in the drawn window.
    void toolbarHeaderAndFooterAsDrawn() {
        ViewHarness harness;
        harness.rememberFolder(harness.makeFolder("One", {"a.wav"}));  // transport enabled, not dimmed
        QVERIFY(harness.show());
        const QImage image = grabbed(harness.view());
        harness.saveGrab("toolbar");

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
        QCOMPARE(drawnBox(image, sceneRect(harness.item("openFolderButton")).adjusted(-6, -6, 6, 6), kRaised)
                     .height(),
                 34);

        // The volume track is drawn 94 wide, blue up to the handle, which stands at the volume.
        QQuickItem* volume = harness.item("volumeSlider");
        const QRect slider = sceneRect(volume).adjusted(-4, 0, 4, 0);
        const QRect blue = drawnBox(image, slider, kBlue);
        const QRect track = drawnBox(image, slider, kDivider).united(blue);
        QVERIFY2(qAbs(track.width() - 94) <= 1, qPrintable(QString::number(track.width())));
        QCOMPARE(volume->property("value").toDouble(), 0.8);
        const QRect handle = drawnBox(image, slider, kBright);
        const double handleCentre = (handle.left() + handle.right() + 1) / 2.0 - track.left();
        QVERIFY2(qAbs(handleCentre - (handle.width() / 2.0 + 0.8 * (track.width() - handle.width()))) <= 1,
                 qPrintable(QString("handle at %1 of %2").arg(handleCentre).arg(track.width())));
        QVERIFY(blue.left() == track.left() && blue.right() < handle.center().x());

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
        // The footer's words are set in a font of fixed pitch.
        QVERIFY(QFontInfo(harness.item("statusText")->property("font").value<QFont>()).fixedPitch());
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
        harness.saveGrab("hundred-restored");

        // As drawn: each row's fill, 34 high between its neighbours' (row 0's runs on into the list's
        // top margin of 4, drawn in the same colour); its number right-aligned in a 28-point column after
        // the 12-point padding, every digit inside it, in the row's number colour.
        struct Row {
            int index;
            const char* number;
            QColor fill;
            QColor numberColour;
            int fillHeight;
        };
        for (const Row& expected :
             {Row{0, "01", kBackground, kMuted, 34 + 4}, Row{1, "02", kStripe, kMuted, 34},
              Row{9, "10", kStripe, kMuted, 34}, Row{48, "49", kBackground, kMuted, 34},
              Row{49, "50", kCurrentRow, kBlue, 34}, Row{99, "100", kStripe, kMuted, 34}}) {
            QQuickItem* number = harness.rowPart(expected.index, "rowNumber");
            QVERIFY(number);
            QCOMPARE(textOf(number), expected.number);
            const QImage image = grabbed(harness.view());
            const QRect row = sceneRect(harness.row(expected.index));
            const Span fill = runThrough(image, row.left() + 4, row.center().y(), expected.fill);
            QVERIFY2(fill.length() == expected.fillHeight,
                     qPrintable(QString("row %1: fill %2 high, %3 at its middle")
                                    .arg(expected.index)
                                    .arg(fill.length())
                                    .arg(QColor(image.pixel(row.left() + 4, row.center().y())).name())));

            const QRect ink =
                inkBox(image, QRect(row.left(), fill.first, 12 + 28 + 6, fill.length()), expected.fill);
            const QString digits = expected.number;
            const double inkEnd = ink.right() + 1 + metricsOf(number).rightBearing(digits.back());
            QVERIFY2(qAbs(inkEnd - (row.left() + 12 + 28)) <= 1,
                     qPrintable(QString("%1 ends at %2").arg(digits).arg(inkEnd - row.left())));
            QVERIFY2(ink.left() >= row.left() + 12, qPrintable(digits));
            QVERIFY2(inkIn(strongestInk(image, ink, expected.fill), expected.numberColour, expected.fill),
                     qPrintable(digits));
        }

        // The current row's title is drawn heavier (semibold) than the same title in another row.
        auto titleInk = [&](int index, const QColor& fill) {
            return inkAmount(grabbed(harness.view()), sceneRect(harness.rowPart(index, "rowTitle")), fill,
                             kBright);
        };
        const double current = titleInk(49, kCurrentRow);
        harness.player().loadTrack(48, false);
        const double plain = titleInk(49, kStripe);
        QVERIFY2(current > plain * 1.2, qPrintable(QString("%1 against %2").arg(current).arg(plain)));
        harness.saveGrab("hundred-last-rows");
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
        const QImage opened = grabbed(harness.view());
        verifyDrawnIn(opened, eqButton, kBlue, kRaised);
        const QRect panel = sceneRect(harness.item("equalizerPanel"));
        QVERIFY(near(opened.pixel(panel.left() + 2, panel.top() + 2), kPanel));
        QCOMPARE(textOf(harness.item("equalizerCaption")), "EQUALIZER");
        QCOMPARE(textOf(harness.item("scaleTop")), "+12");
        QCOMPARE(textOf(harness.item("scaleBottom")), QString::fromUtf8("\u221212"));

        const QList<double> stored{3, -5, 12, 0, 1};
        const QStringList labels{"60", "230", "910", "3.6k", "14k"};
        auto checkBands = [&](const QList<double>& gains, bool enabled) {
            for (int band = 0; band < 5; ++band) {
                QQuickItem* slider = harness.item(QString("bandSlider%1").arg(band));
                QCOMPARE(slider->property("value").toDouble(), gains[band]);
                QCOMPARE(slider->isEnabled(), enabled);
                QCOMPARE(textOf(harness.item(QString("bandLabel%1").arg(band))), labels[band]);
            }
        };
        QVERIFY(!harness.item("eqOnToggle")->property("checked").toBool());
        checkBands(stored, false);
        harness.saveGrab("equalizer-off");
        // Off, a drag on a band moves nothing.
        QQuickItem* band0 = harness.item("bandSlider0");
        const QPointF centre0 = band0->mapToScene(QPointF(band0->width() / 2, band0->height() / 2));
        drag(harness, centre0.toPoint(), (centre0 - QPointF(0, 60)).toPoint());
        QCOMPARE(harness.player().eqGains().at(0), 3.0f);

        harness.click(harness.item("eqOnToggle"));
        QVERIFY(harness.player().eqEnabled());
        checkBands(stored, true);
        QList<DrawnBand> drawn;
        verifyDrawnBands(harness, stored, drawn);
        if (QTest::currentTestFailed()) return;
        harness.saveGrab("equalizer-on");

        harness.click(harness.item("flatButton"));
        QVERIFY(harness.player().eqEnabled());
        checkBands({0, 0, 0, 0, 0}, true);
        verifyDrawnBands(harness, {0, 0, 0, 0, 0}, drawn);
        if (QTest::currentTestFailed()) return;
        harness.saveGrab("equalizer-flat");

        // Dragging band 2's handle up past the top of its track sets +12.
        const QPoint handle(int(drawn[2].centreX), int(drawn[2].handleY));
        drag(harness, handle, QPoint(handle.x(), drawn[2].track.first - 20));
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
        harness.saveGrab("tooltip-" + control);
    }

    void windowTitleAndMinimumSize() {
        ViewHarness harness;
        QQuickWindow* window = harness.showWindow();
        QVERIFY(window);
        QCOMPARE(window->title(), "Quenlo");
        QCOMPARE(window->minimumWidth(), 500);
        auto* mainView = window->findChild<QQuickItem*>("mainView");
        QCOMPARE(window->minimumHeight() - window->height() + int(mainView->height()), 300);
    }

    // The About dialog names the app and its version, credits the maker in two centred lines, and
    // its link opens the maker's address.
    void aboutDialog() {
        ViewHarness harness;
        QQuickWindow* window = harness.showWindow();
        QVERIFY(window);
        QObject* about = window->findChild<QObject*>("aboutDialog");
        QMetaObject::invokeMethod(about, "open");
        QTRY_VERIFY(about->property("opened").toBool());
        auto* credits = window->findChild<QQuickItem*>("aboutCredits");
        QCOMPARE(textOf(window->findChild<QQuickItem*>("aboutName")), "Quenlo");
        QCOMPARE(textOf(window->findChild<QQuickItem*>("aboutVersion")), "Version " QUENLO_VERSION);
        QTRY_VERIFY(qFuzzyCompare(about->property("opacity").toDouble(), 1.0));
        const QImage image = grabbed(*window);
        saveGrab(*window, "views-about");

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
                     qPrintable(QString("line centred at %1, credits at %2")
                                    .arg(line.center().x())
                                    .arg(area.center().x())));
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
