/*
 * Checks that a folder bookmark, a byte record holding a path, device, inode and optional stamps,
 * leads back to its folder or to nothing. Tests make real folders below a temporary directory,
 * take a bookmark, then move, delete or remake the folder before resolving it. Malformed and
 * first-version records come from craft(), which writes the fields by hand, while the stamp tests
 * encode a BookmarkData and pass a reader that answers in place of the file system. The temporary
 * directory is shared by the tests and their rows, so each test works under folder names of its
 * own.
 */
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "library/Bookmark.h"
#include "library/BookmarkData.h"

using namespace quenlo;

using OptionalPath = std::optional<QByteArray>;

// Lets the identity be a column type in the data tables and be read back with QFETCH.
Q_DECLARE_METATYPE(quenlo::FolderIdentity)

namespace {

// Gives the path in the file system's own encoding, the form in which bookmarks store it and the
// byte functions return it.
QByteArray bytes(const QString& path) {
    return QFile::encodeName(path);
}

// A failed QVERIFY2 in a helper records the failure but returns from the helper alone, so the
// calling test still runs on.
void makeFolder(const QString& path) {
    QVERIFY2(QDir().mkpath(path), qPrintable(path));
}

// Creates the target's parent first, since a rename does not make missing folders. The target
// itself must not exist yet.
void moveFolder(const QString& from, const QString& to) {
    QVERIFY2(QDir().mkpath(QFileInfo(to).path()), qPrintable(to));
    QVERIFY2(QDir().rename(from, to), qPrintable(from + " -> " + to));
}

// A bookmark written field by field, to make malformed and foreign variants of it.
QByteArray craft(quint32 magic, quint8 version, const QByteArray& path, quint64 device, quint64 inode) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // The stream version is pinned so that the bytes written here do not change with the Qt in
    // use.
    out.setVersion(QDataStream::Qt_6_0);
    // Integers go out big-endian and the path as a 32-bit length followed by its bytes. Magic
    // 0x514E4C42 with version 1 therefore begins 51 4e 4c 42 01, the same start as the row written
    // in hex below.
    out << magic << version << path << device << inode;
    return data;
}

}  // namespace

