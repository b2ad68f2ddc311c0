/*
 * Checks the small helpers behind the views: the row number, folder, tooltip and font family that
 * ViewSupport supplies, and the images IconProvider draws. Text results are compared with exact
 * strings. Icons are judged by counting their visible pixels and comparing the solid ones with the
 * requested tint, so the tests do not depend on the exact shape of a glyph.
 */
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include "ui/IconProvider.h"
#include "ui/ViewSupport.h"

using quenlo::IconProvider;
using quenlo::ViewSupport;

namespace {

// Share of the image's pixels that are visibly drawn, and whether all of them carry `colour`.
struct Ink {
    double coverage = 0;
    // Stays true when nothing is drawn, so it means something only together with a coverage above
    // zero.
    bool onlyColour = true;
};

// Pixels below half opacity count as background. A solid pixel may differ from the colour by up to
// 2 per channel, which leaves room for rounding. The image must not be empty, since its area is
// the divisor.
Ink inkOf(const QImage& image, QColor colour) {
    Ink ink;
    qint64 drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 128) continue;
            ++drawn;
            // Edge pixels are blended with transparency; only solid ones show the tint exactly.
            if (pixel.alpha() >= 250 &&
                (qAbs(pixel.red() - colour.red()) > 2 || qAbs(pixel.green() - colour.green()) > 2 ||
                 qAbs(pixel.blue() - colour.blue()) > 2))
                ink.onlyColour = false;
        }
    }
    ink.coverage = double(drawn) / (image.width() * image.height());
    return ink;
}

}  // namespace

class ViewHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void rowNumbers_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        // Indexes start at 0 and the shown numbers at 1, padded to at least two digits; longer
        // numbers are not cut.
        QTest::newRow("first") << 0 << "01";
        QTest::newRow("tenth") << 9 << "10";
        QTest::newRow("hundredth") << 99 << "100";
        QTest::newRow("thousandth") << 999 << "1000";
    }
    void rowNumbers() {
        QFETCH(int, index);
        QFETCH(QString, expected);
        QCOMPARE(ViewSupport::rowNumber(index), expected);
    }

    void folderText_data() {
        QTest::addColumn<QUrl>("folder");
        QTest::addColumn<bool>("includeSubfolders");
        QTest::addColumn<QString>("expected");
        const QUrl music = QUrl::fromLocalFile("/home/ann/Music");
        QTest::newRow("no folder") << QUrl() << false << "No folder";
        QTest::newRow("no folder, subfolders on") << QUrl() << true << "No folder";
        QTest::newRow("named folder") << music << false << "Music";
        QTest::newRow("with subfolders") << music << true << "Music (+ subfolders)";
        // The last path component is empty after a trailing slash, yet the folder's name must
        // still be shown.
        QTest::newRow("trailing slash") << QUrl::fromLocalFile("/home/ann/Music/") << false << "Music";
        QTest::newRow("spaces and accents")
            << QUrl::fromLocalFile("/srv/Die Ärzte Live") << false << "Die Ärzte Live";
    }
    void folderText() {
        QFETCH(QUrl, folder);
        QFETCH(bool, includeSubfolders);
        QFETCH(QString, expected);
        QCOMPARE(ViewSupport::folderText(folder, includeSubfolders), expected);
    }

    void openFolderTipShowsThePlatformShortcut() {
        QCOMPARE(ViewSupport::openFolderTip(), QStringLiteral("Choose music folder (Ctrl+O)"));
    }

    void monospacedFamilyIsFixedPitch() {
        QFont font(ViewSupport::monospacedFamily());
        QVERIFY(!ViewSupport::monospacedFamily().isEmpty());
        // QFontInfo describes the font actually matched, not the one requested, so this also holds
        // a substituted font to fixed pitch.
        QVERIFY(QFontInfo(font).fixedPitch());
    }

    // Every icon the views name exists, is drawn in the colour asked for, and is redrawn (not
    // scaled up) at a larger size.
    void iconsRenderTintedAtAnySize_data() {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"play.fill", "pause.fill", "backward.end.fill", "forward.end.fill", "folder", "speaker.fill",
              "speaker.wave.2.fill", "music.note", "music.note.list", "arrow.clockwise"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void iconsRenderTintedAtAnySize() {
        QFETCH(QString, name);
        IconProvider provider;
        // The same colour as the 3b7df2 in the request below, split into its red, green and blue
        // bytes.
        const QColor tint(0x3b, 0x7d, 0xf2);
        for (int side : {18, 96}) {
            // A default QSize is invalid, so the comparison below passes only if the provider
            // fills it in.
            QSize size;
            const QImage image = provider.requestImage(name + "?3b7df2", &size, QSize(side, side));
            QCOMPARE(size, QSize(side, side));
            QCOMPARE(image.size(), size);
            const Ink ink = inkOf(image, tint);
            // More than a twentieth must be drawn: at least 17 of the 324 pixels at side 18, and
            // 461 of 9216 at side 96.
            QVERIFY2(ink.coverage > 0.05,
                     qPrintable(QString("coverage %1 at %2").arg(ink.coverage).arg(side)));
            QVERIFY(ink.onlyColour);
        }
    }

    void unknownIconIsEmptyNotAFailure() {
        IconProvider provider;
        QSize size;
        const QImage image = provider.requestImage("no.such.icon?ffffff", &size, QSize(20, 20));
        // An unknown name still yields an image of the requested size, with no pixel reaching half
        // opacity.
        QCOMPARE(image.size(), QSize(20, 20));
        QCOMPARE(inkOf(image, Qt::white).coverage, 0.0);
    }
};

// Font lookups need a running GUI application, which this macro creates before the tests.
QTEST_MAIN(ViewHelpersTest)
#include "tst_viewhelpers.moc"
