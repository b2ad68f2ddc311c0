// Transport, scheduling, completions, the playback clock, Now Playing and the remote commands,
// driven through an output whose clock the test advances.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <span>

#include "engine/AudioEngine.h"
#include "library/FilePaths.h"
#include "playback/FailureText.h"
#include "playback/SegmentFrames.h"
#include "support/AudioAnalysis.h"
#include "support/Fixtures.h"
#include "support/PlayerRig.h"

using namespace quenlo;
using namespace quenlo::testing;

namespace {

// Only exact zero counts as silence, so any residue in the output fails a silence check. An empty
// buffer is silent too, because all_of is true for an empty range.
bool isSilent(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float sample) { return sample == 0.0f; });
}

// The exact opposite of isSilent, also for an empty buffer, which is not sounding. One non-zero
// sample is enough, so a stretch that plays only in part still counts as sounding.
bool isSounding(const std::vector<float>& samples) {
    return !samples.empty() && !isSilent(samples);
}

// Claims more frames than one segment can hold, but every reader ends after a short stretch, so each
// segment completes quickly. Records where each reader started.
class LongerThanASegmentFile final : public AudioFile {
public:
    // What is left once the first segment has taken its maximum. The second segment starts at
    // frame kMaxSegmentFrames and claims these 2000 frames, so the file needs exactly two
    // segments.
    static constexpr int64_t kTailFrames = 2000;
    // What each reader really delivers: 800 frames at 8192 per second, about 0.1 s. A test can
    // therefore pass a segment's end without rendering its claimed length.
    static constexpr int64_t kReadableFrames = 800;
    // 2^13 frames per second: frame counts divided by it are exact in double precision.
    static constexpr double kRate = 8192;

    // The cast comes before the addition, so the sum is made in 64 bits and cannot wrap even if
    // the constant's own type is narrower.
    int64_t length() const override { return int64_t(kMaxSegmentFrames) + kTailFrames; }
    AudioFormat processingFormat() const override { return {kRate, 1}; }
    // Readers are opened on the decoder thread while the test looks at the list, hence the lock.
    // The start frame is only recorded: a reader yields the same 800 frames wherever it is asked
    // to begin.
    std::unique_ptr<FrameReader> openReader(int64_t startFrame) const override {
        std::lock_guard lock(m_mutex);
        m_starts.push_back(startFrame);
        return std::make_unique<Reader>();
    }
    // Hands out a copy made under the lock, so a caller can index it while the decoder thread goes
    // on adding starts.
    std::vector<int64_t> starts() const {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }

private:
    class Reader final : public FrameReader {
    public:
        // Delivers what is left and then 0, which marks the end. Asked for 512 frames at a time it
        // returns 512, 288 and 0. One float is written for each frame, which is right only because
        // the format is mono.
        int64_t read(float* destination, int64_t frameCount) override {
            const int64_t count = std::min(frameCount, m_left);
            // The value has to be non-zero, as isSounding tells this audio from silence by that
            // alone.
            std::fill(destination, destination + count, 0.25f);
            m_left -= count;
            return count;
        }

    private:
        int64_t m_left = kReadableFrames;
    };

    // Mutable because openReader() and starts() are const, yet one adds to the list and both take
    // the lock.
    mutable std::mutex m_mutex;
    mutable std::vector<int64_t> m_starts;
};

}  // namespace

// Qt Test runs the private slots that return void and take no arguments, feeding each from the
// slot of the same name ending in _data if there is one. Each test builds its own player. The
// folders made in initTestCase are shared, so a test that changes audio files must work in a
// folder of its own, as playingOwnFolder provides.
class MusicPlayerTransportTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_music;
    QString m_mixed;  // broken.mp3 (not audio) and good.wav
    // Goes up with each call of options(), so it also separates the players within one test.
    int m_storeCount = 0;

    // Gives every player a settings file of its own (store-1.conf, store-2.conf and so on). With a
    // shared file, the last track saved by one test could influence what the next one finds.
    RigOptions options() { return {m_dir.filePath(QStringLiteral("store-%1.conf").arg(++m_storeCount))}; }

    // Returns a player with three tracks, a.wav, b.wav and c.wav, the first loaded and paused. If
    // the options make that first load fail, the list is still there but nothing is loaded, which
    // several tests use.
    PlayerRig playerWithMusic(RigOptions rigOptions) {
        PlayerRig rig = makePlayer(rigOptions);
        rig.player->openFolder(QUrl::fromLocalFile(m_music), false);
        return rig;
    }
    PlayerRig playerWithMusic() { return playerWithMusic(options()); }

    // Plays track `index` and lets `seconds` of it be heard.
    static void playFor(PlayerRig& rig, qint64 index, double seconds) {
        rig.player->loadTrack(index, true);
        rig.output->advanceSeconds(seconds);
        // Advancing the output moves the audio, not the player's reported time. After this refresh
        // currentTime() equals the seconds heard, which callers compare exactly.
        rig.player->refreshPlaybackTime();
    }

