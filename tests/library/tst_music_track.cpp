/*
 * Checks how a track gets its title, artist, album, file type and identity, and how the remembered
 * track is picked out of a list. Some tests write a small audio file or plain bytes into a shared
 * temporary folder, build a MusicTrack from its URL and compare the texts read. Others hand the
 * texts straight to the constructor and need no file. A slot ending in _data fills the table for
 * the slot of the same name, which runs once per row and fetches its columns by name.
 */
#include <unistd.h>

#include <cstdio>

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include "library/FilePaths.h"
#include "library/MusicTrack.h"
#include "library/TagLookup.h"
#include "library/TrackChoice.h"
#include "support/Fixtures.h"

using namespace quenlo;

using Items = QList<std::optional<QString>>;
using Tags = QMap<QString, QString>;
using OptionalText = std::optional<QString>;

// QTest stores table cells as QVariant, so the column type must be known to the meta-type system.
// The macro has to stand outside a namespace.
Q_DECLARE_METATYPE(OptionalText)

namespace {

// The path is turned into file system bytes first, because the URL helper takes bytes and not
// text.
QUrl fileUrl(const QString& path) {
    return fileUrlFromPathBytes(QFile::encodeName(path));
}

// An MP3 whose ID3v2.4 tag is written byte by byte, so that texts ffmpeg would tidy up reach the file.
QByteArray id3Frame(const char* id, const QByteArray& utf8Text) {
    const QByteArray body = '\x03' + utf8Text;  // encoding 3: UTF-8
    const qsizetype n = body.size();
    QByteArray frame(id);
    // ID3v2.4 sizes hold seven bits per byte, highest group first. A body of 200 bytes gives 0, 0,
    // 1, 72, since 1 * 128 + 72 = 200.
    for (int shift : {21, 14, 7, 0}) frame.append(char((n >> shift) & 0x7f));
    // Two zero flag bytes stand between the size and the body, which makes the frame header ten
    // bytes long.
    return frame + QByteArray(2, '\0') + body;
}

QByteArray id3Tag(const QByteArray& frames) {
    // The length 6 is given because the literal holds zero bytes: read as a plain C string it
    // would end after the version byte.
    QByteArray tag("ID3\x04\x00\x00", 6);
    // The size counts the frames only, not the ten bytes of this header.
    for (int shift : {21, 14, 7, 0}) tag.append(char((frames.size() >> shift) & 0x7f));
    return tag + frames;
}

}  // namespace

class TestMusicTrack : public QObject {
    Q_OBJECT

private slots:
    // Items are tried in order: one without text or with only white space is passed over, and the
    // first that remains is returned trimmed. With "", "\t\r\n", " B " and "C" the result is "B".
    void firstNonBlankText_data() {
        QTest::addColumn<Items>("items");
        QTest::addColumn<OptionalText>("expected");
        QTest::newRow("no items") << Items{} << OptionalText();
        QTest::newRow("blank first, real second") << Items{"   ", "Real Title"} << OptionalText("Real Title");
        QTest::newRow("spaces and a line break trimmed") << Items{"  Song\n"} << OptionalText("Song");
        QTest::newRow("only spaces") << Items{"   "} << OptionalText();
        QTest::newRow("item without text skipped") << Items{std::nullopt, "A"} << OptionalText("A");
        QTest::newRow("unicode spaces trimmed") << Items{"\u2003\u00a0X Y\u2029"} << OptionalText("X Y");
        QTest::newRow("first non-blank wins") << Items{"", "\t\r\n", " B ", "C"} << OptionalText("B");
        // Unicode does not class U+200B as white space, so it is neither trimmed nor taken for
        // blank.
        QTest::newRow("zero-width space is not white space") << Items{"\u200b"} << OptionalText("\u200b");
    }
    void firstNonBlankText() {
        QFETCH(Items, items);
        QFETCH(OptionalText, expected);
        // The namespace is spelled out because this slot has the same name and would hide the free
        // function.
        QCOMPARE(quenlo::firstNonBlankText(items), expected);
    }

