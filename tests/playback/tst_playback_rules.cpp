// The pure rules beside the model: clamps, frame arithmetic, track order, the clock, Now Playing entries.
#include <cmath>
#include <limits>

#include <QtTest>

#include "playback/EqualizerGains.h"
#include "playback/NowPlayingEntries.h"
#include "playback/SegmentFrames.h"
#include "playback/TransportRules.h"

using namespace quenlo;

namespace {
// Every ordered comparison with NaN is false, so where a clamp sends it depends on how its
// comparisons are written. The rows that use it pin the outcome for gains, start frames and seeks.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

// Checks the playback rules as plain functions, mostly by table: Qt Test runs a slot once for each
// row that its `_data` twin adds. The two are paired by name, and QFETCH needs the column's exact
// name and type, so rename or retype both sides together. The class has no fields, so no row
// depends on another.
class PlaybackRulesTest : public QObject {
    Q_OBJECT

private slots:
    void gainClamp_data() {
        QTest::addColumn<float>("gain");
        QTest::addColumn<float>("expected");
        QTest::newRow("inside") << 5.5f << 5.5f;
        QTest::newRow("above") << 15.0f << 12.0f;
        QTest::newRow("below") << -30.0f << -12.0f;
        QTest::newRow("upper edge") << 12.0f << 12.0f;
        QTest::newRow("lower edge") << -12.0f << -12.0f;
        // NaN has to come out as a usable gain: the lower limit, not NaN again.
        QTest::newRow("not a number") << float(kNaN) << -12.0f;
        QTest::newRow("infinite") << float(kInf) << 12.0f;
    }
    void gainClamp() {
        QFETCH(float, gain);
        QFETCH(float, expected);
        QCOMPARE(clampGain(gain), expected);
        // Widening a float to double is exact, NaN and infinity included, so the same expected
        // value also serves a double argument.
        QCOMPARE(float(clampGain(double(gain))), expected);
    }

    void restoredGains_data() {
        QTest::addColumn<QVariantList>("stored");
        QTest::addColumn<bool>("used");
        QTest::addColumn<QList<float>>("expected");
        QTest::newRow("numbers, clamped")
            << QVariantList{20.0, -20.0, 0.0, 5.5, 3.0} << true << QList<float>{12, -12, 0, 5.5f, 3};
        // Texts are converted and then clamped like numbers. "nan" counts as a number here, so the
        // list is used and that entry becomes -12, while "loud" below is refused.
        QTest::newRow("texts from the file") << QVariantList{"1", "2.700000047683716", "-3", "0", "nan"}
                                             << true << QList<float>{1, 2.7f, -3, 0, -12};
        // The count must match exactly: a short list is not padded, nor is a long one cut.
        QTest::newRow("four") << QVariantList{1.0, 2.0, 3.0, 4.0} << false << QList<float>{};
        QTest::newRow("six") << QVariantList{1.0, 2.0, 3.0, 4.0, 5.0, 6.0} << false << QList<float>{};
        // One unusable entry rejects the whole list; the four good gains are not kept.
        QTest::newRow("one text") << QVariantList{1.0, 2.0, "loud", 4.0, 5.0} << false << QList<float>{};
        // QVariant would convert true to 1, so a test of convertibility alone would let this list
        // through.
        QTest::newRow("a boolean") << QVariantList{1.0, 2.0, true, 4.0, 5.0} << false << QList<float>{};
        QTest::newRow("empty") << QVariantList{} << false << QList<float>{};
    }
    void restoredGains() {
        QFETCH(QVariantList, stored);
        QFETCH(bool, used);
        QFETCH(QList<float>, expected);
        // The qualifier is needed: inside the class the plain name finds this slot, which hides
        // the function under test.
        const auto gains = quenlo::restoredGains(stored, 5);
        QCOMPARE(gains.has_value(), used);
        // A refused list leaves no value to dereference; the empty `expected` in those rows is
        // only a filler.
        if (used) QCOMPARE(*gains, expected);
    }

    void nothingStoredRestoresNothing() { QVERIFY(!quenlo::restoredGains(std::nullopt, 5)); }

    void storedGainsWidenExactly() {
        const QList<double> stored = storedGains({2.7f, -12, 0, 0.1f, 12});
        QCOMPARE(stored.size(), 5);
        QCOMPARE(float(stored[0]), 2.7f);
        // 2.7f widens to about 2.70000004768, not 2.7. The float comparison above would accept
        // either; this one, in double, fails if the gain was rounded to 2.7 on the way.
        QCOMPARE(stored[0], double(2.7f));
        QCOMPARE(stored[3], double(0.1f));
    }

