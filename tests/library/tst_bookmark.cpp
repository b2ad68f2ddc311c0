#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "library/Bookmark.h"

using namespace quenlo;

using OptionalPath = std::optional<QByteArray>;

namespace {

QByteArray bytes(const QString& path) {
    return QFile::encodeName(path);
}

void makeFolder(const QString& path) {
    QVERIFY2(QDir().mkpath(path), qPrintable(path));
}

void moveFolder(const QString& from, const QString& to) {
    QVERIFY2(QDir().mkpath(QFileInfo(to).path()), qPrintable(to));
    QVERIFY2(QDir().rename(from, to), qPrintable(from + " -> " + to));
}

// A bookmark written field by field, to make malformed and foreign variants of it.
QByteArray craft(quint32 magic, quint8 version, const QByteArray& path, quint64 device, quint64 inode) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << magic << version << path << device << inode;
    return data;
}

}  // namespace

class TestBookmark : public QObject {
    Q_OBJECT

private slots:
    void resolvesAtItsPath() {
        const QString folder = m_dir.filePath("Music");
        makeFolder(folder);
        const std::optional<QByteArray> bookmark = makeBookmark(folder);
        QVERIFY(bookmark);
        QCOMPARE(resolveBookmark(*bookmark), std::optional<QString>(folder));
        QCOMPARE(resolveBookmarkBytes(*bookmark), OptionalPath(bytes(folder)));
    }

    void findsTheFolderAfterItMoved_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("renamed in place") << "root/Music/Jazz"
                                          << "root/Music/Jazz (old)";
        QTest::newRow("moved into a sibling folder") << "root/Music/Jazz"
                                                     << "root/Music/Old/Jazz";
        QTest::newRow("moved beside its parent") << "root/Music/Jazz"
                                                 << "root/Jazz";
        QTest::newRow("moved to a cousin folder") << "root/Music/Jazz"
                                                  << "root/Archive/Jazz";
        QTest::newRow("moved within the home folder") << "home:deep/a/b/Jazz"
                                                      << "home:Music/Jazz";
    }
    void findsTheFolderAfterItMoved() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        from = place(from);
        to = place(to);
        makeFolder(from);
        const std::optional<QByteArray> bookmark = makeBookmarkFromBytes(bytes(from));
        QVERIFY(bookmark);
        moveFolder(from, to);
        QCOMPARE(resolveBookmarkBytes(*bookmark), OptionalPath(bytes(to)));
    }

    void failsForAFolderThatIsGone() {
        const QString folder = m_dir.filePath("root/Music/Gone");
        makeFolder(folder);
        const std::optional<QByteArray> bookmark = makeBookmarkFromBytes(bytes(folder));
        QVERIFY(bookmark);
        QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(resolveBookmarkBytes(*bookmark), OptionalPath());
    }

    void failsForAFolderMovedFarAway() {
        const QString folder = m_dir.filePath("root/a/b/c/Far");
        makeFolder(folder);
        const std::optional<QByteArray> bookmark = makeBookmarkFromBytes(bytes(folder));
        QVERIFY(bookmark);
        moveFolder(folder, m_dir.filePath("elsewhere/x/y/Far"));
        QCOMPARE(resolveBookmarkBytes(*bookmark), OptionalPath());
    }

    void noBookmarkForWhatIsNotThere() {
        QCOMPARE(makeBookmark(m_dir.filePath("missing")), OptionalPath());
        QCOMPARE(makeBookmarkFromBytes("relative/path"), OptionalPath());
    }

    void malformedOrForeignDataFails_data() {
        const QString folder = m_dir.filePath("Real");
        makeFolder(folder);
        const QByteArray good = makeBookmark(folder).value_or(QByteArray());
        QVERIFY(!good.isEmpty());
        const QByteArray wrongPath = bytes(m_dir.filePath("Other"));

        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("/home/user/Music");
        QTest::newRow("truncated") << good.left(good.size() - 3);
        QTest::newRow("trailing bytes") << good + '\0';
        QTest::newRow("foreign magic") << craft(0x626F6F6B, 1, bytes(folder), 0, 0);
        QTest::newRow("unknown version") << craft(0x514E4C42, 2, bytes(folder), 0, 0);
        QTest::newRow("relative path") << craft(0x514E4C42, 1, "Real", 0, 0);
        QTest::newRow("huge path length") << QByteArray::fromHex("514e4c4201fffffff0");
        QTest::newRow("identity of nothing") << craft(0x514E4C42, 1, wrongPath, 1, 1);
    }
    void malformedOrForeignDataFails() {
        QFETCH(QByteArray, data);
        QCOMPARE(resolveBookmarkBytes(data), OptionalPath());
        QCOMPARE(resolveBookmark(data), std::optional<QString>());
    }

private:
    // "home:" places a path below the user's home folder (the test's own), anything else in the
    // test's temporary folder.
    QString place(const QString& where) const {
        if (where.startsWith("home:")) return QDir::home().filePath(where.mid(5));
        return m_dir.filePath(where);
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestBookmark)
#include "tst_bookmark.moc"