class TestBookmark : public QObject {
    Q_OBJECT

private slots:
    // The text and byte forms of resolving must agree on a folder that has not moved.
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
        // The longest move that must still be found: from deep/a/b the search has to climb three
        // levels to the home folder and then go down into Music.
        QTest::newRow("moved within the home folder") << "home:deep/a/b/Jazz"
                                                      << "home:Music/Jazz";
    }
    // Rows run in the same temporary directory and several begin at root/Music/Jazz. That works
    // because each row moves the folder away, so the next makes a new one there, and no two rows
    // share a target.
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

    // With the folder deleted, neither its path nor a search around it may yield a result.
    void failsForAFolderThatIsGone() {
        const QString folder = m_dir.filePath("root/Music/Gone");
        makeFolder(folder);
        const std::optional<QByteArray> bookmark = makeBookmarkFromBytes(bytes(folder));
        QVERIFY(bookmark);
        QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(resolveBookmarkBytes(*bookmark), OptionalPath());
    }

    // The folder still exists with the same identity, but from root/a/b/c it is four levels up and
    // four down to its new place. The search is bounded, so the answer is nothing rather than a
    // walk through the whole disk.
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
        // A relative path is refused, as it would mean another folder whenever the working
        // directory changed.
        QCOMPARE(makeBookmarkFromBytes("relative/path"), OptionalPath());
    }

    void malformedOrForeignDataFails_data() {
        const QString folder = m_dir.filePath("Real");
        makeFolder(folder);
        // An absent bookmark becomes an empty array here, which the next check turns into a
        // failure instead of a dereferenced empty optional.
        const QByteArray good = makeBookmark(folder).value_or(QByteArray());
        QVERIFY(!good.isEmpty());
        const QByteArray wrongPath = bytes(m_dir.filePath("Other"));

        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("/home/user/Music");
        // Three bytes short, the record ends in the middle of a field.
        QTest::newRow("truncated") << good.left(good.size() - 3);
        // A complete record followed by one more byte must fail too, so decoding has to account
        // for the whole input.
        QTest::newRow("trailing bytes") << good + '\0';
        QTest::newRow("foreign magic") << craft(0x626F6F6B, 1, bytes(folder), 0, 0);
        QTest::newRow("unknown version") << craft(0x514E4C42, 3, bytes(folder), 0, 0);
        QTest::newRow("unknown stamp") << craft(0x514E4C42, 2, bytes(folder), 0, 0) + '\x04';
        QTest::newRow("stamp cut short") << craft(0x514E4C42, 2, bytes(folder), 0, 0) + "\x01\x00\x00";
        QTest::newRow("relative path") << craft(0x514E4C42, 1, "Real", 0, 0);
        // The length field claims 0xfffffff0 bytes, 4294967280, and none follow. Decoding must
        // fail without relying on that number.
        QTest::newRow("huge path length") << QByteArray::fromHex("514e4c4201fffffff0");
        // Well formed, but no folder was made at this path, and device 1 with inode 1 is expected
        // to match nothing in the search.
        QTest::newRow("identity of nothing") << craft(0x514E4C42, 1, wrongPath, 1, 1);
    }
    void malformedOrForeignDataFails() {
        QFETCH(QByteArray, data);
        QCOMPARE(resolveBookmarkBytes(data), OptionalPath());
        QCOMPARE(resolveBookmark(data), std::optional<QString>());
    }

    // Version 1 ends after the inode and has no stamps. Filled with the folder's real identity,
    // such a record must resolve in place and, after the rename, be found by device and inode
    // alone.
    void readsBookmarksOfTheFirstVersion() {
        const QString folder = m_dir.filePath("first/Music");
        makeFolder(folder);
        const std::optional<FolderIdentity> identity = readFolderIdentity(bytes(folder));
        QVERIFY(identity);
        const QByteArray bookmark = craft(0x514E4C42, 1, bytes(folder), identity->device, identity->inode);
        QCOMPARE(resolveBookmarkBytes(bookmark), OptionalPath(bytes(folder)));
        moveFolder(folder, m_dir.filePath("first/Music (renamed)"));
        QCOMPARE(resolveBookmarkBytes(bookmark),
                 OptionalPath(bytes(m_dir.filePath("first/Music (renamed)"))));
    }

    // A folder deleted and made again at the same path: ext4 hands the freed inode straight back.
    void aNewFolderInTheSamePlaceIsNotTaken() {
        const QString folder = m_dir.filePath("remade/Music");
        makeFolder(folder);
        const std::optional<QByteArray> bookmark = makeBookmark(folder);
        const std::optional<FolderIdentity> before = readFolderIdentity(bytes(folder));
        QVERIFY(bookmark && before);
        QVERIFY(QDir(folder).removeRecursively());
        makeFolder(folder);
        const std::optional<FolderIdentity> after = readFolderIdentity(bytes(folder));
        QVERIFY(after);
        // Without a generation or birth time, a reused inode makes both folders look identical, so
        // the test could prove nothing. If the inode differs, the check below runs even without
        // stamps.
        if (!after->generation && !after->birthTime && after->inode == before->inode)
            QSKIP("this file system reused the inode and offers no stamp to tell the folders apart");
        QCOMPARE(resolveBookmarkBytes(*bookmark), OptionalPath());
    }

    // The stamps decide between a folder and one that reuses its device and inode; a stamp only one
    // side carries does not.
    void stampsDecide_data() {
        QTest::addColumn<FolderIdentity>("remembered");  // stamps only; device and inode are the folder's
        QTest::addColumn<FolderIdentity>("found");
        QTest::addColumn<bool>("resolves");
        // The two birth times differ only in their second part, 5 against 6, so that part has to
        // be compared as well.
        const BirthTime birth{1'700'000'000, 5};
        const BirthTime otherBirth{1'700'000'000, 6};
        QTest::newRow("same stamps") << stamps(7, birth) << stamps(7, birth) << true;
        QTest::newRow("other generation") << stamps(7, birth) << stamps(8, birth) << false;
        QTest::newRow("other birth time") << stamps(7, birth) << stamps(7, otherBirth) << false;
        QTest::newRow("only birth times, equal") << stamps({}, birth) << stamps({}, birth) << true;
        QTest::newRow("only generations, other") << stamps(7, {}) << stamps(9, {}) << false;
        QTest::newRow("file system offers none") << stamps(7, birth) << stamps({}, {}) << true;
        QTest::newRow("bookmark holds none") << stamps({}, {}) << stamps(7, birth) << true;
        QTest::newRow("no stamp in common") << stamps(7, {}) << stamps({}, birth) << true;
    }
    void stampsDecide() {
        QFETCH(FolderIdentity, remembered);
        QFETCH(FolderIdentity, found);
        QFETCH(bool, resolves);
        // Each row gets a folder named after its tag, which keeps the rows apart in the shared
        // directory.
        const QByteArray folder =
            bytes(m_dir.filePath(QStringLiteral("stamps/%1").arg(QTest::currentDataTag())));
        makeFolder(QFile::decodeName(folder));
        const std::optional<FolderIdentity> real = readFolderIdentity(folder);
        QVERIFY(real);
        // Device and inode are made equal on both sides, which leaves the stamps as the only thing
        // that can decide.
        remembered.device = found.device = real->device;
        remembered.inode = found.inode = real->inode;
        const QByteArray bookmark = encodeBookmark(BookmarkData{folder, remembered});
        int reads = 0;
        // Answers with the found identity whatever path is asked for, and counts the calls. One
        // call means the folder was accepted at its stored path; more mean the search went on
        // after a refusal.
        const auto reader = [&](const QByteArray&) {
            ++reads;
            return std::optional<FolderIdentity>(found);
        };
        QCOMPARE(resolveBookmarkBytes(bookmark, reader), resolves ? OptionalPath(folder) : OptionalPath());
        // Refused at its path, the same inode turns up again in the search and is refused there too.
        QVERIFY2(resolves ? reads == 1 : reads > 1, qPrintable(QString::number(reads)));
    }

    // The rows take fields to their limits: all bits set, and a negative birth time. The last one
    // holds zeros in both stamps, which must come back as present zeros and not as absent stamps.
    void dataSurvivesEncoding_data() {
        QTest::addColumn<FolderIdentity>("identity");
        QTest::newRow("no stamps") << FolderIdentity{1, 2, {}, {}};
        QTest::newRow("generation") << FolderIdentity{~0ull, 2, 0xffffffffu, {}};
        QTest::newRow("birth time") << FolderIdentity{1, ~0ull, {}, BirthTime{-5, 999'999'999}};
        QTest::newRow("both") << FolderIdentity{3, 4, 0u, BirthTime{0, 0}};
    }
    void dataSurvivesEncoding() {
        QFETCH(FolderIdentity, identity);
        // The byte 0xff is not valid UTF-8, so the path survives only if it is encoded as bytes
        // and never passes through text.
        const BookmarkData data{QByteArrayLiteral("/music/\xff odd"), identity};
        QCOMPARE(decodeBookmark(encodeBookmark(data)), std::optional<BookmarkData>(data));
    }

private:
    // Device and inode are left for stampsDecide() to fill in from the real folder.
    static FolderIdentity stamps(std::optional<quint32> generation, std::optional<BirthTime> birthTime) {
        FolderIdentity identity;
        identity.generation = generation;
        identity.birthTime = birthTime;
        return identity;
    }

    // "home:" places a path below the user's home folder (the test's own), anything else in the
    // test's temporary folder.
    QString place(const QString& where) const {
        // Drops the five characters of the prefix: "home:Music/Jazz" becomes Music/Jazz below the
        // home folder.
        if (where.startsWith("home:")) return QDir::home().filePath(where.mid(5));
        return m_dir.filePath(where);
    }

    // Lives as long as the test object, so folders left by one test are still there for the next.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestBookmark)
#include "tst_bookmark.moc"
