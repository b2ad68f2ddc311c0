/*
 * Checks which tags a track shows when a file carries several kinds, or several values for one
 * field. The first test feeds ready-made tag blocks to the merging rules, without files. The
 * second makes untagged audio, lets a short Python program write tags into it, then builds a
 * MusicTrack and compares its texts. Each row brings its own program, which runs behind a common
 * prelude of helpers, so /usr/bin/python3 with mutagen must be installed.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "library/FilePaths.h"
#include "library/MusicTrack.h"
#include "library/TagRules.h"
#include "support/Fixtures.h"

using namespace quenlo;

using OptionalText = std::optional<QString>;
using Frames = QList<QStringList>;
using Blocks = QList<TagBlock>;

// Both types are used as table columns, which QTest keeps in QVariant.
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(Blocks)

namespace {

// Helpers for the tagging programs below. mutagen writes what taggers built on it write; the
// layouts it cannot write (ID3v2.2, an unsynchronised ID3v2.3 tag, ID3v1 alone, AIFF text chunks,
// RIFF INFO) are written byte by byte as their formats define them.
const char* const kTaggerPrelude = R"PY(
import struct, sys
from mutagen import apev2, aiff, id3, mp4, wave
path = sys.argv[1]

def read():
    with open(path, 'rb') as f: return f.read()

def write(data):
    with open(path, 'wb') as f: f.write(data)

def syncsafe(n):
    return bytes((n >> s) & 0x7f for s in (21, 14, 7, 0))

def id3v1(title, artist, album):
    field = lambda s: s.encode('latin-1').ljust(30, b'\0')
    write(read() + b'TAG' + field(title) + field(artist) + field(album) + b'2026' + bytes(30) + b'\xff')

def id3v22(frames):
    body = b''.join(i.encode() + struct.pack('>I', len(t) + 1)[1:] + b'\0' + t.encode('latin-1')
                    for i, t in frames)
    write(b'ID3\x02\x00\x00' + syncsafe(len(body)) + body + read())

def id3v23_unsynchronised(frames):
    body = b''.join(i.encode() + struct.pack('>I', len(t) + 1) + b'\0\0\0' + t.encode('latin-1')
                    for i, t in frames)
    body = body.replace(b'\xff', b'\xff\x00')
    write(b'ID3\x03\x00\x80' + syncsafe(len(body)) + body + read())

def id3v2(frames, version, v1=0):
    tag = id3.ID3()
    for frame in frames: tag.add(frame)
    tag.save(path, v2_version=version, v1=v1)

def ape(items):
    tag = apev2.APEv2()
    for key, value in items.items(): tag[key] = value
    tag.save(path)

def aiff_text_chunks(chunks):
    data, kept, at = read(), b'', 12
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack('>I', data[at + 4:at + 8])[0]
        end = at + 8 + size + size % 2
        if cid != b'ID3 ': kept += data[at:end]
        at = end
    for cid, text in chunks:
        kept += cid + struct.pack('>I', len(text)) + text + b'\0' * (len(text) % 2)
    write(b'FORM' + struct.pack('>I', len(kept) + 4) + data[8:12] + kept)

def riff_info(fields):
    info = b'INFO'
    for key, text in fields:
        text += b'\0'
        info += key + struct.pack('<I', len(text)) + text + b'\0' * (len(text) % 2)
    data = read() + b'LIST' + struct.pack('<I', len(info)) + info
    write(data[:4] + struct.pack('<I', len(data) - 8) + data[8:])
)PY";

// Prelude and row program are joined into one script for python3 -c, and the path arrives as
// sys.argv[1]. The program follows the prelude's last line break directly, so it must start
// without indentation.
bool runTagger(const QString& program, const QString& path) {
    QProcess python;
    // Python reports errors on stderr; merged into stdout, they appear in the warning below.
    python.setProcessChannelMode(QProcess::MergedChannels);
    // Debian's own interpreter, where its python3-mutagen lives.
    python.start("/usr/bin/python3", {"-c", QString::fromUtf8(kTaggerPrelude) + program, path});
    // The wait fails both when Python cannot start and when it takes longer than 60 seconds. The
    // exit status is asked before the code, because the code means nothing after a crash.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        // Without noquote the output would be printed as one escaped string, line breaks included.
        qWarning().noquote() << "tagger failed:" << program << "\n" << python.readAll();
        return false;
    }
    return true;
}

// Audio without any tag, for the tagger to work on.
bool makeUntagged(const QString& path) {
    fixtures::Tone tone;
    tone.seconds = 0.2;
    // Bitexact also keeps ffmpeg from adding its encoder tag, which would otherwise sit beside the
    // tags under test.
    tone.codecArgs = {"-map_metadata", "-1", "-fflags", "+bitexact"};
    // MP3 output needs both its tag at the front and its tag at the end switched off; otherwise
    // the rows for APEv2 alone or ID3v1 alone would test a mixture.
    if (path.endsWith(".mp3")) tone.codecArgs += {"-id3v2_version", "0", "-write_id3v1", "0"};
    return fixtures::makeTone(path, tone);
}

}  // namespace

class TestTrackTags : public QObject {
    Q_OBJECT

private slots:
    // A block holds the title, artist and album of one tag. Each of these is a list of frames, and
    // each frame is a list of values, which explains the depth of the braces.
    void rules_data() {
        QTest::addColumn<Blocks>("blocks");
        QTest::addColumn<OptionalText>("title");
        QTest::addColumn<OptionalText>("artist");
        QTest::addColumn<OptionalText>("album");
        // The artist is one frame with two values, and the album has no frame at all.
        const TagBlock id3v2{{{"V2 Title"}}, {{"One", "Two"}}, {}};
        const TagBlock ape{{{"APE Title"}}, {{"APE Artist"}}, {{"APE Album"}}};
        const TagBlock id3v1{{{"V1 Title"}}, {{"V1 Artist"}}, {{"V1 Album"}}};
        QTest::newRow("no tags") << Blocks{} << OptionalText() << OptionalText() << OptionalText();
        QTest::newRow("several values in one frame: one item, joined in order")
            << Blocks{id3v2} << OptionalText("V2 Title") << OptionalText("One, Two") << OptionalText();
        // Fields are settled one by one. The first block has title and artist but no album, so the
        // album comes from the APE block and nothing is left for ID3v1 to fill.
        QTest::newRow("earlier tags first, later ones fill what they lack")
            << Blocks{id3v2, ape, id3v1} << OptionalText("V2 Title") << OptionalText("One, Two")
            << OptionalText("APE Album");
        // The title's first frame is blank, so its second is used. The artist frame holds only
        // blanks and the album has no value, so both come from the later block.
        QTest::newRow("a blank frame passes to the next item, in the same tag or a later one")
            << Blocks{TagBlock{{{" "}, {"Second"}}, {{"\t", ""}}, {{}}}, id3v1} << OptionalText("Second")
            << OptionalText("V1 Artist") << OptionalText("V1 Album");
        // " A\n" and "B " are trimmed, the two blanks between them are dropped, and the rest is
        // joined as "A, B" without empty places.
        QTest::newRow("values trimmed, blank values left out of the join")
            << Blocks{TagBlock{{{" A\n", "", "  ", "B "}}, {{"\u2003", "C"}}, {}}} << OptionalText("A, B")
            << OptionalText("C") << OptionalText();
        // The result must be absent and not an empty string, so that a caller can fall back to
        // something else.
        QTest::newRow("nothing but blanks stays absent")
            << Blocks{TagBlock{{{"  "}}, {{"\n"}, {}}, {{"", " "}}}} << OptionalText() << OptionalText()
            << OptionalText();
    }
    void rules() {
        QFETCH(Blocks, blocks);
        QFETCH(OptionalText, title);
        QFETCH(OptionalText, artist);
        QFETCH(OptionalText, album);
        const TrackTags tags = trackTagsFromBlocks(blocks);
        QCOMPARE(tags.title, title);
        QCOMPARE(tags.artist, artist);
        QCOMPARE(tags.album, album);
    }

    // The tagger column is Python source that calls the prelude's helpers or mutagen directly.
    void tagsAsTaggersWriteThem_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("tagger");
        QTest::addColumn<QString>("title");
        QTest::addColumn<OptionalText>("artist");
        QTest::addColumn<OptionalText>("album");
        // Takes the cells as plain literals and keeps them in column order; std::nullopt stands
        // for a text the track must not have.
        const auto row = [](const char* name, const char* file, const char* tagger, const char* title,
                            OptionalText artist, OptionalText album) {
            QTest::newRow(name) << QString::fromUtf8(file) << QString::fromUtf8(tagger)
                                << QString::fromUtf8(title) << artist << album;
        };
        row("mp3, APEv2 only, two artists in one item", "ape.mp3",
            "ape({'Title': 'Ape Song', 'Artist': ['Ape One', 'Ape Two'], 'Album': 'Ape LP'})", "Ape Song",
            "Ape One, Ape Two", "Ape LP");
        // id3v1 runs second because it appends its block, and ID3v1 has to be the last 128 bytes
        // of a file: 3 for the mark, 90 for three fields, 4 for the year, 30 for the comment and 1
        // for the genre.
        row("mp3, APEv2 before ID3v1: APE first, ID3v1 fills the gap", "ape-v1.mp3",
            "ape({'Title': 'Ape Song', 'Artist': 'Ape Band'}); id3v1('Old Song', 'Old Band', 'Old LP')",
            "Ape Song", "Ape Band", "Old LP");
        row("mp3, ID3v2.4 with two artists in TPE1", "two-artists.mp3",
            "id3v2([id3.TIT2(encoding=3, text='Duet'), id3.TPE1(encoding=3, text=['Artist One', 'Artist "
            "Two'])], 4)",
            "Duet", "Artist One, Artist Two", std::nullopt);
        row("m4a, iTunes atoms with two artists in one", "two-artists.m4a",
            "f = mp4.MP4(path); f['\\xa9nam'] = 'Duet'; f['\\xa9ART'] = ['Artist One', 'Artist Two'];"
            " f['\\xa9alb'] = 'Pairs'; f.save()",
            "Duet", "Artist One, Artist Two", "Pairs");
        // In Latin-1 ÿ is the byte 0xff, and the helper puts a zero behind it and sets the header
        // flag 0x80. A reader has to take that zero out again before decoding. The frame size was
        // counted before the zero went in, the tag size after.
        row("mp3, ID3v2.3 unsynchronised, Latin-1", "unsync.mp3",
            "id3v23_unsynchronised([('TIT2', 'Café ÿété'), ('TPE1', 'Søren'), ('TALB', 'Nörd')])",
            "Café ÿété", "Søren", "Nörd");
        // The helper walks the chunks from byte 12, leaves out ID3 chunks and appends the new
        // ones. "Ärtist" takes 7 bytes in UTF-8, so its size says 7 and one padding byte follows
        // to keep chunks on even offsets.
        row("aiff, NAME and AUTH chunks without ID3", "chunks.aiff",
            "aiff_text_chunks([(b'NAME', 'Chunk Song'.encode()), (b'AUTH', 'Ärtist'.encode())])",
            "Chunk Song", "Ärtist", std::nullopt);
        // The byte 0xf8 for ø cannot occur in UTF-8, so the text must be read as Latin-1. There is
        // no NAME chunk, hence the file name as title.
        row("aif, AUTH chunk in Latin-1", "latin.aif",
            "aiff_text_chunks([(b'AUTH', 'Søren'.encode('latin-1'))])", "latin.aif", "Søren", std::nullopt);
        // This version has three-letter frame names and three-byte sizes, made by cutting the top
        // byte off a four-byte number. "Old Song" gives 0, 0, 9 with its encoding byte.
        row("mp3, ID3v2.2", "v22.mp3",
            "id3v22([('TT2', 'Old Song'), ('TP1', 'Old Band'), ('TAL', 'Old LP')])", "Old Song", "Old Band",
            "Old LP");
        // ID3v2.3 has no UTF-8 encoding, so texts beyond Latin-1 have to be stored as UTF-16,
        // which is encoding 1.
        row("mp3, ID3v2.3 in UTF-16", "utf16.mp3",
            "id3v2([id3.TIT2(encoding=1, text='Ünïcode'), id3.TPE1(encoding=1, text='Bändé'),"
            " id3.TALB(encoding=1, text='Ålbum')], 3)",
            "Ünïcode", "Bändé", "Ålbum");
        row("mp3, ID3v2.4 in UTF-8, Chinese script", "chinese.mp3",
            "id3v2([id3.TIT2(encoding=3, text='月亮代表我的心'), id3.TPE1(encoding=3, text='邓丽君'),"
            " id3.TALB(encoding=3, text='岛国之情歌')], 4)",
            "月亮代表我的心", "邓丽君", "岛国之情歌");
        // ID3v1 fields are 30 bytes long and filled up with zeros, which must not show in the
        // texts.
        row("mp3, ID3v1 only", "v1.mp3", "id3v1('Señor Song', 'Ñandú', 'Año')", "Señor Song", "Ñandú", "Año");
        // The old tag is written last on purpose: mutagen removes an ID3v1 tag when it saves with
        // v1=0.
        row("mp3, ID3v2 over a stale ID3v1", "stale.mp3",
            "id3v2([id3.TIT2(encoding=3, text='New Song'), id3.TPE1(encoding=3, text='New Band'),"
            " id3.TALB(encoding=3, text='New LP')], 4); id3v1('Old Song', 'Old Band', 'Old LP')",
            "New Song", "New Band", "New LP");
        row("mp3, an empty artist frame", "empty-artist.mp3",
            "id3v2([id3.TIT2(encoding=3, text='Song'), id3.TPE1(encoding=3, text='')], 4)", "Song",
            std::nullopt, std::nullopt);
        // add_tags fails if the file already has tags, hence the check first.
        row("aiff, ID3 chunk", "id3.aiff",
            "f = aiff.AIFF(path); f.add_tags() if f.tags is None else None;"
            " f.tags.add(id3.TIT2(encoding=3, text='Aiff Song')); f.tags.add(id3.TPE1(encoding=3, text='Aiff "
            "Band'));"
            " f.tags.add(id3.TALB(encoding=3, text='Aiff LP')); f.save()",
            "Aiff Song", "Aiff Band", "Aiff LP");
        // The text chunk is written first because its helper rebuilds the file without ID3 chunks
        // and would throw the title away.
        row("aiff, ID3 chunk first, AUTH where it has no artist", "id3-auth.aiff",
            "aiff_text_chunks([(b'AUTH', b'Chunk Band')]); f = aiff.AIFF(path); f.add_tags();"
            " f.tags.add(id3.TIT2(encoding=3, text='Aiff Song')); f.save()",
            "Aiff Song", "Chunk Band", std::nullopt);
        row("wav, ID3 chunk", "id3.wav",
            "f = wave.WAVE(path); f.add_tags(); f.tags.add(id3.TIT2(encoding=3, text='Wave Song'));"
            " f.tags.add(id3.TPE1(encoding=3, text='Wave Band')); f.tags.add(id3.TALB(encoding=3, text='Wave "
            "LP'));"
            " f.save()",
            "Wave Song", "Wave Band", "Wave LP");
        // The LIST chunk is appended at the end and the RIFF size at byte 4 is written anew as the
        // file length less 8. The text sizes include the closing zero.
        row("wave, RIFF INFO", "info.wave",
            "riff_info([(b'INAM', b'Info Song'), (b'IART', b'Info Band'), (b'IPRD', b'Info LP')])",
            "Info Song", "Info Band", "Info LP");
        // INFO is written before the ID3 chunk, yet the ID3 title wins, so the kind of tag decides
        // and not the order of writing. INFO still supplies the album.
        row("wav, ID3 chunk before RIFF INFO", "id3-info.wav",
            "riff_info([(b'INAM', b'Info Song'), (b'IPRD', b'Info LP')]); f = wave.WAVE(path); f.add_tags();"
            " f.tags.add(id3.TIT2(encoding=3, text='Wave Song')); f.save()",
            "Wave Song", std::nullopt, "Info LP");
        // The content is MP3 whatever the name says, so choosing a tag reader by extension alone
        // would miss the tag.
        row("mp3 without ID3v2 under a WAVE name", "mp3-named.wav", "ape({'Title': 'Ape Song'})", "Ape Song",
            std::nullopt, std::nullopt);
        // The empty album is stored as 30 zero bytes and must come out as absent.
        row("mp3 without ID3v2 under an M4A name", "mp3-named.m4a", "id3v1('V1 Song', 'V1 Band', '')",
            "V1 Song", "V1 Band", std::nullopt);
    }
    void tagsAsTaggersWriteThem() {
        QFETCH(QString, fileName);
        QFETCH(QString, tagger);
        QFETCH(QString, title);
        QFETCH(OptionalText, artist);
        QFETCH(OptionalText, album);
        const QString path = m_dir.filePath(fileName);
        // The audio is made under its real container's extension, then given the row's name.
        const QString audioPath = fileName.startsWith("mp3-named") ? path + ".mp3" : path;
        QVERIFY(makeUntagged(audioPath));
        if (audioPath != path) QVERIFY(QFile::rename(audioPath, path));
        QVERIFY(runTagger(tagger, path));

        // The constructor reads the tags, so it may run only after the tagger has finished.
        const MusicTrack track(fileUrlFromPathBytes(QFile::encodeName(path)));
        QCOMPARE(track.title(), title);
        QCOMPARE(track.artist(), artist);
        QCOMPARE(track.album(), album);
    }

private:
    // The rows share this folder, so file names must be unique in the table; QFile::rename does
    // not replace an existing file.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestTrackTags)
#include "tst_track_tags.moc"
