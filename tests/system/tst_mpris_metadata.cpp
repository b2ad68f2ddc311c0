// The mapping of what the model publishes onto MPRIS values, without a bus.
#include <limits>

#include <QRegularExpression>
#include <QTest>

#include "system/MprisMetadata.h"

using namespace quenlo;

// Checks the pure functions that turn the player's published information into MPRIS values: the
// metadata map, the track id, the playback status text and the conversion from seconds to
// microseconds. They take plain values and return plain values, so no rig, bus or event loop is
// involved and the tests share no state. Most of the cases are tables, where a _data function
// supplies rows to the test of the same name. The inputs lean towards the edges: missing tags, an
// empty URL, look-alike file names and times that no integer can hold.
Q_DECLARE_METATYPE(quenlo::NowPlayingInfo)
Q_DECLARE_METATYPE(std::optional<quenlo::NowPlayingPlaybackState>)

class MprisMetadataTest : public QObject {
    Q_OBJECT

private slots:
    // A URL alone is not enough: without the information the map stays empty, with no id or
    // location in it.
    void absentInformationGivesEmptyMetadata() {
        QVERIFY(mprisMetadata(std::nullopt, QUrl::fromLocalFile("/m/a.mp3")).isEmpty());
    }

    void entriesOfALoadedTrack_data() {
        QTest::addColumn<NowPlayingInfo>("info");
        QTest::addColumn<QStringList>("artists");
        QTest::addColumn<qlonglong>("lengthMicroseconds");

        // The fourth value is the length in seconds: 20.0 becomes 20'000'000 microseconds.
        QTest::newRow("all tags") << NowPlayingInfo{"Song", "Singer", "Record", 20.0, 3.5, 1.0}
                                  << QStringList{"Singer"} << 20'000'000LL;
        // An empty artist must give an empty list, not a list holding one empty string.
        QTest::newRow("no artist, no album")
            << NowPlayingInfo{"b.wav", "", "", 1.5, 0, 0} << QStringList{} << 1'500'000LL;
        // 2.0000004 seconds is 2'000'000.4 microseconds, which rounds down to 2'000'000.
        QTest::newRow("fractional length rounds")
            << NowPlayingInfo{"c", "A", "", 2.0000004, 0, 0} << QStringList{"A"} << 2'000'000LL;
        // A length of zero is still published as an entry with the value 0.
        QTest::newRow("nothing playable") << NowPlayingInfo{"d", "", "Alb", 0, 0, 0} << QStringList{} << 0LL;
    }

    void entriesOfALoadedTrack() {
        QFETCH(NowPlayingInfo, info);
        QFETCH(QStringList, artists);
        QFETCH(qlonglong, lengthMicroseconds);
        // The space and the accented letter make the URL need encoding, so the comparisons below
        // also cover that.
        const QUrl url = QUrl::fromLocalFile("/music/My Folder/01 é.mp3");

        const QVariantMap metadata = mprisMetadata(info, url);

        QCOMPARE(metadata.value("xesam:title").toString(), info.title);
        QCOMPARE(metadata.value("xesam:album").toString(), info.albumTitle);
        // Needed besides the comparison above, because value() on a missing key also gives an
        // empty string. The album entry has to exist even when the album is empty.
        QVERIFY(metadata.contains("xesam:album"));
        // D-Bus types matter to clients: as for the artists, x for the length, o for the id.
        QCOMPARE(metadata.value("xesam:artist").metaType(), QMetaType::fromType<QStringList>());
        QCOMPARE(metadata.value("xesam:artist").toStringList(), artists);
        QCOMPARE(metadata.value("mpris:length").metaType(), QMetaType::fromType<qlonglong>());
        QCOMPARE(metadata.value("mpris:length").toLongLong(), lengthMicroseconds);
        QCOMPARE(metadata.value("mpris:trackid").metaType(), QMetaType::fromType<QDBusObjectPath>());
        // The id in the map must be the one mprisTrackId() gives, so that both can be compared
        // elsewhere.
        QCOMPARE(metadata.value("mpris:trackid").value<QDBusObjectPath>(), mprisTrackId(url));
        QCOMPARE(QUrl(metadata.value("xesam:url").toString()), url);
        // Title, album, artist, length, id and URL make six; an additional entry would fail here.
        QCOMPARE(metadata.size(), 6);
    }