    void tagsOfEveryAcceptedFormat_data() {
        QTest::addColumn<QString>("fileName");
        for (const char* name : {"t.mp3", "t.wav", "t.wave", "t.m4a", "t.aif", "t.aiff", "t.caf"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void tagsOfEveryAcceptedFormat() {
        QFETCH(QString, fileName);
        const QString path = m_dir.filePath(fileName);
        fixtures::Tone tone;
        tone.seconds = 0.2;
        // Letters outside ASCII show that the text encoding survives in each container, not just
        // the tag itself.
        tone.tags = Tags{{"title", "Título"}, {"artist", "Ärtist"}, {"album", "Album"}};
        QVERIFY(fixtures::makeTone(path, tone));

        const MusicTrack track(fileUrl(path));
        QCOMPARE(track.title(), QStringLiteral("Título"));
        QCOMPARE(track.artist(), OptionalText("Ärtist"));
        QCOMPARE(track.album(), OptionalText("Album"));
    }

    void untaggedFileKeepsItsName() {
        const QString path = m_dir.filePath("Intro.mp3");
        fixtures::Tone tone;
        tone.seconds = 0.2;
        // Dropping the metadata is not enough: without bitexact ffmpeg would still write a tag
        // naming its encoder.
        tone.codecArgs = {"-map_metadata", "-1", "-fflags", "+bitexact"};
        QVERIFY(fixtures::makeTone(path, tone));

        const MusicTrack track(fileUrl(path));
        QCOMPARE(track.title(), QStringLiteral("Intro.mp3"));
        QCOMPARE(track.artist(), OptionalText());
        QCOMPARE(track.album(), OptionalText());
        // A null QString compares equal to an empty one, so this checks for empty text and not for
        // null.
        QCOMPARE(track.details(), QString());
        QCOMPARE(track.displayTitle(), QStringLiteral("Intro.mp3"));
        QCOMPARE(track.fileType(), QStringLiteral("MP3"));
    }

    void blankTagsAreTrimmedOrAbsent() {
        const QString plain = m_dir.filePath("plain.mp3");
        fixtures::Tone tone;
        tone.seconds = 0.2;
        // No ID3v2 tag may be written here, or the file would carry a second one behind the
        // handmade tag put in front below.
        tone.codecArgs = {"-map_metadata", "-1", "-id3v2_version", "0"};
        QVERIFY(fixtures::makeTone(plain, tone));
        QFile audio(plain);
        QVERIFY(audio.open(QIODevice::ReadOnly));
        // The bodies are 8, 4 and 7 bytes with their encoding byte, so the frames take 18 + 14 +
        // 17 = 49 bytes and the whole tag 59. The title needs trimming, the artist is blank, and
        // the album is wrapped in Unicode spaces.
        const QByteArray tag = id3Tag(id3Frame("TIT2", "  Song\n") + id3Frame("TPE1", "   ") +
                                      id3Frame("TALB", "\u2003B\u00a0"));
        const QString path = m_dir.filePath("blank.mp3");
        QVERIFY(fixtures::writeBytes(path, tag + audio.readAll()));

        const MusicTrack track(fileUrl(path));
        QCOMPARE(track.title(), QStringLiteral("Song"));
        QCOMPARE(track.artist(), OptionalText());
        QCOMPARE(track.album(), OptionalText("B"));
    }

    // A title of spaces counts as no title, yet the artist of the same file is still used.
    void blankTitleFallsBackToFileName() {
        const QString path = m_dir.filePath("Blank Title.wav");
        fixtures::Tone tone;
        tone.seconds = 0.2;
        tone.tags = Tags{{"title", "   "}, {"artist", "A"}};
        QVERIFY(fixtures::makeTone(path, tone));
        const MusicTrack track(fileUrl(path));
        QCOMPARE(track.title(), QStringLiteral("Blank Title.wav"));
        QCOMPARE(track.artist(), OptionalText("A"));
    }

    void unreadableFilesGiveTheFileName_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("this is not audio at all\n");
        // Eight of the ten header bytes, so the file ends in the middle of the size field.
        QTest::newRow("truncated id3 header") << QByteArray("ID3\x04\x00\x00\x7f\x7f", 8);
    }
    void unreadableFilesGiveTheFileName() {
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath("Broken.caf");
        QVERIFY(fixtures::writeBytes(path, bytes));
        const MusicTrack track(fileUrl(path));
        QCOMPARE(track.title(), QStringLiteral("Broken.caf"));
        QCOMPARE(track.artist(), OptionalText());
        QCOMPARE(track.album(), OptionalText());
    }

    // The player keeps no log: damaged files are read without a word on the terminal.
    void damagedFilesAreReadSilently() {
        // The tag in front is well formed, but the 0xff bytes behind it give no valid MPEG frame:
        // they have the sync bits, while a bitrate index of all ones is not allowed.
        const QByteArray bytes = id3Tag(id3Frame("TIT2", "Song")) + QByteArray(4096, '\xff');
        QTemporaryFile captured;
        QVERIFY(captured.open());
        // Text buffered earlier must leave before the switch, or it would land in the captured
        // file and count against this test.
        fflush(stderr);
        // The copy keeps the real terminal reachable for the way back. Switching the descriptor
        // itself also catches what C libraries print, which a Qt message handler would miss.
        const int savedStderr = ::dup(STDERR_FILENO);
        ::dup2(captured.handle(), STDERR_FILENO);
        for (const char* name :
             {"damaged.mp3", "damaged.wav", "damaged.m4a", "damaged.aiff", "damaged.caf"}) {
            const QString path = m_dir.filePath(name);
            QVERIFY(fixtures::writeBytes(path, bytes));
            // Construction is what reads the file, so the track can be dropped at once.
            MusicTrack{fileUrl(path)};
        }
        // Flushed while the descriptor still points at the file, so that buffered messages are
        // caught too.
        fflush(stderr);
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
        // The writes went through the descriptor and not through the QTemporaryFile object, so the
        // size is asked of the file by its name.
        QCOMPARE(QFile(captured.fileName()).size(), 0);
    }

    void missingFileGivesTheFileName() {
        const MusicTrack track(fileUrl(m_dir.filePath("gone.m4a")));
        QCOMPARE(track.title(), QStringLiteral("gone.m4a"));
        QCOMPARE(track.artist(), OptionalText());
    }

    void joinedTexts_data() {
        QTest::addColumn<OptionalText>("artist");
        QTest::addColumn<OptionalText>("album");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("displayTitle");
        // The separator stands only between texts that exist: with both absent, the details are
        // empty and the display title is the bare title.
        QTest::newRow("both") << OptionalText("A") << OptionalText("B") << "A \u2022 B"
                              << "Song \u2022 A \u2022 B";
        QTest::newRow("artist only") << OptionalText("A") << OptionalText() << "A"
                                     << "Song \u2022 A";
        QTest::newRow("album only") << OptionalText() << OptionalText("B") << "B"
                                    << "Song \u2022 B";
        QTest::newRow("neither") << OptionalText() << OptionalText() << ""
                                 << "Song";
    }
    void joinedTexts() {
        QFETCH(OptionalText, artist);
        QFETCH(OptionalText, album);
        QFETCH(QString, details);
        QFETCH(QString, displayTitle);
        // The texts are handed in, so no file has to exist at this path.
        const MusicTrack track(fileUrl("/m/song.mp3"), "Song", artist, album);
        QCOMPARE(track.details(), details);
        QCOMPARE(track.displayTitle(), displayTitle);
    }

    // The type is what follows the last dot of the file name, in upper case. "/m/a.b.aiff" gives
    // "AIFF", while the dot in "/m.mp3/README" belongs to a folder and gives nothing.
    void fileType_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mp3") << "/m/a.mp3"
                             << "MP3";
        QTest::newRow("mixed case") << "/m/song.Mp3"
                                    << "MP3";
        QTest::newRow("wave") << "/m/track.WAVE"
                              << "WAVE";
        QTest::newRow("last dot") << "/m/a.b.aiff"
                                  << "AIFF";
        QTest::newRow("no extension") << "/m/README"
                                      << "";
        QTest::newRow("dot in folder only") << "/m.mp3/README"
                                            << "";
    }
    void fileType() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(MusicTrack(fileUrl(path), "t", std::nullopt, std::nullopt).fileType(), expected);
    }