    void startFrame_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("start") << 0.0 << 44100.0 << qint64(441000) << qint64(0);
        // 1.00001 s x 44100 is 44100.441 frames, and the fraction is dropped.
        QTest::newRow("truncated") << 1.00001 << 44100.0 << qint64(441000) << qint64(44100);
        QTest::newRow("negative") << -5.0 << 44100.0 << qint64(441000) << qint64(0);
        QTest::newRow("just below zero") << -0.00001 << 44100.0 << qint64(441000) << qint64(0);
        QTest::newRow("past the end") << 11.0 << 44100.0 << qint64(441000) << qint64(441000);
        // The result may equal the length, one past the last frame, which leaves no frames to
        // play.
        QTest::newRow("at the end") << 10.0 << 44100.0 << qint64(441000) << qint64(441000);
        // Converting NaN to an integer is undefined in C++, so it has to be caught before the
        // cast; it starts the track from the beginning.
        QTest::newRow("not a number") << kNaN << 44100.0 << qint64(441000) << qint64(0);
        QTest::newRow("infinite") << kInf << 44100.0 << qint64(441000) << qint64(441000);
        // The product doesn't fit in 64 bits, so the limit must be applied while the value is
        // still a double.
        QTest::newRow("beyond 64 bits") << 1e300 << 44100.0 << qint64(441000) << qint64(441000);
        // 100000.5 x 44100 = 4410022050, above 2^32 = 4294967296: a 32-bit step on the way would
        // wrap.
        QTest::newRow("beyond 32 bits") << 100000.5 << 44100.0 << qint64(5000000000) << qint64(4410022050);
    }
    void startFrame() {
        QFETCH(double, seconds);
        QFETCH(double, rate);
        QFETCH(qint64, length);
        QFETCH(qint64, expected);
        QCOMPARE(startFrameFor(seconds, rate, length), expected);
    }

    void segmentFrames_data() {
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("one frame") << qint64(1) << quint32(1);
        QTest::newRow("a song") << qint64(10000000) << quint32(10000000);
        QTest::newRow("the limit") << qint64(4294967295) << quint32(4294967295u);
        // 2^32 narrowed to 32 bits would be 0 frames. The count stops at the largest quint32
        // instead, so one segment may cover less than what remains.
        QTest::newRow("one beyond") << qint64(4294967296) << quint32(4294967295u);
        QTest::newRow("far beyond") << (qint64(1) << 40) << quint32(4294967295u);
    }
    void segmentFrames() {
        QFETCH(qint64, remaining);
        QFETCH(quint32, expected);
        QCOMPARE(segmentFrameCount(remaining), expected);
    }

    void trackOrder_data() {
        QTest::addColumn<int>("current");  // -1: none
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("previous");
        // With nothing loaded, next takes the first track and previous the last, index 2 of 3.
        QTest::newRow("none loaded") << -1 << 3 << 0 << 2;
        QTest::newRow("first") << 0 << 3 << 1 << 2;
        QTest::newRow("middle") << 1 << 3 << 2 << 0;
        QTest::newRow("last") << 2 << 3 << 0 << 1;
        // With one track, both directions wrap back to it.
        QTest::newRow("single") << 0 << 1 << 0 << 0;
    }
    void trackOrder() {
        QFETCH(int, current);
        QFETCH(int, count);
        QFETCH(int, next);
        QFETCH(int, previous);
        // -1 is only the table's mark for no track; the rules take an empty optional.
        const auto index = current < 0 ? std::nullopt : std::optional<int64_t>(current);
        QCOMPARE(nextTrackIndex(index, count), next);
        QCOMPARE(previousTrackIndex(index, count), previous);
    }

    void previousThreshold_data() {
        QTest::addColumn<double>("currentTime");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("start") << 0.0 << false;
        QTest::newRow("exactly 3") << 3.0 << false;
        QTest::newRow("3.01") << 3.01 << true;
        // The smallest double above 3 already restarts the track, so the comparison is strict and
        // has no tolerance.
        QTest::newRow("just above 3") << std::nextafter(3.0, 4.0) << true;
    }
    void previousThreshold() {
        QFETCH(double, currentTime);
        QFETCH(bool, restarts);
        QCOMPARE(previousRestartsTrack(currentTime), restarts);
    }

