/*
 * Checks the text clockString makes of a number of seconds: minutes, a colon and two-digit
 * seconds, with fractions dropped and negative or non-finite input shown as 0:00.
 */
#include <cmath>
#include <limits>

#include <QTest>

#include "ui/ClockString.h"

using quenlo::clockString;

class ClockStringTest : public QObject {
    Q_OBJECT

private slots:
    void formatsMinutesAndSeconds_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "0:00";
        QTest::newRow("negative zero") << -0.0 << "0:00";
        QTest::newRow("fraction truncated") << 5.7 << "0:05";
        QTest::newRow("just under a minute") << 59.99 << "0:59";
        QTest::newRow("one minute") << 60.0 << "1:00";
        QTest::newRow("one minute five") << 65.0 << "1:05";
        // Rounding to the nearest second would turn this into 60:00, so the row pins truncation
        // just below a minute boundary.
        QTest::newRow("hour less half a second") << 3599.5 << "59:59";
        QTest::newRow("one hour, no hours field") << 3600.0 << "60:00";
        // This is 7384 seconds: 123 whole minutes with 4 left over, and the minutes run past two
        // digits.
        QTest::newRow("123 minutes 4 seconds") << 123 * 60 + 4.0 << "123:04";
        QTest::newRow("not a number") << std::nan("") << "0:00";
        QTest::newRow("plus infinity") << std::numeric_limits<double>::infinity() << "0:00";
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "0:00";
        QTest::newRow("minus half") << -0.5 << "0:00";
        QTest::newRow("minus three") << -3.0 << "0:00";
    }
    void formatsMinutesAndSeconds() {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(clockString(seconds), expected);
    }

    // Beyond a 64-bit count of seconds the text is ours to choose, but the call must not fail.
    void survivesValuesBeyondSixtyFourBits() {
        const QString text = clockString(1e30);
        QVERIFY(text.endsWith(":07"));  // (2^63 - 1) % 60 == 7
        // The literal has no exact double and rounds up to 2^63, one above the largest signed
        // 64-bit value, so it must give the same text as 1e30.
        QCOMPARE(clockString(9223372036854775807.0), text);
    }
};

QTEST_APPLESS_MAIN(ClockStringTest)
#include "tst_clockstring.moc"