    // The id stays equal when only the title differs, while == compares the texts as well. Code
    // that looks for the same file must use the id and not ==.
    void identityEqualityAndHash() {
        const QUrl url = fileUrl("/m/song.mp3");
        const MusicTrack a(url, "Song", "A", std::nullopt);
        const MusicTrack retitled(url, "Other", "A", std::nullopt);
        QCOMPARE(a.id(), retitled.id());
        QVERIFY(a != retitled);

        const MusicTrack copy = a;
        QVERIFY(copy == a);
        QCOMPARE(qHash(copy), qHash(a));
        // Equal tracks must agree under another seed too, since QHash brings its own.
        QCOMPARE(qHash(copy, 42), qHash(a, 42));

        // An artist that is present but empty is not the same as no artist, and the hash is
        // expected to tell them apart.
        const MusicTrack emptyArtist(url, "Song", QString(), std::nullopt);
        const MusicTrack noArtist(url, "Song", std::nullopt, std::nullopt);
        QVERIFY(emptyArtist != noArtist);
        QVERIFY(qHash(emptyArtist) != qHash(noArtist));

        // Artist and album are not interchangeable.
        const MusicTrack asAlbum(url, "Song", std::nullopt, "A");
        QVERIFY(asAlbum != a);
        QVERIFY(qHash(asAlbum) != qHash(a));

        // The url is compared as location text.
        const MusicTrack otherSpelling(fileUrl("/m/./song.mp3"), "Song", "A", std::nullopt);
        QVERIFY(otherSpelling != a);
    }