private slots:
    // Runs before the tests. Qt Test does not go on to them if it fails, so they can take both
    // folders for granted.
    void initTestCase() {
        m_music = m_dir.filePath("music");
        QVERIFY(makeMusicFolder(m_music));
        m_mixed = m_dir.filePath("mixed");
        QDir().mkpath(m_mixed);
        // The names fix the order of the list: broken.mp3 is track 0 and good.wav is track 1.
        // Opening this folder therefore tries the unplayable file first, and tests load good.wav
        // by index 1.
        QVERIFY(fixtures::writeBytes(m_mixed + "/broken.mp3", "this is not audio"));
        fixtures::Tone tone;
        tone.seconds = 2;
        tone.sampleRate = 8000;
        tone.channels = 1;
        QVERIFY(fixtures::makeTone(m_mixed + "/good.wav", tone));
    }

    void loadingPlaysFromTheStart() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        QCOMPARE(player.currentIndex(), std::optional<qint64>(0));
        QVERIFY(!player.isPlaying());
        // Opening the folder has loaded track 0 but must not be heard: the output runs for 0.1 s
        // and gets only zeros.
        QVERIFY(isSilent(rig.output->advanceSeconds(0.1)));

        // Read after the folder's own load, so that the difference below counts only what
        // loadTrack does.
        const qint64 generation = player.playbackGeneration();
        player.loadTrack(1, true);
        QCOMPARE(player.playbackGeneration(), generation + 2);  // the open, then the schedule
        QVERIFY(player.isPlaying());
        QCOMPARE(player.currentTime(), 0.0);
        QCOMPARE(player.duration(), kToneSeconds);
        QVERIFY(isSounding(rig.output->advanceSeconds(0.5)));
        QCOMPARE(player.settings().stringValue("Quenlo.lastTrack"), std::optional<QString>("b.wav"));
        QCOMPARE(player.settings().stringValue("Quenlo.lastTrackPath"),
                 std::optional<QString>(m_music + "/b.wav"));
        QCOMPARE(rig.nowPlaying->states.last(), NowPlayingPlaybackState::Playing);
        QCOMPARE(rig.nowPlaying->infos.last()->title, QStringLiteral("Beta"));
    }

    void invalidIndexesChangeNothing_data() {
        QTest::addColumn<qint64>("index");
        QTest::newRow("negative") << qint64(-1);
        // Three tracks have indexes 0 to 2, so the count itself is the first index past the end.
        QTest::newRow("the count") << qint64(3);
        // The low 32 bits of 2^40 are all zero. An index narrowed to 32 bits before its range
        // check would become 0, a valid track, and this row would catch it.
        QTest::newRow("far beyond") << (qint64(1) << 40);
    }
    void invalidIndexesChangeNothing() {
        QFETCH(qint64, index);
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        // The state is noted and the spies attached after the folder is open, so the signals and
        // publications of that first load are not counted against the invalid index.
        const qint64 generation = player.playbackGeneration();
        const qsizetype published = rig.nowPlaying->infos.size();
        QSignalSpy current(&player, &MusicPlayer::currentIndexChanged);
        QSignalSpy playing(&player, &MusicPlayer::isPlayingChanged);
        player.loadTrack(index, true);
        QCOMPARE(current.count(), 0);
        QCOMPARE(playing.count(), 0);
        QCOMPARE(player.playbackGeneration(), generation);
        QCOMPARE(rig.nowPlaying->infos.size(), published);
    }

    // A failed load keeps what is loaded and, paused, keeps it from being heard until play().
    void unopenableFile() {
        PlayerRig rig = makePlayer(options());
        MusicPlayer& player = *rig.player;
        player.openFolder(QUrl::fromLocalFile(m_mixed), false);
        // Opening the folder already failed on broken.mp3 and left its message. Clearing it makes
        // sure that the message checked below comes from the explicit load.
        player.dismissError();
        player.loadTrack(1, true);
        rig.output->advanceSeconds(0.5);
        QVERIFY(player.isPlaying());

        FileFailure failure{};
        // Opens the same file directly to learn the reason, so the expected message follows
        // whatever failure the decoder reports instead of fixing one here.
        QVERIFY(!AudioFile::open((m_mixed + "/broken.mp3").toStdString(), &failure));
        player.loadTrack(0, true);
        QCOMPARE(player.errorMessage(),
                 std::optional<QString>("Can't play broken.mp3: " + fileFailureText(failure)));
        QVERIFY(!player.isPlaying());
        // The current track, its duration and the saved name all stay those of good.wav: a load
        // replaces them only once it has succeeded.
        QCOMPARE(player.currentIndex(), std::optional<qint64>(1));
        QCOMPARE(player.duration(), 2.0);
        QCOMPARE(player.settings().stringValue("Quenlo.lastTrack"), std::optional<QString>("good.wav"));
        QCOMPARE(rig.nowPlaying->states.last(), NowPlayingPlaybackState::Paused);
        QVERIFY(isSilent(rig.output->advanceSeconds(0.5)));

        player.play();
        QVERIFY(player.isPlaying());
        QVERIFY(isSounding(rig.output->advanceSeconds(0.5)));
        player.refreshPlaybackTime();
        // Heard 0.5 s before the failure and 0.5 s after play(). The silent half second between
        // them moved the output on but does not count, so the time is 1.0 and not 1.5.
        QCOMPARE(player.currentTime(), 1.0);
    }

    void engineCannotStartWhileLoading() {
        RigOptions rigOptions = options();
        // The output fails from the very first start, so it is the load made by opening the folder
        // that reports the error, although that load was not asked to play.
        rigOptions.outputFailsToStart = true;
        PlayerRig rig = playerWithMusic(rigOptions);
        MusicPlayer& player = *rig.player;
        QCOMPARE(player.errorMessage(),
                 std::optional<QString>(QStringLiteral("Can't play a.wav: ") + TestOutput::kStartError));
        QVERIFY(!player.isPlaying());
        // Nothing was loaded before, so nothing is kept: no current track, no duration, and
        // neither settings key written, since a failed load must not be remembered as the last
        // track.
        QVERIFY(!player.currentIndex());
        QCOMPARE(player.duration(), 0.0);
        QVERIFY(!player.settings().contains("Quenlo.lastTrack"));
        QVERIFY(!player.settings().contains("Quenlo.lastTrackPath"));
        QVERIFY(!player.engine().isRunning());
    }

    void engineCannotStartWhileATrackPlays() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        playFor(rig, 1, 0.5);
        // The stream is kept from track to track: a load fails to start only once it is lost.
        rig.output->inner().failNow();
        // The loss reaches the player through the event loop, so the test has to wait for it. Only
        // then does the load that follows need to start the output again.
        QTRY_VERIFY(!player.isPlaying());
        rig.output->failStart = true;
        player.loadTrack(2, true);
        QCOMPARE(player.errorMessage(),
                 std::optional<QString>(QStringLiteral("Can't play c.wav: ") + TestOutput::kStartError));
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.currentIndex(), std::optional<qint64>(1));
        QVERIFY(!player.engine().isRunning());

        // What is still loaded resumes where it was, in its own format.
        rig.output->failStart = false;
        player.play();
        QVERIFY(player.isPlaying());
        QCOMPARE(rig.output->format(), (AudioFormat{double(kToneRate), 1}));
        QVERIFY(isSounding(rig.output->advanceSeconds(0.5)));
        player.refreshPlaybackTime();
        // The 0.5 s heard before the loss plus the 0.5 s after it: neither the loss nor the failed
        // load of c.wav moves the position of b.wav.
        QCOMPARE(player.currentTime(), 1.0);
    }

    void playAfterStopStartsFromTheBeginning() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        playFor(rig, 0, 1.0);
        // Stopping goes back to the start but keeps the track loaded, which is why play() needs no
        // new load. After 1.0 s heard, a stop and 0.5 s more, the time is 0.5 and not 1.5.
        player.stop();
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.currentTime(), 0.0);
        QCOMPARE(player.currentIndex(), std::optional<qint64>(0));
        player.play();
        QVERIFY(player.isPlaying());
        QVERIFY(isSounding(rig.output->advanceSeconds(0.5)));
        player.refreshPlaybackTime();
        QCOMPARE(player.currentTime(), 0.5);
    }

    void engineCannotStartOnPlay() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        rig.output->inner().failNow();
        // The engine runs even while the track is paused, so its loss is what shows that the
        // failure has been handled. play() then has to start it anew.
        QTRY_VERIFY(!player.engine().isRunning());
        rig.output->failStart = true;
        QSignalSpy playing(&player, &MusicPlayer::isPlayingChanged);
        player.play();
        QCOMPARE(player.errorMessage(),
                 std::optional<QString>(QStringLiteral("Audio could not start: ") + TestOutput::kStartError));
        QVERIFY(!player.isPlaying());
        // No signal at all: the player must not report playing for a moment and then take it back.
        QCOMPARE(playing.count(), 0);

        rig.output->failStart = false;
        player.play();
        QVERIFY(player.isPlaying());
        QVERIFY(isSounding(rig.output->advanceSeconds(0.2)));
    }

    void playWithNothingLoaded() {
        // The first open fails, so the list is there while nothing is loaded.
        auto opens = std::make_shared<int>(0);
        RigOptions rigOptions = options();
        rigOptions.openAudioFile = [opens](const std::string& path, FileFailure* failure) {
            if ((*opens)++ == 0) {
                *failure = FileFailure::ReadError;
                return std::shared_ptr<const AudioFile>();
            }
            return AudioFile::open(path, failure);
        };
        PlayerRig rig = playerWithMusic(rigOptions);
        MusicPlayer& player = *rig.player;
        QVERIFY(!player.currentIndex());
        // With a list but nothing loaded, play() loads the first track. This is the second open,
        // which the hook passes on to the real one.
        player.play();
        QCOMPARE(player.currentIndex(), std::optional<qint64>(0));
        QVERIFY(player.isPlaying());
        QVERIFY(isSounding(rig.output->advanceSeconds(0.2)));

        // Without a list there is nothing to load. play() then does nothing and, unlike a failed
        // load, leaves no message.
        PlayerRig empty = makePlayer(options());
        empty.player->play();
        QVERIFY(!empty.player->isPlaying());
        QVERIFY(!empty.player->errorMessage());
    }

    void nextAndPreviousWithNothingLoaded_data() {
        QTest::addColumn<bool>("forward");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("next loads the first") << true << qint64(0);
        QTest::newRow("previous loads the last") << false << qint64(2);
    }
    void nextAndPreviousWithNothingLoaded() {
        QFETCH(bool, forward);
        QFETCH(qint64, expected);
        auto opens = std::make_shared<int>(0);
        RigOptions rigOptions = options();
        rigOptions.openAudioFile = [opens](const std::string& path, FileFailure* failure) {
            if ((*opens)++ == 0) return std::shared_ptr<const AudioFile>();
            return AudioFile::open(path, failure);
        };
        PlayerRig rig = playerWithMusic(rigOptions);
        // With no current track there is no neighbour to step to, so each direction enters the
        // list at its own end: forward at index 0, back at index 2.
        forward ? rig.player->next() : rig.player->previous();
        QCOMPARE(rig.player->currentIndex(), std::optional<qint64>(expected));
        QVERIFY(rig.player->isPlaying());
    }

    void nextAndPreviousWrapAround() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        // Loaded without playing, to show that next() starts playback whatever the state before
        // it.
        player.loadTrack(2, false);
        player.next();
        QCOMPARE(player.currentIndex(), std::optional<qint64>(0));
        QVERIFY(player.isPlaying());
        // The new track is still at 0.0 s, below the limit at which previous() restarts a track,
        // so it steps back and wraps from 0 to 2.
        player.previous();
        QCOMPARE(player.currentIndex(), std::optional<qint64>(2));
        QVERIFY(player.isPlaying());

        PlayerRig empty = makePlayer(options());
        empty.player->next();
        empty.player->previous();
        QVERIFY(!empty.player->currentIndex());
    }

    // What the toolbar binds to: whether a track is loaded and whether there is one to play or to go
    // to, each announced by its notify signal and each borne out by what next() then does.
    void whatCanBeDone_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("firstOpenFails");
        QTest::addColumn<bool>("hasTrack");
        // One expectation serves canPlay, canGoNext and canGoPrevious, which agree in each row. It
        // differs from hasTrack only where there is a list with nothing loaded.
        QTest::addColumn<bool>("canSkip");
        QTest::newRow("no folder") << QString() << false << false << false;
        QTest::newRow("an empty folder") << "empty" << false << false << false;
        QTest::newRow("a track loaded") << "music" << false << true << true;
        QTest::newRow("a list, nothing loaded") << "music" << true << false << true;
    }
    void whatCanBeDone() {
        QFETCH(QString, folder);
        QFETCH(bool, firstOpenFails);
        QFETCH(bool, hasTrack);
        QFETCH(bool, canSkip);
        // mkpath also succeeds when the directory is already there, so this can run again for each
        // row.
        QVERIFY(QDir().mkpath(m_dir.filePath("empty")));
        RigOptions rigOptions = options();
        if (firstOpenFails) {
            auto opens = std::make_shared<int>(0);
            rigOptions.openAudioFile = [opens](const std::string& path, FileFailure* failure) {
                if ((*opens)++ == 0) return std::shared_ptr<const AudioFile>();
                return AudioFile::open(path, failure);
            };
        }
        PlayerRig rig = makePlayer(rigOptions);
        MusicPlayer& player = *rig.player;
        // The order matters: the first spy is the one for hasTrack, and the end of the test relies
        // on that.
        const QList<QByteArray> names{"hasTrack", "canPlay", "canGoNext", "canGoPrevious"};
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const QByteArray& name : names) {
            // The property is looked up by name, as a binding does. An unknown name gives an
            // invalid property without a notify signal, so a renamed property fails the check
            // below with its name.
            const QMetaProperty property =
                player.metaObject()->property(player.metaObject()->indexOfProperty(name));
            QVERIFY2(property.hasNotifySignal(), name.constData());
            // The spies are held by pointer because a QSignalSpy cannot be copied or moved into a
            // vector.
            spies.push_back(std::make_unique<QSignalSpy>(&player, property.notifySignal()));
        }
        if (!folder.isEmpty()) player.openFolder(QUrl::fromLocalFile(m_dir.filePath(folder)), false);
        // Opening a folder announces each property even when the folder is empty and the values
        // stay false. With no folder opened, none may be announced.
        for (size_t index = 0; index < spies.size(); ++index)
            QVERIFY2((spies[index]->count() > 0) == !folder.isEmpty(), names[qsizetype(index)].constData());
        QCOMPARE(player.property("hasTrack").toBool(), hasTrack);
        QCOMPARE(player.property("hasTrack").toBool(), player.property("currentTrack").isValid());
        QCOMPARE(player.property("canPlay").toBool(), canSkip);
        QCOMPARE(player.property("canGoNext").toBool(), canSkip);
        QCOMPARE(player.property("canGoPrevious").toBool(), canSkip);

        const qsizetype announced = spies.front()->count();
        player.next();
        QCOMPARE(player.currentIndex().has_value(), canSkip);
        QCOMPARE(player.property("hasTrack").toBool(), canSkip);
        // With a track already loaded, hasTrack is true before and after next(), yet its signal
        // must still come: it announces a change of track, not only a change of the value.
        QCOMPARE(spies.front()->count() > announced, canSkip);
    }

    void previousThreshold_data() {
        QTest::addColumn<double>("heard");
        QTest::addColumn<qint64>("expectedIndex");
        // The two rows pin the limit from both sides: exactly 3.0 s still goes from track 1 to
        // track 0, and anything above restarts track 1. Either way playback goes on from 0.0.
        QTest::newRow("3.0 s goes back") << 3.0 << qint64(0);
        QTest::newRow("3.01 s restarts") << 3.01 << qint64(1);
    }
    void previousThreshold() {
        QFETCH(double, heard);
        QFETCH(qint64, expectedIndex);
        PlayerRig rig = playerWithMusic();
        playFor(rig, 1, heard);
        QCOMPARE(rig.player->currentTime(), heard);
        rig.player->previous();
        QCOMPARE(rig.player->currentIndex(), std::optional<qint64>(expectedIndex));
        QCOMPARE(rig.player->currentTime(), 0.0);
        QVERIFY(rig.player->isPlaying());
    }

    void seeking_data() {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("expectedTime");
        QTest::addColumn<bool>("expectedPlaying");
        // Targets are held within the track: -5 becomes 0 and playback continues, while 30 becomes
        // the duration and playback ends there.
        QTest::newRow("before the start") << -5.0 << 0.0 << true;
        QTest::newRow("inside") << 2.5 << 2.5 << true;
        QTest::newRow("past the end") << 30.0 << kToneSeconds << false;
    }
    void seeking() {
        QFETCH(double, target);
        QFETCH(double, expectedTime);
        QFETCH(bool, expectedPlaying);
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        playFor(rig, 1, 1.0);
        player.seek(target);
        QCOMPARE(player.currentTime(), expectedTime);
        // The offset is where the current schedule begins in the file. Right after a seek nothing
        // of it has been heard, so it equals the current time.
        QCOMPARE(player.playbackOffset(), expectedTime);
        QCOMPARE(player.isPlaying(), expectedPlaying);
        const auto& heard = rig.output->advanceSeconds(0.5);
        QCOMPARE(isSounding(heard), expectedPlaying);
        // Runs the event loop so that a queued completion would be delivered. A seek past the end
        // must stay on track 1 and not move on to track 2.
        QTest::qWait(50);
        QCOMPARE(player.currentIndex(), std::optional<qint64>(1));  // no completion after the end
        if (expectedPlaying) {
            player.refreshPlaybackTime();
            QCOMPARE(player.currentTime(), expectedTime + 0.5);
        }
    }

    void seekingWhilePaused() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        playFor(rig, 0, 0.5);
        player.pause();
        QCOMPARE(player.currentTime(), 0.5);
        player.seek(2);
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.currentTime(), 2.0);
        // The output runs on for 0.3 s in silence, and the position must not follow it: after
        // play() and 1.0 s the time is 2.0 + 1.0 = 3.0.
        QVERIFY(isSilent(rig.output->advanceSeconds(0.3)));
        player.play();
        rig.output->advanceSeconds(1.0);
        player.refreshPlaybackTime();
        QCOMPARE(player.currentTime(), 3.0);
    }

    void playAfterTheEndStartsAgain() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        player.seek(100);
        QCOMPARE(player.currentTime(), kToneSeconds);
        // Playing from the end position would have nothing to schedule, so the player goes back to
        // 0.0 first.
        player.togglePlayback();
        QVERIFY(player.isPlaying());
        QCOMPARE(player.currentTime(), 0.0);
        QVERIFY(isSounding(rig.output->advanceSeconds(0.2)));
        player.togglePlayback();
        QVERIFY(!player.isPlaying());
        // No refresh was called: pausing itself takes over the 0.2 s heard, so the position is
        // right from the moment of the pause.
        QCOMPARE(player.currentTime(), 0.2);
    }

    // Play at the end of a track starts the engine first, as every play does: a play that cannot be
    // heard says why instead of reporting playing.
    void engineCannotStartOnPlayAtTheEnd() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        player.seek(100);
        // The engine is lost while the track stands at its end, so the play below has both to
        // start the engine and to go back to the beginning.
        rig.output->inner().failNow();
        QTRY_VERIFY(!player.engine().isRunning());
        rig.output->failStart = true;
        player.play();
        QCOMPARE(player.errorMessage(),
                 std::optional<QString>(QStringLiteral("Audio could not start: ") + TestOutput::kStartError));
        QVERIFY(!player.isPlaying());

        rig.output->failStart = false;
        player.play();
        QVERIFY(player.isPlaying());
        QCOMPARE(player.currentTime(), 0.0);
        QVERIFY(isSounding(rig.output->advanceSeconds(0.2)));
    }

    // A pause that reaches the model before a completion raised just ahead of it: the next track is
    // loaded, not played, and nothing more is heard.
    void completionAfterAPauseLoadsTheNextTrackPaused() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        player.loadTrack(0, true);
        // Leaves 0.1 s to play, so the 0.3 s rendered next surely contain the end of the track.
        player.seek(kToneSeconds - 0.1);
        // The end is rendered and its completion raised; no event is handled before the pause.
        rig.output->advanceSeconds(0.3);
        player.pause();
        QTRY_COMPARE(player.currentIndex(), std::optional<qint64>(1));
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.currentTime(), 0.0);
        QVERIFY(!isSounding(rig.output->advanceSeconds(0.3)));
        player.play();
        QVERIFY(isSounding(rig.output->advanceSeconds(0.2)));
    }

    void seekWithNothingLoaded() {
        PlayerRig rig = makePlayer(options());
        const qint64 generation = rig.player->playbackGeneration();
        rig.player->seek(3);
        // An unchanged generation shows that nothing was scheduled, not merely that the time
        // stayed at 0.
        QCOMPARE(rig.player->playbackGeneration(), generation);
        QCOMPARE(rig.player->currentTime(), 0.0);
    }

    void lastTrackCompletionStartsTheFirst() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        player.loadTrack(2, true);
        player.seek(3.8);
        // From 3.8 s this passes the end of c.wav. The completion is handled in the wait below,
        // and as the output is not advanced again, the first track is still at 0.0.
        rig.output->advanceSeconds(0.3);
        QTRY_COMPARE(player.currentIndex(), std::optional<qint64>(0));
        QVERIFY(player.isPlaying());
        QCOMPARE(player.currentTime(), 0.0);
    }

    // A folder of its own with two 20-second tones at 8000 frames per second, mono: one.wav at
    // 1000 Hz, two.wav at 500 Hz. The player has loaded one.wav and played half a second of it.
    PlayerRig playingOwnFolder(const QString& name) {
        const QString folder = m_dir.filePath(name);
        QDir().mkpath(folder);
        fixtures::Tone tone;
        tone.seconds = 20;
        tone.sampleRate = kToneRate;
        tone.channels = 1;
        // QVERIFY returns without a value and cannot be used in a function that returns one. A
        // failure gives an empty rig instead, so callers must check rig.player before using it.
        if (!fixtures::makeTone(folder + "/one.wav", tone)) return {};
        // A different pitch for the second track lets a test tell by ear, so to speak, which file
        // it hears.
        tone.frequency = 500;
        if (!fixtures::makeTone(folder + "/two.wav", tone)) return {};
        PlayerRig rig = makePlayer(options());
        rig.player->openFolder(QUrl::fromLocalFile(folder), false);
        playFor(rig, 0, 0.5);
        return rig;
    }

    // A mono file at 44.1 kHz on a 48 kHz stereo device: converted as it plays, at its own pitch and
    // level on both sides, while the duration, the clock and seeks stay in the file's own time.
    void fileOfAnotherFormatKeepsItsTime() {
        const QString folder = m_dir.filePath("other-format");
        QDir().mkpath(folder);
        fixtures::Tone tone;
        tone.seconds = 4;
        tone.channels = 1;
        QVERIFY(fixtures::makeTone(folder + "/tone.wav", tone));
        RigOptions rigOptions = options();
        rigOptions.deviceFormat = {48000, 2};
        PlayerRig rig = makePlayer(rigOptions);
        MusicPlayer& player = *rig.player;
        player.openFolder(QUrl::fromLocalFile(folder), false);
        QCOMPARE(player.duration(), 4.0);

        player.play();
        const std::vector<float> heard = rig.output->advanceSeconds(1.0);
        // The samples are interleaved: 48000 frames of two channels make 96000 floats.
        QCOMPARE(heard.size(), std::size_t(2 * 48000));
        player.refreshPlaybackTime();
        QCOMPARE(player.currentTime(), 1.0);
        for (int side = 0; side < 2; ++side) {
            const std::vector<float> channel = analysis::channel(heard, 2, side);
            // Leaves out the first 4800 frames, 0.1 s, so that the measurement covers the steady
            // tone and not its onset. The span points into the vector above and is valid only as
            // long as that is.
            const std::span<const float> steady = std::span(channel).subspan(4800);
            // Playing 44.1 kHz frames at 48 kHz unconverted would raise 1000 Hz to about 1088 Hz,
            // far outside this 1 Hz.
            QCOMPARE_LT(std::abs(analysis::zeroCrossingFrequency(steady, 48000) - tone.frequency), 1.0);
            const double level = analysis::toneAmplitude(steady, tone.frequency, 48000);
            // The player's volume scales the output, so the expected level is the tone's amplitude
            // times the volume. 0.1 dB allows about 1.2 percent either way.
            QVERIFY2(std::abs(analysis::toDecibels(level / (tone.amplitude * player.volume()))) < 0.1,
                     qPrintable(QString::number(level)));
        }

        player.seek(3.0);
        rig.output->advanceSeconds(0.5);
        player.refreshPlaybackTime();
        // 3.0 + 0.5 in the file's seconds. Counting device frames at the file's rate would give
        // 3.0 + 24000 / 44100, about 3.54.
        QCOMPARE(player.currentTime(), 3.5);
        QCOMPARE(player.currentIndex(), std::optional<qint64>(0));
    }

    void trackKeepsItsFile_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("deleted") << "deleted";
        QTest::newRow("replaced by another file") << "replaced";
    }
    void trackKeepsItsFile() {
        QFETCH(QString, change);
        // Each row spoils its file, so each has a folder of its own.
        PlayerRig rig = playingOwnFolder("kept-" + change);
        QVERIFY(rig.player);
        MusicPlayer& player = *rig.player;
        const QString path = m_dir.filePath("kept-" + change + "/one.wav");
        fixtures::Tone other;
        // The replacement differs in pitch and is only 1 s long, so playing from it at 10 s would
        // show in both the frequency and the position.
        other.frequency = 250;
        other.seconds = 1;
        QVERIFY(fixtures::changeUnderneath(path, change, other));
        // The seek goes far beyond what has been heard, so the audio that follows has to come from
        // the file opened earlier and not from the path as it is now.
        player.seek(10);
        const std::vector<float> heard = rig.output->advanceSeconds(1.0);
        // 1000 Hz is one.wav as first opened. The replacement would give 250 Hz and a move to the
        // next track 500 Hz.
        QCOMPARE_LT(std::abs(analysis::zeroCrossingFrequency(heard, kToneRate) - 1000), 5.0);
        player.refreshPlaybackTime();
        QCOMPARE(player.currentTime(), 11.0);
        QCOMPARE(player.currentIndex(), std::optional<qint64>(0));
        QVERIFY(player.isPlaying());
        QVERIFY(!player.errorMessage());
    }

    // What was read before the file was cut short is heard; then the player pauses and says why.
    void fileCutShortWhilePlayingPausesWithTheReason() {
        PlayerRig rig = playingOwnFolder("cut-while-playing");
        QVERIFY(rig.player);
        MusicPlayer& player = *rig.player;
        // Leaves 8000 bytes of a file that held 160000 frames, so the missing part is reached
        // soon.
        QVERIFY(QFile::resize(m_dir.filePath("cut-while-playing/one.wav"), 8000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The condition itself moves the audio on by 0.1 s at each poll, and the event
                // loop runs in between. Waiting alone would never use up what was read before the
                // cut.
                rig.output->advanceSeconds(0.1);
                return player.errorMessage().has_value();
            },
            10000));
        QCOMPARE(player.errorMessage(),
                 std::optional<QString>("Can't play one.wav: The file was cut short while it was playing."));
        QVERIFY(!player.isPlaying());
        // A read failure is not a completion: the player stays on one.wav and does not go on to
        // two.wav.
        QCOMPARE(player.currentIndex(), std::optional<qint64>(0));
        QCOMPARE(rig.nowPlaying->states.last(), NowPlayingPlaybackState::Paused);
        QVERIFY(isSilent(rig.output->advanceSeconds(0.3)));
    }

    void staleCompletionChangesNothing() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        player.loadTrack(0, true);
        rig.output->advanceSeconds(0.5);
        // The seek discards the first segment, whose completion still arrives.
        player.seek(1.0);
        // Taken after the seek, which makes a schedule of its own, so that any further change
        // could only come from the late completion.
        const qint64 generation = player.playbackGeneration();
        QSignalSpy current(&player, &MusicPlayer::currentIndexChanged);
        QSignalSpy playing(&player, &MusicPlayer::isPlayingChanged);
        QTest::qWait(200);
        QCOMPARE(current.count(), 0);
        QCOMPARE(playing.count(), 0);
        QCOMPARE(player.playbackGeneration(), generation);
        QVERIFY(player.isPlaying());

        // A completion for a model that is gone finds nothing to do.
        player.stop();
        rig.player.reset();
        QTest::qWait(100);
    }

    void segmentCutAt32BitsContinues() {
        auto longFile = std::make_shared<LongerThanASegmentFile>();
        RigOptions rigOptions = options();
        // The path is ignored: every track in the list, broken.mp3 included, opens as this one
        // object, so the starts of all loads end up in a single list.
        rigOptions.openAudioFile = [longFile](const std::string&, FileFailure*) { return longFile; };
        PlayerRig rig = makePlayer(rigOptions);
        MusicPlayer& player = *rig.player;
        player.openFolder(QUrl::fromLocalFile(m_mixed), false);
        player.loadTrack(1, true);
        // Attached after the load, so they count only what happens from the first segment's end
        // onwards.
        QSignalSpy playing(&player, &MusicPlayer::isPlayingChanged);
        QSignalSpy current(&player, &MusicPlayer::currentIndexChanged);

        // A little more than the segment holds, so that its end is rendered and reported.
        const int64_t segmentAndSome = LongerThanASegmentFile::kReadableFrames + 100;
        rig.output->advanceFrames(segmentAndSome);
        // The position in seconds at which the second segment begins. It is compared exactly,
        // which the choice of kRate allows.
        const double cut = double(kMaxSegmentFrames) / LongerThanASegmentFile::kRate;
        QTRY_COMPARE(player.playbackOffset(), cut);
        // The decoder thread opens the continuation's reader on its own time. Earlier readers (the
        // folder's own load among them) may already make two starts, so wait for this one itself.
        QTRY_COMPARE(longFile->starts().back(), int64_t(kMaxSegmentFrames));
        const std::vector<int64_t> starts = longFile->starts();
        // The start just before the continuation is the load's own, at frame 0. Together they show
        // that the file was continued at the cut and not begun again.
        QCOMPARE(starts[starts.size() - 2], 0);
        QCOMPARE(current.count(), 0);
        QVERIFY(player.isPlaying());
        QCOMPARE(playing.count(), 1);  // the continuation's own schedule, still playing
        QVERIFY(player.property("isPlaying").toBool());
        QVERIFY(isSounding(rig.output->advanceFrames(segmentAndSome)));

        // The last segment reaches the end of the file: now the player moves on.
        QTRY_COMPARE(current.count(), 1);
        QTRY_COMPARE(longFile->starts().back(), 0);
    }

    void refreshFollowsTheNodeClock() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        player.loadTrack(0, true);
        struct Step {
            double heardSeconds;
            double expectedTime;
            bool publishes;
        };
        // The seconds add up: 2.9, 3.0, 3.99, 4.0. Now Playing is not updated at every refresh,
        // nor at every new whole second: reaching 3.0 and 3.99 publishes, reaching 2.9 and 4.0
        // does not.
        const Step steps[] = {{2.9, 2.9, false}, {0.1, 3.0, true}, {0.99, 3.99, true}, {0.01, 4.0, false}};
        for (const Step& step : steps) {
            rig.output->advanceSeconds(step.heardSeconds);
            // Counted after the advance and before the refresh, so the difference is what the
            // refresh alone published.
            const qsizetype published = rig.nowPlaying->infos.size();
            player.refreshPlaybackTime();
            QCOMPARE(player.currentTime(), step.expectedTime);
            QCOMPARE(rig.nowPlaying->infos.size(), published + (step.publishes ? 1 : 0));
        }
        // The node's clock runs on past the end until the completion is handled; the time does not.
        rig.output->advanceSeconds(2.5);
        player.refreshPlaybackTime();
        QCOMPARE(player.currentTime(), player.duration());
    }

    void refreshWhilePausedChangesNothing() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        // 3.0 s is a position at which a refresh during playback publishes, as the test above
        // shows, so the absence of one here is due to the pause.
        playFor(rig, 0, 3.0);
        player.pause();
        rig.output->advanceSeconds(0.5);
        QSignalSpy time(&player, &MusicPlayer::currentTimeChanged);
        const qsizetype published = rig.nowPlaying->infos.size();
        player.refreshPlaybackTime();
        QCOMPARE(time.count(), 0);
        QCOMPARE(rig.nowPlaying->infos.size(), published);
        QCOMPARE(player.currentTime(), 3.0);
    }

    void nowPlayingFollowsTheTransport() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        playFor(rig, 0, 1.5);
        player.pause();
        NowPlayingInfo expected{"Alpha", "Artist A", "Album A", kToneSeconds, 1.5, 0.0};
        QCOMPARE(rig.nowPlaying->states.last(), NowPlayingPlaybackState::Paused);
        QCOMPARE(*rig.nowPlaying->infos.last(), expected);

        player.play();
        // Resuming changes only the rate. The elapsed time stays 1.5, as nothing has been heard
        // since the pause.
        expected.playbackRate = 1.0;
        QCOMPARE(rig.nowPlaying->states.last(), NowPlayingPlaybackState::Playing);
        QCOMPARE(*rig.nowPlaying->infos.last(), expected);

        player.stop();
        // After a stop the track is still described, now at 0.0 s with rate 0, and the state is
        // Paused, as the track remains loaded.
        expected = {"Alpha", "Artist A", "Album A", kToneSeconds, 0.0, 0.0};
        QCOMPARE(player.currentIndex(), std::optional<qint64>(0));
        QCOMPARE(rig.nowPlaying->states.last(), NowPlayingPlaybackState::Paused);
        QCOMPARE(*rig.nowPlaying->infos.last(), expected);

        player.loadTrack(2, false);
        // With no title to show, the file name takes its place, and artist and album are empty.
        expected = {"c.wav", "", "", kToneSeconds, 0.0, 0.0};
        QCOMPARE(*rig.nowPlaying->infos.last(), expected);

        // No track (a folder whose first file fails): the information is cleared, the state left alone.
        player.openFolder(QUrl::fromLocalFile(m_mixed), false);
        QVERIFY(!player.currentIndex());
        // The first two entries come from loading c.wav paused. "info none" follows them directly
        // with no state entry between or after, which is what proves the state untouched.
        QCOMPARE(rig.log->mid(rig.log->size() - 3), (QStringList{"state 2", "info c.wav", "info none"}));
    }

    void remoteCommandsRunOnTheMainThread() {
        PlayerRig rig = playerWithMusic();
        MusicPlayer& player = *rig.player;
        struct Case {
            RemoteCommand command;
            std::optional<double> position;
            RemoteCommandStatus status;
        };
        const auto send = [&](RemoteCommand command, std::optional<double> position) {
            RemoteCommandStatus status{};
            // The handler runs on another thread, and joining it makes status safe to read here.
            // The main thread is blocked meanwhile, so a handler that waited for the main thread
            // would hang the test.
            std::thread([&] { status = rig.remote->handlerFor(command)({command, position}); }).join();
            return status;
        };

        QCOMPARE(send(RemoteCommand::Play, std::nullopt), RemoteCommandStatus::Success);
        QVERIFY(!player.isPlaying());  // nothing happens before the main thread gets to it
        QTRY_VERIFY(player.isPlaying());

        QCOMPARE(send(RemoteCommand::NextTrack, std::nullopt), RemoteCommandStatus::Success);
        QTRY_COMPARE(player.currentIndex(), std::optional<qint64>(1));

        QCOMPARE(send(RemoteCommand::ChangePlaybackPosition, 30.0), RemoteCommandStatus::Success);
        // The position is limited as in seek(): 30 ends at the duration and -2 at 0.0.
        QTRY_COMPARE(player.currentTime(), kToneSeconds);
        QCOMPARE(send(RemoteCommand::ChangePlaybackPosition, -2.0), RemoteCommandStatus::Success);
        QTRY_COMPARE(player.currentTime(), 0.0);

        const qint64 generation = player.playbackGeneration();
        // Without a position there is nothing to seek to, and the handler says so at once. The
        // wait and the unchanged generation show that nothing was queued either.
        QCOMPARE(send(RemoteCommand::ChangePlaybackPosition, std::nullopt),
                 RemoteCommandStatus::CommandFailed);
        QTest::qWait(50);
        QCOMPARE(player.playbackGeneration(), generation);

        // The track is at 0.0 s, so this goes back a track instead of restarting. It also starts
        // playback, which the seek past the end had stopped, so the toggle that follows pauses.
        QCOMPARE(send(RemoteCommand::PreviousTrack, std::nullopt), RemoteCommandStatus::Success);
        QTRY_COMPARE(player.currentIndex(), std::optional<qint64>(0));
        QCOMPARE(send(RemoteCommand::TogglePlayPause, std::nullopt), RemoteCommandStatus::Success);
        QTRY_VERIFY(!player.isPlaying());

        const qsizetype published = rig.nowPlaying->infos.size();
        QCOMPARE(send(RemoteCommand::Pause, std::nullopt), RemoteCommandStatus::Success);
        // The player is already paused, so its state cannot show that the command arrived. A pause
        // publishes the information again, and that one new entry is the sign to wait for.
        QTRY_COMPARE(rig.nowPlaying->infos.size(), published + 1);
        QVERIFY(!player.isPlaying());

        // The remote keeps its handlers after the player is gone. A command still answers Success,
        // and its queued work must find no player and publish nothing.
        rig.player.reset();
        QCOMPARE(send(RemoteCommand::Play, std::nullopt), RemoteCommandStatus::Success);
        QTest::qWait(50);
        QCOMPARE(rig.nowPlaying->infos.size(), published + 1);
    }
};

// Provides a main() with a QCoreApplication, so events and timers work without a display. The moc
// output is included after it because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(MusicPlayerTransportTest)
#include "tst_music_player_transport.moc"