    void seekTarget_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("expected");
        QTest::newRow("inside") << 7.5 << 7.5;
        QTest::newRow("negative") << -5.0 << 0.0;
        QTest::newRow("zero") << 0.0 << 0.0;
        QTest::newRow("past the end") << 30.0 << 20.0;
        QTest::newRow("the end") << 20.0 << 20.0;
        // NaN goes to the start, while infinity below goes to the end.
        QTest::newRow("not a number") << kNaN << 0.0;
        QTest::newRow("infinite") << kInf << 20.0;
    }
    void seekTarget() {
        QFETCH(double, seconds);
        QFETCH(double, expected);
        // The duration is 20 s for all rows, which is where the targets past the end stop.
        QCOMPARE(quenlo::seekTarget(seconds, 20.0), expected);
    }

    void position_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("expected");
        QTest::newRow("from the start") << 0.0 << qint64(44100) << 44100.0 << 1.0;
        QTest::newRow("after a seek") << 5.0 << qint64(22050) << 44100.0 << 5.5;
        // Frames are divided by the rate they were counted at: 5 + 48000 / 48000 = 6. Dividing by
        // 44100 would give about 6.09.
        QTest::newRow("the node's own rate") << 5.0 << qint64(48000) << 48000.0 << 6.0;
        // 9 + 441000 / 44100 = 19 s, held to the 10 s duration that the slot passes.
        QTest::newRow("beyond the end") << 9.0 << qint64(441000) << 44100.0 << 10.0;
        // 0 / 0 is NaN, and the position then falls to the duration, 10, unlike a NaN seek, which
        // goes to 0.
        QTest::newRow("no rate, no frames") << 1.0 << qint64(0) << 0.0 << 10.0;
    }
    void position() {
        QFETCH(double, offset);
        QFETCH(qint64, frames);
        QFETCH(double, rate);
        QFETCH(double, expected);
        QCOMPARE(playbackPosition(offset, frames, rate, 10.0), expected);
    }

    void nowPlayingSeconds_data() {
        QTest::addColumn<double>("currentTime");
        QTest::addColumn<bool>("publishes");
        QTest::newRow("0") << 0.0 << true;
        // The time is cut to whole seconds, and those divisible by three publish: 2.9 counts as 2,
        // where rounding would make it 3. The rule keeps no memory, so each refresh between 3.0
        // and 3.99 publishes.
        QTest::newRow("2.9") << 2.9 << false;
        QTest::newRow("3.0") << 3.0 << true;
        QTest::newRow("3.99") << 3.99 << true;
        QTest::newRow("4.0") << 4.0 << false;
        QTest::newRow("5.7") << 5.7 << false;
        QTest::newRow("6.2") << 6.2 << true;
        // 3e12 seconds is beyond a 32-bit integer, so the whole second needs a wider type.
        QTest::newRow("huge") << 3e12 << true;
        // Cut toward zero, -3.5 becomes -3 and publishes; rounding down would give -4, which does
        // not.
        QTest::newRow("negative") << -3.5 << true;
        QTest::newRow("negative, not divisible") << -1.5 << false;
    }
    void nowPlayingSeconds() {
        QFETCH(double, currentTime);
        QFETCH(bool, publishes);
        QCOMPARE(refreshPublishesNowPlaying(currentTime), publishes);
    }

    void nowPlayingEntries_data() {
        QTest::addColumn<MusicTrack>("track");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        const QUrl url = QUrl::fromLocalFile("/music/Intro.mp3");
        QTest::newRow("all tags, playing")
            << MusicTrack(url, "Song", QString("A"), QString("B")) << true << "A"
            << "B";
        // A missing artist or album becomes an empty string.
        QTest::newRow("no artist or album, paused")
            << MusicTrack(url, "Intro.mp3", std::nullopt, std::nullopt) << false << ""
            << "";
    }
    void nowPlayingEntries() {
        QFETCH(MusicTrack, track);
        QFETCH(bool, playing);
        QFETCH(QString, artist);
        QFETCH(QString, album);
        const NowPlayingInfo info = makeNowPlayingInfo(track, 20.5, 3.25, playing);
        QCOMPARE(info.title, track.title());
        QCOMPARE(info.artist, artist);
        QCOMPARE(info.albumTitle, album);
        QCOMPARE(info.playbackDuration, 20.5);
        QCOMPARE(info.elapsedPlaybackTime, 3.25);
        QCOMPARE(info.playbackRate, playing ? 1.0 : 0.0);
        // Comparing as integers fixes the enumerators' values, 1 for playing and 2 for paused, so
        // renumbering the enum fails here.
        QCOMPARE(int(nowPlayingState(playing)), playing ? 1 : 2);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(PlaybackRulesTest)
#include "tst_playback_rules.moc"