    // A remembered path decides alone: if it is not in the list the result is 0, even when the
    // name would match. The name is used only when there is no path, and its first exact match
    // wins.
    void chooseTrackIndex_data() {
        QTest::addColumn<OptionalText>("lastTrack");
        QTest::addColumn<OptionalText>("lastTrackPath");
        QTest::addColumn<qsizetype>("expected");
        QTest::newRow("neither") << OptionalText() << OptionalText() << qsizetype(0);
        QTest::newRow("path matches") << OptionalText() << OptionalText("/m/B/01.mp3") << qsizetype(1);
        QTest::newRow("path wins over name")
            << OptionalText("02.mp3") << OptionalText("/m/B/01.mp3") << qsizetype(1);
        QTest::newRow("path gone: first, name not consulted")
            << OptionalText("02.mp3") << OptionalText("/m/gone.mp3") << qsizetype(0);
        QTest::newRow("name: first of equals") << OptionalText("01.mp3") << OptionalText() << qsizetype(0);
        QTest::newRow("name matches later track") << OptionalText("02.mp3") << OptionalText() << qsizetype(2);
        QTest::newRow("name matches nothing") << OptionalText("zz.mp3") << OptionalText() << qsizetype(0);
        QTest::newRow("name is exact, case counts")
            << OptionalText("02.MP3") << OptionalText() << qsizetype(0);
    }
    void chooseTrackIndex() {
        QFETCH(OptionalText, lastTrack);
        QFETCH(OptionalText, lastTrackPath);
        QFETCH(qsizetype, expected);
        // Indexes 0 and 1 share the name 01.mp3, so the name finds 0 and the track in folder B can
        // be reached only by its path.
        const QList<MusicTrack> tracks{
            MusicTrack(fileUrl("/m/A/01.mp3"), "x", std::nullopt, std::nullopt),
            MusicTrack(fileUrl("/m/B/01.mp3"), "x", std::nullopt, std::nullopt),
            MusicTrack(fileUrl("/m/A/02.mp3"), "x", std::nullopt, std::nullopt),
        };
        QCOMPARE(quenlo::chooseTrackIndex(tracks, lastTrack, lastTrackPath), expected);
        // An empty list also gives 0, so a caller has to check for tracks before using the index.
        QCOMPARE(quenlo::chooseTrackIndex({}, lastTrack, lastTrackPath), qsizetype(0));
    }

private:
    // One folder serves the whole run, so tests need file names of their own unless they mean to
    // overwrite, as the rows writing Broken.caf do.
    QTemporaryDir m_dir;
};

// Runs the slots with a core application and no display. The moc output is included after it
// because the class is declared in this source file.
QTEST_GUILESS_MAIN(TestMusicTrack)
#include "tst_music_track.moc"
