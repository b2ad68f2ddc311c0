// The settings store: read rules over what the file holds, kinds that survive a restart, damaged
// files, writes that leave everything else in the file alone (also another running player's keys),
// unwritable folders, and writes that reach the disk before the process is killed.
#include <csignal>
#include <cstring>

#include <QFile>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "playback/SettingsStore.h"
#include "support/Fixtures.h"

using namespace quenlo;

namespace {

// These two flags make the executable start itself as a child process. main compares them with
// argv[1] before the test framework parses the arguments.
const char* const kChildFlag = "--write-settings-and-wait";
const char* const kWriteFlag = "--write-setting";

// A file that cannot be opened gives a null string, so the checks that poll with this see no match
// and try again until the file appears.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Raw bytes, without the UTF-8 decoding in readAll: bytes such as \xff\xfe would not come back
// unchanged from a QString, and the backup copy is compared byte for byte.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fresh path, so the read goes through the file's text and not through QSettings' cache of
// files this process already wrote.
QString copyOf(const QString& path, const QString& copyPath) {
    // QFile::copy refuses to overwrite, so an earlier copy has to go first. A failed copy gives a
    // null path.
    QFile::remove(copyPath);
    return QFile::copy(path, copyPath) ? copyPath : QString();
}

// QCOMPARE on two floats is a fuzzy comparison and would accept a close neighbour; comparing the
// bits demands the identical float.
quint32 bitsOf(float value) {
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Child process: writes, says so, then idles until it is killed.
int writeSettingsAndWait(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SettingsStore store(QString::fromLocal8Bit(argv[2]));
    store.setDouble("Quenlo.volume", 0.33);
    // double(2.7f) is the float widened, about 2.7000000477, and not the double 2.7. The parent
    // turns entry 1 back into a float and compares its bits.
    store.setDoubleArray("Quenlo.eqGains", {0, double(2.7f), 0, 0, -12});
    store.setString("Quenlo.lastTrack", "Ünïcode, with comma.mp3");
    // Qt::endl also flushes the stream, so the parent sees the word at once. It says that the
    // setters have returned, not that the file is on disk.
    QTextStream(stdout) << "written" << Qt::endl;
    // The event loop keeps running with the store still alive, so a kill ends the process before
    // the store's destructor can run.
    return app.exec();
}

// Child process: another player writing one text setting, then ending normally.
int writeOneSetting(int argc, char** argv) {
    // argv[2] is the file, argv[3] the key and argv[4] the value. No flush is called; the store is
    // destroyed on return, before the application object.
    QCoreApplication app(argc, argv);
    SettingsStore store(QString::fromLocal8Bit(argv[2]));
    store.setString(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    return 0;
}

}  // namespace

// All tests share one temporary directory, so each test, and each data row, works on a file name
// of its own. A reused name could meet what an earlier test left on disk or in QSettings' cache
// for that path.
class SettingsStoreTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // Each row pairs one line of the file with the answer expected from each reader. contains
    // speaks only of the key: the "bytes" row has a key that is present, yet the number, boolean,
    // array and string readers all give nothing.
    void readRulesOverFileText_data() {
        QTest::addColumn<QString>("line");  // one line of [General]
        QTest::addColumn<bool>("contains");
        QTest::addColumn<double>("doubleValue");
        QTest::addColumn<bool>("hasNumber");
        QTest::addColumn<bool>("boolValue");
        QTest::addColumn<bool>("hasBoolean");
        QTest::addColumn<bool>("hasArray");
        QTest::addColumn<bool>("hasString");
        QTest::newRow("absent") << "" << false << 0.0 << false << false << false << false << false;
        // One value can answer to several kinds: 1.7 is a number, is true as a boolean because it
        // is not zero, and is also readable as text.
        QTest::newRow("number") << "k=1.7" << true << 1.7 << true << true << true << false << true;
        // boolValue is false here and for "loud" alike. Only booleanValue tells them apart: 0 is a
        // real false, "loud" is no boolean at all.
        QTest::newRow("zero") << "k=0" << true << 0.0 << true << false << true << false << true;
        QTest::newRow("text") << "k=loud" << true << 0.0 << false << false << false << false << true;
        QTest::newRow("true") << "k=true" << true << 0.0 << false << true << true << false << true;
        QTest::newRow("false") << "k=false" << true << 0.0 << false << false << true << false << true;
        // QSettings splits a value at unquoted commas into a string list, so this line is an array
        // and no longer a string.
        QTest::newRow("list") << "k=1, 2, 3" << true << 0.0 << false << false << false << true << false;
        QTest::newRow("bytes") << "k=@ByteArray(ab)" << true << 0.0 << false << false << false << false
                               << false;
        QTest::newRow("empty") << "k=" << true << 0.0 << false << false << false << false << true;
        QTest::newRow("nan") << "k=nan" << true << 0.0 << false << false << false << false << true;
        QTest::newRow("infinite") << "k=inf" << true << 0.0 << false << false << false << false << true;
        QTest::newRow("minus infinite")
            << "k=-inf" << true << 0.0 << false << false << false << false << true;
    }
    void readRulesOverFileText() {
        QFETCH(QString, line);
        QFETCH(bool, contains);
        QFETCH(double, doubleValue);
        QFETCH(bool, hasNumber);
        QFETCH(bool, boolValue);
        QFETCH(bool, hasBoolean);
        QFETCH(bool, hasArray);
        QFETCH(bool, hasString);
        // The row's tag goes into the file name because QSettings shares its parsed contents
        // between objects of one process that use the same path.
        const QString file = path(QStringLiteral("rules-%1.conf").arg(QTest::currentDataTag()));
        QVERIFY(fixtures::writeBytes(file, ("[General]\n" + line + "\n").toUtf8()));
        const SettingsStore store(file);
        QCOMPARE(store.contains("k"), contains);
        QCOMPARE(store.doubleValue("k"), doubleValue);
        QCOMPARE(store.numberValue("k").has_value(), hasNumber);
        QCOMPARE(store.boolValue("k"), boolValue);
        QCOMPARE(store.booleanValue("k").has_value(), hasBoolean);
        QCOMPARE(store.arrayValue("k").has_value(), hasArray);
        QCOMPARE(store.stringValue("k").has_value(), hasString);
    }

    void kindsSurviveARestart() {
        const QString file = path("kinds.conf");
        // The length has to be given: the data starts with a zero byte, and a constructor that
        // measures the literal would stop there and give an empty array. Comma, equals sign and
        // newline also have a meaning in an INI file and must come back as data.
        const QByteArray bookmark("\x00\x01\xff,=\n", 6);
        const QString text = QStringLiteral("a, b=c;d\"e ünï");
        {
            // The inner scope destroys the store before the file is copied. No flush is called, so
            // the test relies on destruction to put the values on disk.
            SettingsStore store(file);
            store.setDouble("Quenlo.volume", 0.1);
            store.setBool("Quenlo.eqEnabled", false);
            store.setString("Quenlo.lastTrack", text);
            store.setData("Quenlo.folderBookmark", bookmark);
            store.setDoubleArray("Quenlo.eqGains", {double(2.7f), -12, 0, 5.5, double(0.1f)});
        }
        const SettingsStore store(copyOf(file, path("kinds-copy.conf")));
        QCOMPARE(store.doubleValue("Quenlo.volume"), 0.1);
        // A missing key also reads as false through boolValue, so the stored false is checked by
        // presence and by the optional value.
        QVERIFY(store.contains("Quenlo.eqEnabled"));
        QCOMPARE(store.booleanValue("Quenlo.eqEnabled"), std::optional<bool>(false));
        QCOMPARE(store.stringValue("Quenlo.lastTrack"), std::optional<QString>(text));
        QCOMPARE(store.dataValue("Quenlo.folderBookmark"), std::optional<QByteArray>(bookmark));
        const auto gains = store.arrayValue("Quenlo.eqGains");
        QVERIFY(gains);
        QCOMPARE(gains->size(), 5);
        // The text in the file must carry enough digits for the same float to come back; a value
        // rounded to a few digits could still pass a fuzzy comparison.
        QCOMPARE(bitsOf(float(gains->at(0).toDouble())), bitsOf(2.7f));
        QCOMPARE(bitsOf(float(gains->at(4).toDouble())), bitsOf(0.1f));
        QCOMPARE(gains->at(3).toDouble(), 5.5);
    }

    void readsSeeUnflushedWrites() {
        SettingsStore store(path("pending.conf"));
        store.setDouble("Quenlo.volume", 0.25);
        QCOMPARE(store.numberValue("Quenlo.volume"), std::optional<double>(0.25));
        // No event loop has run since the setter, and the file does not exist yet, so the value
        // read above can only have come from memory.
        QVERIFY(!QFile::exists(path("pending.conf")));
        store.flush();
        QVERIFY(readAll(path("pending.conf")).contains("Quenlo.volume=0.25"));
    }

    void burstsReachTheDiskShortlyAsOneWrite() {
        SettingsStore store(path("burst.conf"));
        // Writes 0, 0.01, 0.02 and so on up to exactly 1; only the last value is looked for in the
        // file.
        for (int step = 0; step <= 100; ++step) store.setDouble("Quenlo.volume", step / 100.0);
        // The macro processes events while it polls, which gives the store its chance to write
        // without a flush. The newline in the searched text pins the value to 1 and not to a
        // longer number that starts with 1.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(path("burst.conf")).contains("Quenlo.volume=1\n"), 1000);
    }

    void damagedFilesGiveNothing_data() {
        QTest::addColumn<QByteArray>("content");
        // The explicit length keeps the bytes after the embedded zero byte.
        QTest::newRow("binary garbage") << QByteArray("\xff\xfe\x00\x01\x80[[[=\x02", 10);
        QTest::newRow("junk lines") << QByteArray("\x01\x02 garbage [[[ = =\nnot a setting\n");
        QTest::newRow("broken section") << QByteArray("[General\nQuenlo.eqGa");
        // This file parses without trouble, but each value is of the wrong kind for its key; a
        // single 3, for example, is not an array.
        QTest::newRow("wrong kinds") << QByteArray(
            "[General]\nQuenlo.volume=loud\nQuenlo.eqEnabled=maybe\n"
            "Quenlo.folderBookmark=text\nQuenlo.eqGains=3\n");
    }
    void damagedFilesGiveNothing() {
        QFETCH(QByteArray, content);
        const QString file = path(QStringLiteral("damaged-%1.conf").arg(QTest::currentDataTag()));
        QVERIFY(fixtures::writeBytes(file, content));
        const SettingsStore store(file);
        QVERIFY(!store.numberValue("Quenlo.volume"));
        QVERIFY(!store.booleanValue("Quenlo.eqEnabled"));
        QVERIFY(!store.dataValue("Quenlo.folderBookmark"));
        QVERIFY(!store.arrayValue("Quenlo.eqGains"));
    }

    // The player writes its volume over a file left by a user, another version or another tool: what
    // it did not write reads back as before, and lines QSettings cannot parse are kept in a copy.
    void writesKeepWhatIsNotTheirs_data() {
        QTest::addColumn<QByteArray>("content");
        // Keys are in QSettings' own notation: those under [General] stand bare, others carry
        // their section, as in Window/geometry. Plain values come back as strings, hence "42",
        // while @Rect restores a QRect.
        QTest::addColumn<QVariantMap>("keptValues");  // read back through QSettings after the write
        QTest::addColumn<bool>("copyKept");
        QTest::newRow("foreign keys and sections")
            << QByteArray(
                   "[General]\nOther.setting=42\nQuenlo.volume=0.3\n"
                   "[Window]\ngeometry=@Rect(10 20 800 600)\nmaximized=true\n")
            << QVariantMap{{"Other.setting", "42"},
                           {"Window/geometry", QRect(10, 20, 800, 600)},
                           {"Window/maximized", "true"}}
            << false;
        // The write touches the volume alone, so an unknown key and a list of six gains, where the
        // other tests write five, have to stay as they are.
        QTest::newRow("another version's keys")
            << QByteArray("[General]\nQuenlo.futureSetting=a, b\nQuenlo.eqGains=1, 2, 3, 4, 5, 6\n")
            << QVariantMap{{"Quenlo.futureSetting", QStringList{"a", "b"}},
                           {"Quenlo.eqGains", QStringList{"1", "2", "3", "4", "5", "6"}}}
            << false;
        // Only the volume's nan is replaced, by 0.5. The other bad values stay, and no copy is due
        // because QSettings can parse each line.
        QTest::newRow("damaged values of ours")
            << QByteArray(
                   "[General]\nQuenlo.volume=nan\nQuenlo.eqEnabled=maybe\n"
                   "Quenlo.folderBookmark=text\nQuenlo.lastTrack=@ByteArray(x)\n")
            << QVariantMap{{"Quenlo.eqEnabled", "maybe"},
                           {"Quenlo.folderBookmark", "text"},
                           {"Quenlo.lastTrack", QByteArray("x")}}
            << false;
        // "[Window" lacks its closing bracket and the last line has no equals sign. The readable
        // setting stays in the file, and the copy preserves the rest.
        QTest::newRow("unparsable lines")
            << QByteArray("[General]\nOther.setting=1\n[Window\nnot a setting\n")
            << QVariantMap{{"Other.setting", "1"}} << true;
        QTest::newRow("binary garbage")
            << QByteArray("\xff\xfe\x00\x01\x80[[[=\x02\n", 11) << QVariantMap{} << true;
        // QSettings drops comments when it rewrites an INI file, so a comment alone is reason
        // enough for a copy.
        QTest::newRow("comment") << QByteArray("; mine\n[General]\nOther=3\n") << QVariantMap{{"Other", "3"}}
                                 << true;
        QTest::newRow("cut short") << QByteArray("[General]\nQuenlo.eqEnabled=false\nQuenlo.eqGa")
                                   << QVariantMap{{"Quenlo.eqEnabled", "false"}} << true;
    }
    void writesKeepWhatIsNotTheirs() {
        QFETCH(QByteArray, content);
        QFETCH(QVariantMap, keptValues);
        QFETCH(bool, copyKept);
        const QString file = path(QStringLiteral("kept-%1.conf").arg(QTest::currentDataTag()));
        const QString copy = file + ".bak";
        QVERIFY(fixtures::writeBytes(file, content));
        {
            SettingsStore store(file);
            // Opening the store must not create the copy; that belongs to the first write.
            QVERIFY(!QFile::exists(copy));
            store.setDouble("Quenlo.volume", 0.5);
        }
        // Reads through plain QSettings, so that the store's own read rules cannot hide a change
        // in the file.
        const QSettings written(copyOf(file, file + ".read"), QSettings::IniFormat);
        QCOMPARE(written.value("Quenlo.volume").toString(), QString("0.5"));
        const QByteArray text = bytesOf(file);
        for (auto it = keptValues.constBegin(); it != keptValues.constEnd(); ++it)
            QVERIFY2(written.value(it.key()) == it.value(), text.constData());
        // Checks both directions: a missing copy fails, and so does a needless one beside a file
        // that parsed fully. The file's text serves as the failure message.
        QVERIFY2(QFile::exists(copy) == copyKept, text.constData());
        if (copyKept) QCOMPARE(bytesOf(copy), content);
    }

    // Another player, started from the same damaged file, writes while this one runs: each keeps the
    // keys the other wrote, and the copy keeps the damaged text, not the other player's clean file.
    void secondInstanceKeepsItsKeys() {
        const QString file = path("two-players.conf");
        const QByteArray damaged("[General]\nQuenlo.volume=0.3\nnot a setting\n");
        QVERIFY(fixtures::writeBytes(file, damaged));
        // QProcess::execute blocks until the child has ended and returns its exit code, so a
        // result of 0 means that the other player's write is over before the next step here.
        const auto secondPlayerWrites = [&](const QString& key, const QString& value) {
            return QProcess::execute(QCoreApplication::applicationFilePath(), {kWriteFlag, file, key, value});
        };
        // Opened before the other player writes, so what this store has read is already older than
        // the file at its first flush. That flush has to take in folderPath from the disk instead
        // of writing back its old view.
        SettingsStore first(file);
        QCOMPARE(secondPlayerWrites("Quenlo.folderPath", "/music"), 0);
        first.setBool("Quenlo.eqEnabled", false);
        first.flush();
        // The second round repeats this with a store that has already flushed once: lastTrack is
        // new on disk, and the volume write must not drop it.
        QCOMPARE(secondPlayerWrites("Quenlo.lastTrack", "second.mp3"), 0);
        first.setDouble("Quenlo.volume", 0.7);
        first.flush();

        const SettingsStore reread(copyOf(file, path("two-players-copy.conf")));
        QCOMPARE(reread.stringValue("Quenlo.folderPath"), std::optional<QString>("/music"));
        QCOMPARE(reread.booleanValue("Quenlo.eqEnabled"), std::optional<bool>(false));
        QCOMPARE(reread.stringValue("Quenlo.lastTrack"), std::optional<QString>("second.mp3"));
        QCOMPARE(reread.numberValue("Quenlo.volume"), std::optional<double>(0.7));
        // By now the file has been rewritten several times and is free of the junk line, so a copy
        // renewed on a later write would no longer equal the damaged text.
        QCOMPARE(bytesOf(file + ".bak"), damaged);
    }

    void unwritableFolderIsIgnored() {
        if (geteuid() == 0) {
            // Root writes anywhere; a path under a regular file can never be created.
            QVERIFY(fixtures::writeBytes(path("a-file"), "x"));
        } else {
            QVERIFY(QDir().mkpath(path("a-file")));
            // The folder may be read and entered but not written to, so the Quenlo folder cannot
            // be created below it.
            QFile::setPermissions(path("a-file"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        const QString file = path("a-file/Quenlo/Quenlo.conf");
        SettingsStore store(file);
        store.setDouble("Quenlo.volume", 0.6);
        store.flush();
        // The failed flush must not discard the value: the store still answers from memory while
        // no file exists.
        QCOMPARE(store.numberValue("Quenlo.volume"), std::optional<double>(0.6));
        QVERIFY(!QFile::exists(file));
    }

    // The child installs no signal handler, so both signals end it without running destructors;
    // SIGKILL could not be handled in any case.
    void writesSurviveTheEndOfTheProcess_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }
    void writesSurviveTheEndOfTheProcess() {
        QFETCH(int, signal);
        const QString file = path(QStringLiteral("child-%1.conf").arg(signal));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {kChildFlag, file});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        // Output may arrive in pieces, so it is collected until the word is complete. The loop
        // also ends when nothing comes for 10 seconds or the child is gone, which the check after
        // it then reports.
        while (!said.contains("written") && child.waitForReadyRead(10000))
            said += child.readAllStandardOutput();
        QVERIFY(said.contains("written"));
        // The store flushes on its own while the child lives on: nothing is left for an exit to save.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(file).contains("Quenlo.volume=0.33"), 10000);
        QCOMPARE(::kill(pid_t(child.processId()), signal), 0);
        QVERIFY(child.waitForFinished(5000));
        // QProcess reports death by a signal as CrashExit, which proves that the child did not
        // leave its event loop and save on a normal way out.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const SettingsStore store(copyOf(file, file + ".copy"));
        QCOMPARE(store.numberValue("Quenlo.volume"), std::optional<double>(0.33));
        QCOMPARE(store.stringValue("Quenlo.lastTrack"), std::optional<QString>("Ünïcode, with comma.mp3"));
        const auto gains = store.arrayValue("Quenlo.eqGains");
        QVERIFY(gains && gains->size() == 5);
        QCOMPARE(bitsOf(float(gains->at(1).toDouble())), bitsOf(2.7f));
    }
};

int main(int argc, char** argv) {
    // The child modes return before the test's own QCoreApplication is built, since each creates
    // one itself and a process may hold only one. The exact argument count keeps argv[2] to
    // argv[4] valid in the functions called.
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) return writeSettingsAndWait(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], kWriteFlag) == 0) return writeOneSetting(argc, argv);
    QCoreApplication app(argc, argv);
    SettingsStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings_store.moc"
