/*
 * Checks which audio files a folder listing returns, in what order, and which error it reports
 * when the folder can't be listed. For each test or data row, init() makes a new temporary folder
 * and cleanup() removes it; in between, touch() and link() fill it with empty files and symbolic
 * links. The listing's URLs are compared as byte paths relative to that folder, so names that are
 * not valid UTF-8 are checked exactly. The permission tests lock a subfolder named "locked", the
 * name cleanup() unlocks, and list it as an ordinary user.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "library/FileNameOrder.h"
#include "library/FilePaths.h"
#include "library/FolderListing.h"
#include "support/FilesystemUser.h"

using namespace quenlo;

namespace {

// Creates an empty file, and its folders, at `relative` below `root`; the listing never reads contents.
void touch(const QByteArray& root, const QByteArray& relative) {
    const QByteArray path = root + '/' + relative;
    // Makes the folders up to the last slash; for a name without one, that is the root itself.
    QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
    // Opened by its raw bytes, so a name such as "caf\xe9.mp3" reaches the disk without being
    // converted to text and back.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    ::close(fd);
}

// The target is stored as written and need not exist. A relative one is read from the link's own
// folder, so ".." at sub/up leads back to the root.
void link(const QByteArray& root, const QByteArray& target, const QByteArray& relative) {
    QVERIFY2(::symlink(target.constData(), (root + '/' + relative).constData()) == 0, relative.constData());
}

// The listed files as paths relative to `root`.
QList<QByteArray> relativePaths(const FolderListing& listing, const QByteArray& root) {
    QList<QByteArray> paths;
    // Cuts off the root and the slash after it: with root /tmp/x, /tmp/x/sub/deep.mp3 becomes
    // sub/deep.mp3.
    for (const QUrl& url : listing.files) paths.append(pathBytes(url).mid(root.size() + 1));
    return paths;
}

QUrl folderUrl(const QByteArray& path) {
    return fileUrlFromPathBytes(path);
}

}  // namespace

class TestFolderListing : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row as well as each plain test, so no row sees files from another.
    void init() {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        // Readable by the ordinary user that the permission tests borrow.
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755);
        m_root = QFile::encodeName(m_dir->path());
    }
    void cleanup() {
        // Give root's cleanup its way back into folders a test locked.
        const QByteArray locked = m_root + "/locked";
        ::chmod(locked.constData(), 0755);
        // QDir cannot remove names that are not valid UTF-8; the standard library works on bytes.
        std::filesystem::remove_all(std::filesystem::path(m_root.toStdString()));
        // The tree is already deleted at this point; this drops the object so that init() can make
        // a new folder.
        m_dir.reset();
    }

    void sortByFileName_data() {
        QTest::addColumn<QList<QByteArray>>("given");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::newRow("numbers by value, case ignored")
            << QList<QByteArray>{"/m/Track 10.mp3", "/m/Track 2.mp3", "/m/track 1.MP3"}
            << QList<QByteArray>{"/m/track 1.MP3", "/m/Track 2.mp3", "/m/Track 10.mp3"};
        // The file name is compared first and the full path only settles ties: both 01.mp3 files
        // come before 02.mp3, with /m/A ahead of /m/B.
        QTest::newRow("same names ordered by full path")
            << QList<QByteArray>{"/m/B/01.mp3", "/m/A/02.mp3", "/m/A/01.mp3"}
            << QList<QByteArray>{"/m/A/01.mp3", "/m/B/01.mp3", "/m/A/02.mp3"};
        QTest::newRow("names decide before folders")
            << QList<QByteArray>{"/a/b.mp3", "/z/a.mp3"} << QList<QByteArray>{"/z/a.mp3", "/a/b.mp3"};
        QTest::newRow("names equal but for case: code-point order of paths")
            << QList<QByteArray>{"/m/a.mp3", "/m/A.mp3"} << QList<QByteArray>{"/m/A.mp3", "/m/a.mp3"};
        QTest::newRow("accented letters beside their base letter")
            << QList<QByteArray>{"/m/f.mp3", "/m/\xc3\xa9t\xc3\xa9.mp3", "/m/ete.mp3", "/m/Z.mp3"}
            << QList<QByteArray>{"/m/ete.mp3", "/m/\xc3\xa9t\xc3\xa9.mp3", "/m/f.mp3", "/m/Z.mp3"};
        QTest::newRow("invalid UTF-8 sorted among the rest")
            << QList<QByteArray>{"/m/cah.mp3", "/m/caf\xe9.mp3", "/m/cab.mp3"}
            << QList<QByteArray>{"/m/cab.mp3", "/m/caf\xe9.mp3", "/m/cah.mp3"};
        // Both names decode to x and a replacement character, so only the raw bytes can settle the
        // order: e8 before e9.
        QTest::newRow("names alike once decoded still get a stable order")
            << QList<QByteArray>{"/m/x\xe9.mp3", "/m/x\xe8.mp3"}
            << QList<QByteArray>{"/m/x\xe8.mp3", "/m/x\xe9.mp3"};
    }
    void sortByFileName() {
        QFETCH(QList<QByteArray>, given);
        QFETCH(QList<QByteArray>, expected);
        // Qualified because the test method of the same name hides the library function inside
        // this class.
        quenlo::sortByFileName(given);
        QCOMPARE(given, expected);
    }

    void filtering_data() {
        QTest::addColumn<bool>("deep");
        QTest::addColumn<QList<QByteArray>>("expected");
        // A link to an audio file is listed beside its target, and the extension matches in any
        // case.
        const QList<QByteArray> shallow{
            "link-to-file.mp3", "song.WAVE", "v.aiff", "w.wav", "x.Aif", "y.CAF", "z.m4a"};
        QTest::newRow("shallow") << false << shallow;
        // Live.mp3 is a folder despite its name: it is never listed itself, but a deep listing
        // goes into it.
        QTest::newRow("deep") << true << QList<QByteArray>{"sub/deep.mp3", "Live.mp3/inner.mp3"} + shallow;
    }
    void filtering() {
        QFETCH(bool, deep);
        QFETCH(QList<QByteArray>, expected);
        // Names that must stay out are mixed in: other extensions, "mp3" with no extension at all,
        // hidden files, and a visible name inside a hidden folder.
        for (const char* name :
             {"song.WAVE", "song.flac", "notes.txt", ".intro.mp3", "x.Aif", "y.CAF", "z.m4a", "w.wav",
              "v.aiff", "mp3", "Live.mp3/inner.mp3", "sub/deep.mp3", ".hidden/h.mp3", "sub/.h.mp3"}) {
            touch(m_root, name);
        }
        link(m_root, "song.WAVE", "link-to-file.mp3");
        link(m_root, "nowhere.mp3", "dangling.mp3");
        // Links to folders are neither listed nor entered, even with an audio extension; otherwise
        // sub/deep.mp3 would turn up again under the link's name.
        link(m_root, "sub", "link-to-folder");
        link(m_root, "sub", "link-to-folder.mp3");
        // This link and sub/up point back up the tree, so following them would lead the walk round
        // in circles.
        link(m_root, ".", "loop");
        link(m_root, "..", "sub/up");

        const FolderListing listing = listAudioFiles(folderUrl(m_root), deep);
        QCOMPARE(listing.error, std::optional<QString>());
        // The expected column lists the deep extras first; compare after ordering both the same way.
        QList<QByteArray> expectedPaths;
        for (const QByteArray& name : expected) expectedPaths.append(m_root + '/' + name);
        // Sorting full paths with the library's own order gives the order the listing must have.
        // The root is cut off again afterwards for the comparison.
        quenlo::sortByFileName(expectedPaths);
        QList<QByteArray> expectedRelative;
        for (const QByteArray& path : expectedPaths) expectedRelative.append(path.mid(m_root.size() + 1));
        QCOMPARE(relativePaths(listing, m_root), expectedRelative);
    }

    // The order covers the whole deep listing rather than one folder at a time, so A/02.mp3 comes
    // after B/01.mp3.
    void sameNamesInSubfoldersInterleave() {
        for (const char* name : {"B/01.mp3", "A/02.mp3", "A/01.mp3"}) touch(m_root, name);
        const FolderListing listing = listAudioFiles(folderUrl(m_root), true);
        QCOMPARE(relativePaths(listing, m_root), (QList<QByteArray>{"A/01.mp3", "B/01.mp3", "A/02.mp3"}));
    }

    void nonUtf8NameKeepsItsBytes() {
        touch(m_root, "caf\xe9.mp3");
        touch(m_root, "cab.mp3");
        const FolderListing listing = listAudioFiles(folderUrl(m_root), false);
        QCOMPARE(relativePaths(listing, m_root), (QList<QByteArray>{"cab.mp3", "caf\xe9.mp3"}));

        // Second in the list, after cab.mp3, is the name with the invalid byte.
        const QUrl url = listing.files.at(1);
        QCOMPARE(pathBytes(url), m_root + "/caf\xe9.mp3");
        // Text for display shows U+FFFD in place of the byte e9, which can't be turned back into
        // the file's name. Opening a file therefore has to go through pathBytes().
        QCOMPARE(fileNameText(url), QStringLiteral("caf\ufffd.mp3"));
        QCOMPARE(pathText(url), QFile::decodeName(m_root) + QStringLiteral("/caf\ufffd.mp3"));
        // The url survives a trip through its text form, so a view or a setting can hand it back.
        QCOMPARE(pathBytes(QUrl(url.toString())), m_root + "/caf\xe9.mp3");
        struct stat info {};
        // The bytes taken from the url must still lead to the file on disk.
        QCOMPARE(::stat(pathBytes(url).constData(), &info), 0);
    }

    void unreadableSubfolderIsSkipped() {
        touch(m_root, "open.mp3");
        touch(m_root, "locked/x.mp3");
        // The link itself lies in the open folder, but its target can't be reached through the
        // locked one, so it has to be left out as well.
        link(m_root, "locked/x.mp3", "peek.mp3");
        QCOMPARE(::chmod((m_root + "/locked").constData(), 0), 0);

        // Declared outside the block so that the result outlives the borrowed user, and the checks
        // run after that user is given up.
        FolderListing listing;
        {
            // Root passes over permission bits, so as root the locked folder would be listed and
            // the test would fail.
            AsOrdinaryFilesystemUser ordinary;
            listing = listAudioFiles(folderUrl(m_root), true);
        }
        QCOMPARE(listing.error, std::optional<QString>());
        QCOMPARE(relativePaths(listing, m_root), QList<QByteArray>{"open.mp3"});
    }

    // An unreadable subfolder is passed over, but the same lock on the folder asked for is an
    // error, in shallow and deep listings alike.
    void unreadableFolderFails() {
        touch(m_root, "locked/x.mp3");
        QCOMPARE(::chmod((m_root + "/locked").constData(), 0), 0);
        for (bool deep : {false, true}) {
            AsOrdinaryFilesystemUser ordinary;
            const FolderListing listing = listAudioFiles(folderUrl(m_root + "/locked"), deep);
            QCOMPARE(listing.error, std::optional<QString>("Permission denied"));
            QVERIFY(listing.files.isEmpty());
        }
    }

    // The reason must be the system's own message for the failure, and the same whether the
    // listing is shallow or deep.
    void foldersThatCannotBeListed_data() {
        QTest::addColumn<QByteArray>("relative");
        QTest::addColumn<bool>("deep");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing, shallow") << QByteArray("gone") << false << "No such file or directory";
        QTest::newRow("missing, deep") << QByteArray("gone") << true << "No such file or directory";
        QTest::newRow("a file, shallow") << QByteArray("a.mp3") << false << "Not a directory";
        QTest::newRow("a file, deep") << QByteArray("a.mp3") << true << "Not a directory";
    }
    void foldersThatCannotBeListed() {
        QFETCH(QByteArray, relative);
        QFETCH(bool, deep);
        QFETCH(QString, error);
        touch(m_root, "a.mp3");
        const FolderListing listing = listAudioFiles(folderUrl(m_root + '/' + relative), deep);
        QCOMPARE(listing.error, std::optional<QString>(error));
        QVERIFY(listing.files.isEmpty());
    }

    // Finding no audio gives an empty list without an error, which lets a caller tell it from a
    // folder that could not be read.
    void emptyFolderIsNotAnError() {
        touch(m_root, "cover.jpg");
        const FolderListing listing = listAudioFiles(folderUrl(m_root), true);
        QCOMPARE(listing.error, std::optional<QString>());
        QVERIFY(listing.files.isEmpty());
    }

    void makeTracksKeepsTheOrder() {
        QList<QUrl> files;
        // None of these files exist, so each title falls back to the file name. The number in it
        // shows which input a track came from, and a single swap among the 200 fails at its index.
        for (int i = 0; i < 200; ++i) {
            files.append(fileUrlFromPathBytes(m_root + "/missing " + QByteArray::number(i) + ".mp3"));
        }
        const QList<MusicTrack> tracks = makeTracks(files);
        QCOMPARE(tracks.size(), files.size());
        for (qsizetype i = 0; i < tracks.size(); ++i) {
            QCOMPARE(tracks[i].url(), files[i]);
            QCOMPARE(tracks[i].title(), QStringLiteral("missing %1.mp3").arg(i));
        }
    }

private:
    // Optional so that init() can build it anew and cleanup() can drop it around each row.
    std::optional<QTemporaryDir> m_dir;
    // The folder's path as bytes, without a closing slash; set by init() and valid until
    // cleanup().
    QByteArray m_root;
};

QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folder_listing.moc"
