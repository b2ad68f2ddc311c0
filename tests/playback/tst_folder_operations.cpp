/*
 * Runs a real MusicPlayer through choosing, reloading and restoring a music folder, with a
 * scripted panel in place of the dialog. Each test and each table row gets a new temporary folder
 * with its own Music folder and settings file, filled with copies of one short tone. A test sets
 * the panel's answer, calls the player, then checks its track list, position, error message and
 * stored settings. Some write the settings file before the player starts, or start a second player
 * on the same file, to see what is restored.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "library/Bookmark.h"
#include "library/FilePaths.h"
#include "library/FolderPanel.h"
#include "playback/MusicPlayer.h"
#include "playback/SettingsKeys.h"
#include "support/FilesystemUser.h"
#include "support/Fixtures.h"
#include "support/PlayerRig.h"

using namespace quenlo;

namespace {

// Answers the folder panel as the test says, and keeps what it was asked.
class ScriptedPanel : public FolderPanel {
public:
    // Gives the same answer until a test sets another, so calling chooseFolder twice confirms the
    // same folder again.
    FolderPanelResult run(const FolderPanelRequest& request) override {
        requests.append(request);
        return answer;
    }
    FolderPanelResult answer;
    QList<FolderPanelRequest> requests;
};

// The folder is not checked here, which lets a test confirm one that does not exist.
FolderPanelResult confirm(const QString& folder, bool subfolders) {
    return FolderPanelResult{FolderPanelResult::kConfirmed, fileUrlFromPathBytes(QFile::encodeName(folder)),
                             subfolders};
}

QStringList relativeNames(const QList<MusicTrack>& tracks, const QString& root) {
    QStringList names;
    // Cuts off the root and the slash after it. With the root "/t/Music", 8 characters long,
    // "/t/Music/A/01.mp3" is cut at 9 and leaves "A/01.mp3". The root must not end in a slash.
    for (const MusicTrack& track : tracks) names.append(pathText(track.url()).mid(root.size() + 1));
    return names;
}

}  // namespace

Q_DECLARE_METATYPE(FolderPanelResult)

class TestFolderOperations : public QObject {
    Q_OBJECT

private slots:
    // The tone is encoded once for the whole run, and the tests copy it under the names they need,
    // whatever the extension.
    void initTestCase() {
        QVERIFY(m_fixtures.isValid());
        fixtures::Tone tone;
        tone.seconds = 0.3;
        m_tone = m_fixtures.filePath("tone.wav");
        QVERIFY(fixtures::makeTone(m_tone, tone));
    }

    void init() {
        m_dir.emplace();
        // Temporary folders are created for their owner alone. The mode set next lets another file
        // system user pass through to the music inside.
        QVERIFY(m_dir->isValid());
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755);
        m_music = m_dir->filePath("Music");
        QVERIFY(QDir().mkpath(m_music));
        // The settings live inside the test's own folder, so the user's real ones are not touched
        // and nothing carries over to the next test.
        m_settingsFile = m_dir->filePath("settings/Quenlo.conf");
        m_panel = std::make_shared<ScriptedPanel>();
    }

    void cleanup() {
        // The player goes first, while the folder and the settings file it uses still exist.
        m_player.reset();
        // Removal works on raw bytes because one test leaves a file name that is not valid UTF-8,
        // which a QString path cannot reliably name.
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(m_dir->path()).toStdString()));
        m_dir.reset();
    }

    void firstStartOpensNothing() {
        MusicPlayer& player = start();
        QVERIFY(player.tracks().isEmpty());
        QVERIFY(player.folderURL().isEmpty());
        QCOMPARE(player.currentIndex(), std::optional<qint64>());
        QCOMPARE(player.errorMessage(), std::optional<QString>());
        // With no folder open, a reload must do nothing instead of reporting an error.
        player.reloadFolder();
        QVERIFY(player.folderURL().isEmpty());
    }

    void chosenFolderIsListedInNaturalOrderAndRemembered() {
        // The digits count as numbers, so 2 comes before 10, and case does not matter: by plain
        // character codes "track 1.MP3" would come last. The hidden file, the FLAC file and the
        // one in the subfolder stay out.
        addTracks({"Track 10.mp3", "Track 2.mp3", "track 1.MP3", ".intro.mp3", "song.flac", "sub/inner.mp3"});
        MusicPlayer& player = start();
        // The spies must exist before the folder is chosen, since they count only signals sent
        // after their creation.
        QSignalSpy tracksChanged(&player, &MusicPlayer::tracksChanged);
        QSignalSpy folderChanged(&player, &MusicPlayer::folderURLChanged);
        m_panel->answer = confirm(m_music, false);
        player.chooseFolder();

        // This reference is good only until the next panel call, which appends to the list and may
        // move its elements.
        const FolderPanelRequest& asked = m_panel->requests.at(0);
        QCOMPARE(asked.title, QStringLiteral("Choose your music folder"));
        QCOMPARE(asked.message,
                 QStringLiteral("Quenlo plays MP3, WAV and other common audio files in this folder."));
        QCOMPARE(asked.prompt, QStringLiteral("Open Folder"));
        QCOMPARE(asked.checkboxTitle, QStringLiteral("Include subfolders"));
        QVERIFY(!asked.canChooseFiles && asked.canChooseDirectories);
        QVERIFY(!asked.allowsMultipleSelection && !asked.canCreateDirectories);
        QVERIFY(asked.startFolder.isEmpty());
        QVERIFY(!asked.checkboxOn);

        QCOMPARE(relativeNames(player.tracks(), m_music),
                 (QStringList{"track 1.MP3", "Track 2.mp3", "Track 10.mp3"}));
        QCOMPARE(tracksChanged.count(), 1);
        QCOMPARE(folderChanged.count(), 1);
        QCOMPARE(pathText(player.folderURL()), m_music);
        // The first track is loaded, which gives a duration, but it does not start to play.
        QCOMPARE(player.currentIndex(), std::optional<qint64>(0));
        QVERIFY(!player.isPlaying());
        QVERIFY(player.duration() > 0);
        QCOMPARE(player.settings().stringValue(settingsKeys::folderPath), std::optional<QString>(m_music));
        QVERIFY(player.settings().dataValue(settingsKeys::folderBookmark));
        // Shows that false was really written, which the value alone might not tell.
        QVERIFY(player.settings().contains(settingsKeys::includeSubfolders));
        QVERIFY(!player.settings().boolValue(settingsKeys::includeSubfolders));

        // The next panel starts in the folder shown.
        player.chooseFolder();
        QCOMPARE(m_panel->requests.at(1).startFolder, player.folderURL());
    }

    void subfoldersFromTheCheckbox() {
        // The order goes by file name before folder, so B/01 stands between the two files of A. A
        // folder called Live.mp3 is entered and not taken for a track, and the hidden folder is
        // passed over.
        addTracks({"A/01.mp3", "B/01.mp3", "A/02.mp3", ".hidden/h.mp3", "Live.mp3/x.wav"});
        MusicPlayer& player = start();
        m_panel->answer = confirm(m_music, true);
        player.chooseFolder();
        QVERIFY(player.includeSubfolders());
        QVERIFY(player.settings().boolValue(settingsKeys::includeSubfolders));
        QCOMPARE(relativeNames(player.tracks(), m_music),
                 (QStringList{"A/01.mp3", "B/01.mp3", "A/02.mp3", "Live.mp3/x.wav"}));
        // The panel was asked before the answer was stored, so its checkbox still had the old
        // state.
        QVERIFY(m_panel->requests.size() == 1 && !m_panel->requests.at(0).checkboxOn);
    }

    // The first field is the panel's result code. Neither a location without confirmation nor a
    // confirmation without a location may open a folder or change the checkbox setting.
    void cancelledPanelChangesNothing_data() {
        QTest::addColumn<FolderPanelResult>("answer");
        QTest::newRow("cancelled with the checkbox changed") << FolderPanelResult{0, QUrl(), true};
        QTest::newRow("cancelled with a location") << FolderPanelResult{0, fileUrlFromPathBytes("/"), true};
        QTest::newRow("confirmed without a location")
            << FolderPanelResult{FolderPanelResult::kConfirmed, QUrl(), true};
    }
    void cancelledPanelChangesNothing() {
        QFETCH(FolderPanelResult, answer);
        MusicPlayer& player = start();
        QSignalSpy includeChanged(&player, &MusicPlayer::includeSubfoldersChanged);
        m_panel->answer = answer;
        player.chooseFolder();
        QCOMPARE(m_panel->requests.size(), 1);
        QVERIFY(!player.includeSubfolders());
        QCOMPARE(includeChanged.count(), 0);
        // This also shows that starting a player writes none of these keys. The key is passed as
        // the message, so a failure names it.
        for (const char* key : settingsKeys::all) QVERIFY2(!player.settings().contains(key), key);
        QVERIFY(player.folderURL().isEmpty());
    }

    // The @ stands for the music folder, whose path is not yet known: table rows are built before
    // init makes the folder.
    void trackChoiceFromTheSettings_data() {
        QTest::addColumn<std::optional<QString>>("lastTrack");
        QTest::addColumn<std::optional<QString>>("lastTrackPath");
        QTest::addColumn<QString>("expected");
        using Text = std::optional<QString>;
        QTest::newRow("neither: the first") << Text() << Text() << "A/01.mp3";
        QTest::newRow("by path") << Text("01.mp3") << Text("@/A/02.mp3") << "A/02.mp3";
        QTest::newRow("path gone: the first, not the name")
            << Text("02.mp3") << Text("@/gone.mp3") << "A/01.mp3";
        QTest::newRow("by name") << Text("02.mp3") << Text() << "A/02.mp3";
        QTest::newRow("by name: first of several") << Text("01.mp3") << Text() << "A/01.mp3";
        QTest::newRow("name matches nothing") << Text("zz.mp3") << Text() << "A/01.mp3";
    }
    void trackChoiceFromTheSettings() {
        QFETCH(std::optional<QString>, lastTrack);
        QFETCH(std::optional<QString>, lastTrackPath);
        QFETCH(QString, expected);
        addTracks({"A/01.mp3", "B/01.mp3", "A/02.mp3"});
        {
            // The store is closed at the end of this block, so its values are in the file before
            // the player opens it.
            SettingsStore seed(m_settingsFile);
            if (lastTrack) seed.setString(settingsKeys::lastTrack, *lastTrack);
            if (lastTrackPath)
                seed.setString(settingsKeys::lastTrackPath, lastTrackPath->replace("@", m_music));
        }
        // No folder is remembered yet, so the stored track can matter only once a folder has been
        // chosen.
        MusicPlayer& player = start();
        m_panel->answer = confirm(m_music, true);
        player.chooseFolder();
        QVERIFY(player.currentTrack());
        QCOMPARE(pathText(player.currentTrack()->url()), m_music + '/' + expected);
        QVERIFY(!player.isPlaying());
    }

    void emptyFolderLoadsNothing() {
        addTracks({"one.wav"});
        const QString empty = m_dir->filePath("Empty");
        QVERIFY(QDir().mkpath(empty));
        MusicPlayer& player = start();
        m_panel->answer = confirm(m_music, false);
        player.chooseFolder();
        QVERIFY(player.duration() > 0);

        // An empty folder is a valid choice: it replaces the old one, is remembered and sets no
        // message, but the loaded track must go, which brings the duration back to 0.
        m_panel->answer = confirm(empty, false);
        player.chooseFolder();
        QVERIFY(player.tracks().isEmpty());
        QCOMPARE(pathText(player.folderURL()), empty);
        QCOMPARE(player.currentIndex(), std::optional<qint64>());
        QCOMPARE(player.duration(), 0.0);
        QCOMPARE(player.errorMessage(), std::optional<QString>());
        QCOMPARE(player.settings().stringValue(settingsKeys::folderPath), std::optional<QString>(empty));
    }

    void vanishedFolderOnlySetsTheMessage() {
        addTracks({"a.wav", "b.wav"});
        MusicPlayer& player = start();
        m_panel->answer = confirm(m_music, false);
        player.chooseFolder();
        player.loadTrack(1, true);
        QVERIFY(player.isPlaying());
        // A copy, taken to compare with the list after the failed attempt.
        const QList<MusicTrack> before = player.tracks();
        const QByteArray bookmark = player.settings().dataValue(settingsKeys::folderBookmark).value_or("");

        // Created after the first folder was opened, so only the failing attempt is counted.
        QSignalSpy tracksChanged(&player, &MusicPlayer::tracksChanged);
        m_panel->answer = confirm(m_dir->filePath("Gone"), true);
        player.chooseFolder();
        // The second half is the system's own text for the error, here a path that does not exist.
        QCOMPARE(player.errorMessage(),
                 std::optional<QString>("Could not read that folder: No such file or directory"));
        QCOMPARE(tracksChanged.count(), 0);
        QCOMPARE(player.tracks(), before);
        QCOMPARE(pathText(player.folderURL()), m_music);
        QCOMPARE(player.currentIndex(), std::optional<qint64>(1));
        // A failed choice leaves the old folder, its list and the playing track as they were.
        QVERIFY(player.isPlaying());
        QCOMPARE(player.settings().stringValue(settingsKeys::folderPath), std::optional<QString>(m_music));
        QCOMPARE(player.settings().dataValue(settingsKeys::folderBookmark),
                 std::optional<QByteArray>(bookmark));
        // The checkbox was stored before the scan failed.
        QVERIFY(player.settings().boolValue(settingsKeys::includeSubfolders));
    }

    void reloadWhilePlayingRestartsTheSameFile() {
        addTracks({"1.wav", "2.wav", "3.wav"});
        MusicPlayer& player = start();
        m_panel->answer = confirm(m_music, false);
        player.chooseFolder();
        player.loadTrack(2, true);
        // Added after the folder was listed, and sorted first, so the playing file moves from
        // index 2 to 3. Keeping the old index would switch to 2.wav.
        addTracks({"0.wav"});

        QSignalSpy tracksChanged(&player, &MusicPlayer::tracksChanged);
        player.reloadFolder();
        QCOMPARE(tracksChanged.count(), 1);
        QCOMPARE(relativeNames(player.tracks(), m_music), (QStringList{"0.wav", "1.wav", "2.wav", "3.wav"}));
        QCOMPARE(player.currentIndex(), std::optional<qint64>(3));
        QVERIFY(player.isPlaying());
        // The file is loaded again, so playback begins at the start and does not resume.
        QCOMPARE(player.currentTime(), 0.0);
    }

    void reloadWhilePausedAfterTheFileWasDeleted() {
        addTracks({"1.wav", "2.wav", "3.wav"});
        MusicPlayer& player = start();
        m_panel->answer = confirm(m_music, false);
        player.chooseFolder();
        player.loadTrack(1, false);
        // With its file gone, the current track cannot be found again and the choice falls to the
        // first one. Keeping index 1 would have selected 3.wav.
        QVERIFY(QFile::remove(m_music + "/2.wav"));

        player.reloadFolder();
        QCOMPARE(relativeNames(player.tracks(), m_music), (QStringList{"1.wav", "3.wav"}));
        QCOMPARE(player.currentIndex(), std::optional<qint64>(0));
        QVERIFY(!player.isPlaying());
    }

    void reloadOfAVanishedFolderKeepsPlaying() {
        addTracks({"1.wav", "2.wav"});
        MusicPlayer& player = start();
        m_panel->answer = confirm(m_music, false);
        player.chooseFolder();
        player.loadTrack(1, true);
        const QList<MusicTrack> before = player.tracks();
        // The folder can no longer be listed, but its files can still be opened by path.
        const QByteArray folder = QFile::encodeName(m_music);
        // Mode 0311 takes away the right to read the folder, which listing needs, but leaves the
        // right to pass through it, which opening a file by path needs.
        QCOMPARE(::chmod(folder.constData(), 0311), 0);
        {
            // Root is not held back by mode bits, so the reload runs as an ordinary user. The
            // block ends before the mode is set back.
            AsOrdinaryFilesystemUser ordinary;
            player.reloadFolder();
        }
        ::chmod(folder.constData(), 0755);
        // The folder's mode is already restored here, so a failing check does not leave behind a
        // folder that cannot be listed.
        QCOMPARE(player.errorMessage(),
                 std::optional<QString>("Could not read that folder: Permission denied"));
        QCOMPARE(player.tracks(), before);
        QCOMPARE(pathText(player.folderURL()), m_music);
        QCOMPARE(player.currentIndex(), std::optional<qint64>(1));
        QVERIFY(player.isPlaying());
    }

    void restoreAtStartUp_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expectedFolder");  // empty: nothing opened
        // The remembered track is found by its path, which a rename or a move changes.
        QTest::addColumn<qint64>("expectedIndex");
        QTest::newRow("unchanged") << QString("none") << QString("Music") << qint64(1);
        QTest::newRow("renamed") << QString("rename") << QString("Music (2024)") << qint64(0);
        QTest::newRow("moved") << QString("move") << QString("Archive/Music") << qint64(0);
        // A deleted folder is passed over in silence: nothing is opened and no message is set.
        QTest::newRow("deleted") << QString("delete") << QString() << qint64(0);
        QTest::newRow("only the path, no bookmark")
            << QString("forget bookmark") << QString("Music") << qint64(1);
        // If the bookmark cannot be resolved, the stored path takes its place.
        QTest::newRow("damaged bookmark: the path")
            << QString("damage bookmark") << QString("Music") << qint64(1);
    }
    void restoreAtStartUp() {
        QFETCH(QString, change);
        QFETCH(QString, expectedFolder);
        QFETCH(qint64, expectedIndex);
        addTracks({"a.wav", "b.wav"});
        {
            // This player stores the folder and, as current track, b.wav at index 1. It is
            // destroyed inside the block, so its settings are saved before the folder is changed
            // behind its back, and the reference dies with it.
            MusicPlayer& first = start();
            m_panel->answer = confirm(m_music, false);
            first.chooseFolder();
            first.loadTrack(1, false);
            m_player.reset();
        }
        applyChange(change);

        MusicPlayer& player = start();
        QCOMPARE(player.errorMessage(), std::optional<QString>());
        if (expectedFolder.isEmpty()) {
            QVERIFY(player.folderURL().isEmpty());
            QVERIFY(player.tracks().isEmpty());
            return;
        }
        const QString folder = m_dir->filePath(expectedFolder);
        QCOMPARE(pathText(player.folderURL()), folder);
        QCOMPARE(relativeNames(player.tracks(), folder), (QStringList{"a.wav", "b.wav"}));
        // Index 1 means b.wav was found again by its stored path. After a rename or move that path
        // still names the old folder, so the first track is chosen.
        QCOMPARE(player.currentIndex(), std::optional<qint64>(expectedIndex));
        QVERIFY(!player.isPlaying());
        // The stored path must follow the folder too, or a later start without a usable bookmark
        // would look in the old place.
        QCOMPARE(player.settings().stringValue(settingsKeys::folderPath), std::optional<QString>(folder));
        // The bookmark was written again, for the folder's present place.
        player.settings().flush();
        // A second store reads the file itself, which proves that the bookmark reached the disk;
        // this is why the player's store is flushed first.
        SettingsStore fresh(m_settingsFile);
        const std::optional<QByteArray> bookmark = fresh.dataValue(settingsKeys::folderBookmark);
        QVERIFY(bookmark);
        QCOMPARE(resolveBookmarkBytes(*bookmark), std::optional<QByteArray>(QFile::encodeName(folder)));
    }

    void rememberedPathNamingAFileShowsTheMessage() {
        addTracks({"a.wav"});
        {
            SettingsStore seed(m_settingsFile);
            // Only a path is stored and no bookmark, so the path is what the player tries at the
            // start.
            seed.setString(settingsKeys::folderPath, m_music + "/a.wav");
        }
        MusicPlayer& player = start();
        QCOMPARE(player.errorMessage(),
                 std::optional<QString>("Could not read that folder: Not a directory"));
        QVERIFY(player.folderURL().isEmpty());
    }

    void symbolicLinkLoopIsNotEntered() {
        addTracks({"a.wav", "sub/b.wav"});
        // The target is read from the link's own folder, so sub/up leads back to Music, and self
        // below leads to Music as well. Following either would list the same files again and
        // again.
        QCOMPARE(::symlink("..", QFile::encodeName(m_music + "/sub/up").constData()), 0);
        QCOMPARE(::symlink(".", QFile::encodeName(m_music + "/self").constData()), 0);
        MusicPlayer& player = start();
        m_panel->answer = confirm(m_music, true);
        player.chooseFolder();
        QCOMPARE(relativeNames(player.tracks(), m_music), (QStringList{"a.wav", "sub/b.wav"}));
    }

    void unreadableSubfolderIsSkipped() {
        addTracks({"a.wav", "locked/b.wav"});
        const QByteArray locked = QFile::encodeName(m_music + "/locked");
        // Without rights to it, the subfolder cannot be listed. Unlike an unreadable top folder,
        // this must not set a message or cost the other tracks.
        QCOMPARE(::chmod(locked.constData(), 0), 0);
        MusicPlayer& player = start();
        m_panel->answer = confirm(m_music, true);
        {
            AsOrdinaryFilesystemUser ordinary;
            player.chooseFolder();
        }
        ::chmod(locked.constData(), 0755);
        QCOMPARE(player.errorMessage(), std::optional<QString>());
        QCOMPARE(relativeNames(player.tracks(), m_music), QStringList{"a.wav"});
    }

    void nonUtf8FileNameIsListedShownAndPlayed() {
        // 0xe9 is é in Latin-1, but followed by a dot it is not valid UTF-8. Such a name must be
        // carried as bytes all the way from the listing to the opening of the file.
        const QByteArray name = "caf\xe9.wav";
        const QByteArray path = QFile::encodeName(m_music) + '/' + name;
        QVERIFY(QFile::copy(m_tone, m_music + "/plain.wav"));
        // Renamed through the system call because a QString path could not carry the byte; hence
        // the copy under a plain name first.
        QCOMPARE(::rename(QFile::encodeName(m_music + "/plain.wav").constData(), path.constData()), 0);
        MusicPlayer& player = start();
        m_panel->answer = confirm(m_music, false);
        player.chooseFolder();

        QCOMPARE(player.tracks().size(), 1);
        const MusicTrack& track = player.tracks().at(0);
        // Compared as bytes, since a conversion to text could hide a changed character.
        QCOMPARE(pathBytes(track.url()), path);
        QCOMPARE(track.fileType(), QStringLiteral("WAV"));
        QCOMPARE(player.currentIndex(), std::optional<qint64>(0));
        // The tone lasts 0.3 seconds, so a length above 0.25 shows that the file was really
        // opened.
        QVERIFY(player.duration() > 0.25);
        player.play();
        QVERIFY(player.isPlaying());
        QCOMPARE(player.errorMessage(), std::optional<QString>());
    }

private:
    MusicPlayer& start() {
        // The new player is made before the old one is destroyed. A test that needs the first one
        // closed, with its settings saved, must reset m_player itself. References returned earlier
        // end with the old player.
        m_player = testing::makePlayer({.settingsPath = m_settingsFile, .folderPanel = m_panel}).player;
        return *m_player;
    }

    void addTracks(const QStringList& relativePaths) {
        for (const QString& relative : relativePaths) {
            const QString path = m_music + '/' + relative;
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            // QFile::copy does not overwrite, so a name used twice in one test fails here. A
            // failed check marks the test as failed but returns only from this helper.
            QVERIFY2(QFile::copy(m_tone, path), qPrintable(path));
        }
    }

    // A word not listed here, such as "none", leaves everything as it was.
    void applyChange(const QString& change) {
        if (change == "rename") QVERIFY(QDir().rename(m_music, m_dir->filePath("Music (2024)")));
        if (change == "move") {
            QVERIFY(QDir().mkpath(m_dir->filePath("Archive")));
            // The target's parent must exist already, as a rename does not create it.
            QVERIFY(QDir().rename(m_music, m_dir->filePath("Archive/Music")));
        }
        if (change == "delete") QVERIFY(QDir(m_music).removeRecursively());
        if (change == "forget bookmark") {
            // As a store written before the folder had a bookmark.
            QSettings raw(m_settingsFile, QSettings::NativeFormat);
            raw.remove(settingsKeys::folderBookmark);
        }
        if (change == "damage bookmark")
            SettingsStore(m_settingsFile).setData(settingsKeys::folderBookmark, "not a bookmark");
    }

    // Lives for the whole run and holds the master tone, apart from m_dir, which is removed after
    // each test.
    QTemporaryDir m_fixtures;
    QString m_tone;
    // Optional, so that init can build a new folder in place for each test and cleanup can drop
    // it.
    std::optional<QTemporaryDir> m_dir;
    QString m_music;
    QString m_settingsFile;
    // Shared with the player, so a test can change the answer after the player has started.
    std::shared_ptr<ScriptedPanel> m_panel;
    // Declared last and so destroyed first, before the panel and the folders it works with.
    std::unique_ptr<MusicPlayer> m_player;
};

QTEST_GUILESS_MAIN(TestFolderOperations)
#include "tst_folder_operations.moc"