    // With an empty QUrl the two entries derived from the location are left out rather than filled
    // with a placeholder, while the title remains.
    void withoutALocationNoIdIsMadeUp() {
        const QVariantMap metadata = mprisMetadata(NowPlayingInfo{"t", "", "", 1, 0, 0}, QUrl());
        QVERIFY(!metadata.contains("mpris:trackid"));
        QVERIFY(!metadata.contains("xesam:url"));
        QCOMPARE(metadata.value("xesam:title").toString(), QString("t"));
    }

    void trackIdsAreValidStableAndDistinct() {
        // Pairs that a careless encoding would merge: a trailing space, letters that differ only
        // in case, and characters that an object path cannot contain.
        const QList<QUrl> urls = {QUrl::fromLocalFile("/a/b.mp3"), QUrl::fromLocalFile("/a/b.mp3 "),
                                  QUrl::fromLocalFile("/a/Ü ñ #?.caf"), QUrl::fromLocalFile("/a/B.mp3")};
        // The D-Bus rule for object paths: segments of letters, digits and underscores, each after
        // a slash, with no empty segment and no slash at the end.
        const QRegularExpression objectPath("^(/[A-Za-z0-9_]+)+$");
        QSet<QString> seen;
        for (const QUrl& url : urls) {
            const QString id = mprisTrackId(url).path();
            QVERIFY2(objectPath.match(id).hasMatch(), qPrintable(id));
            QVERIFY2(!id.startsWith("/org/mpris"), qPrintable(id));  // reserved by MPRIS
            // Rebuilding the URL from its text must lead to the same id, so the id does not depend
            // on how the QUrl was made.
            QCOMPARE(mprisTrackId(QUrl(url.toString())).path(), id);
            seen.insert(id);
        }
        // A set drops duplicates, so two equal ids among the four URLs would leave a size of 3.
        QCOMPARE(seen.size(), urls.size());
    }

    void playbackStatusText_data() {
        QTest::addColumn<std::optional<NowPlayingPlaybackState>>("state");
        QTest::addColumn<bool>("hasTrack");
        QTest::addColumn<QString>("text");
        // The optional is empty here, which stands for a state that was never published.
        QTest::newRow("never published") << std::optional<NowPlayingPlaybackState>() << false << "Stopped";
        QTest::newRow("playing") << std::optional(NowPlayingPlaybackState::Playing) << true << "Playing";
        QTest::newRow("paused") << std::optional(NowPlayingPlaybackState::Paused) << true << "Paused";
        // The track decides first: without one the text is Stopped, whatever state was published
        // last.
        QTest::newRow("paused, then cleared")
            << std::optional(NowPlayingPlaybackState::Paused) << false << "Stopped";
        QTest::newRow("playing, then cleared")
            << std::optional(NowPlayingPlaybackState::Playing) << false << "Stopped";
    }

    void playbackStatusText() {
        QFETCH(std::optional<NowPlayingPlaybackState>, state);
        QFETCH(bool, hasTrack);
        QFETCH(QString, text);
        QCOMPARE(mprisPlaybackStatus(state, hasTrack), text);
    }

    void microseconds_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qlonglong>("micro");
        constexpr auto max = std::numeric_limits<qlonglong>::max();
        constexpr auto min = std::numeric_limits<qlonglong>::min();
        QTest::newRow("zero") << 0.0 << 0LL;
        QTest::newRow("twenty seconds") << 20.0 << 20'000'000LL;
        // 1.2345675 seconds lies half way between 1'234'567 and 1'234'568 microseconds, and the
        // upper one is expected.
        QTest::newRow("rounds to nearest") << 1.2345675 << 1'234'568LL;
        QTest::newRow("negative") << -5.0 << -5'000'000LL;
        // Converting NaN or an out-of-range double to an integer is undefined in C++, so this row
        // and the ones after it need answers of their own: 0 for NaN, and the nearest limit for
        // the rest.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0LL;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << max;
        QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity() << min;
        // Finite, yet far above what a qlonglong holds, so testing for infinity alone would not
        // catch it.
        QTest::newRow("beyond range") << 1e300 << max;
    }

    void microseconds() {
        QFETCH(double, seconds);
        QFETCH(qlonglong, micro);
        QCOMPARE(toMicroseconds(seconds), micro);
    }
};

QTEST_GUILESS_MAIN(MprisMetadataTest)
#include "tst_mpris_metadata.moc"
