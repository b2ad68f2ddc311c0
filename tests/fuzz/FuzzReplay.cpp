// Replays the inputs kept for one fuzz target, one row per file: the target's own checks abort on a
// violation, and the sanitizer preset catches what memory errors they would hide.
#include <cstdint>

#include <QDir>
#include <QFile>
#include <QTest>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

class FuzzReplay : public QObject {
    Q_OBJECT

private slots:
    void keptInput_data() {
        QTest::addColumn<QString>("file");
        const QDir cases(QStringLiteral(QUENLO_FUZZ_CASES));
        const QStringList names = cases.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!names.isEmpty(), QUENLO_FUZZ_CASES);
        for (const QString& name : names) QTest::newRow(qPrintable(name)) << cases.filePath(name);
    }
    void keptInput() {
        QFETCH(QString, file);
        QFile input(file);
        QVERIFY(input.open(QIODevice::ReadOnly));
        const QByteArray bytes = input.readAll();
        QCOMPARE(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                        static_cast<size_t>(bytes.size())),
                 0);
    }
};

QTEST_GUILESS_MAIN(FuzzReplay)
#include "FuzzReplay.moc"
