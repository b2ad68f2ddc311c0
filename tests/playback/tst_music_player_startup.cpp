// The model's start-up from empty, full and damaged stores, its notifications, and the equalizer.
#include <cmath>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/AudioEngine.h"
#include "engine/EqualizerUnit.h"
#include "support/AudioAnalysis.h"
#include "support/Fixtures.h"
#include "support/PlayerRig.h"

using namespace quenlo;
using namespace quenlo::testing;

namespace {

// QCOMPARE treats two floats as equal when they are merely close, so a test that needs the
// identical value compares these integers instead. The copy goes through memcpy because reading a
// float through an integer pointer is undefined in C++.
quint32 bitsOf(float value) {
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A file that can't be opened reads as an empty string, so a check that some text is absent also
// passes when the file was never created.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Tones at each band's centre, one a track, played to hear what the equalizer does there.
constexpr int kProbeRate = 48000;
// Low enough to leave headroom for boosts: 12 dB multiplies the amplitude by about 3.98, so at
// volume 1.7 that band alone brings the tone to about 0.68, still below full scale.
constexpr double kProbeAmplitude = 0.1;

// Writes one mono file for each band and stops at the first that can't be made. The result must be
// checked, since later tests index the tracks by band.
bool makeBandProbes(const QString& folder) {
    QDir().mkpath(folder);
    for (std::size_t band = 0; band < MusicPlayer::eqFrequencies.size(); ++band) {
        fixtures::Tone tone;
        tone.frequency = MusicPlayer::eqFrequencies[band];
        // verifyHeardBands takes 0.5 s to settle and 0.5 s to measure, so 1.5 s leaves 0.5 s to
        // spare and the track does not end inside the measured stretch.
        tone.seconds = 1.5;
        tone.sampleRate = kProbeRate;
        tone.channels = 1;
        tone.amplitude = kProbeAmplitude;
        // Floating-point samples keep the quiet tone free of integer rounding, which would
        // otherwise add its own error to the measured level.
        tone.codecArgs = {"-c:a", "pcm_f32le"};
        // The names run from 1.wav in band order, so that the sorted folder gives track index 0
        // for band 0 and so on. verifyHeardBands depends on that match.
        if (!fixtures::makeTone(QString("%1/%2.wav").arg(folder).arg(band + 1), tone)) return false;
    }
    return true;
}

// A rig whose device plays the probes in their own format, so that the bands are heard at the rate
// the filters were designed for.
RigOptions probing(const QString& settingsPath) {
    RigOptions options{settingsPath};
    options.deviceFormat = {kProbeRate, 1};
    return options;
}

// Plays each probe and compares what is heard at its band's centre with the five one-octave peaking
// bands at `gains` in series, or with nothing at all when the equalizer is off.
void verifyHeardBands(PlayerRig& rig, const QString& probes, const QList<float>& gains, bool enabled) {
    MusicPlayer& player = *rig.player;
    // Opening the probes replaces whatever list the player had, so this check can run several
    // times on one rig, or after another folder has been restored.
    player.openFolder(QUrl::fromLocalFile(probes), false);
    QCOMPARE(player.tracks().size(), qsizetype(MusicPlayer::eqFrequencies.size()));
    for (std::size_t band = 0; band < MusicPlayer::eqFrequencies.size(); ++band) {
        player.loadTrack(qint64(band), true);
        QVERIFY(player.isPlaying());
        rig.output->advanceSeconds(0.5);  // past the filters' start
        const std::vector<float> mono =
            analysis::channel(rig.output->advanceSeconds(0.5), rig.output->format().channelCount, 0);
        const double centre = MusicPlayer::eqFrequencies[band];
        // Dividing by the probe's own level and the volume leaves what the equalizer did. At
        // volume 0.8 an untouched tone is heard at 0.1 * 0.8 = 0.08, which gives a ratio of 1 and
        // therefore 0 dB.
        const double heard = analysis::toDecibels(analysis::toneAmplitude(mono, centre, kProbeRate) /
                                                  (kProbeAmplitude * player.volume()));
        // Filters in series multiply their amplitudes, so their decibels add. Neighbouring bands
        // count too: a 6 dB boost in one band also lifts the next centres slightly. With the
        // equalizer off the loop does not run and 0 dB is expected.
        double expected = 0;
        for (qsizetype other = 0; enabled && other < gains.size(); ++other)
            expected += analysis::peakingGainDb(centre, MusicPlayer::eqFrequencies[std::size_t(other)], 1.0,
                                                gains[other], kProbeRate);
        // A tolerance of 0.1 dB is about 1.2 percent in amplitude. A failed check returns from
        // this helper alone: the test is marked as failed, but the caller carries on with its next
        // statement.
        QVERIFY2(
            std::abs(heard - expected) < 0.1,
            qPrintable(QString("%1 Hz: heard %2 dB, expected %3 dB").arg(centre).arg(heard).arg(expected)));
    }
}

const QList<float> kFlat{0, 0, 0, 0, 0};
// The order in which the model is expected to set up the media keys. emptyStore walks it twice,
// once for enabling and once for the handlers.
const QStringList kMediaKeyOrder{"play", "pause", "toggle", "next", "previous", "position"};

}  // namespace

// The tests share just the two audio folders, which initTestCase makes once before the others run.
// Each test builds its own player on its own settings file, so they do not depend on one another's
// order.
class MusicPlayerStartUpTest : public QObject {
    Q_OBJECT

private:
    // Holds the audio folders and the settings files, and removes them all when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_music;
    QString m_probes;
    // Raised before each use, so the first file is store-1.conf and no two calls to store() share
    // a path.
    int m_storeCount = 0;

    // A settings file of its own for each player, holding `content` when given.
    QString store(const QByteArray& content = {}) {
        const QString path = m_dir.filePath(QStringLiteral("store-%1.conf").arg(++m_storeCount));
        // Null and empty differ here: without an argument no file is created at all, while an
        // empty but non-null array would create an empty file.
        if (!content.isNull()) fixtures::writeBytes(path, content);
        return path;
    }

private slots:
    void initTestCase() {
        m_music = m_dir.filePath("music");
        QVERIFY(makeMusicFolder(m_music));
        m_probes = m_dir.filePath("probes");
        QVERIFY(makeBandProbes(m_probes));
    }

    // Checks the defaults, then that start-up left the store alone, then the order of the start-up
    // calls, and last that a second player on the same file behaves as the first did.
    void emptyStore() {
        const QString settings = store();
        PlayerRig rig = makePlayer(probing(settings));
        MusicPlayer& player = *rig.player;
        QCOMPARE(player.volume(), 0.8);
        QCOMPARE(player.engine().mainMixer().outputVolume(), 0.8f);
        QVERIFY(player.eqEnabled());
        QCOMPARE(player.eqGains(), kFlat);
        QVERIFY(!player.includeSubfolders());
        QVERIFY(player.folderURL().isEmpty());
        QVERIFY(player.tracks().isEmpty());
        QVERIFY(!player.currentIndex());
        QVERIFY(!player.currentTrack());
        QVERIFY(!player.isPlaying());
        QVERIFY(!player.eqVisible());
        QVERIFY(!player.errorMessage());
        QVERIFY(!player.engine().isRunning());

        // Nothing is written at start-up, so the store stays empty.
        QVERIFY(!player.settings().contains("Quenlo.volume"));
        // The player is destroyed before the file is read, so a write made during its destruction
        // would be caught as well.
        rig.player.reset();
        QVERIFY(!readAll(settings).contains("Quenlo."));

        // Fourteen entries in all: six keys enabled, then six handlers installed, then Now Playing
        // told that there is no track, then the creation callback. Comparing the whole list also
        // rules out extra calls.
        QStringList expected;
        for (const QString& key : kMediaKeyOrder) expected << "enable " + key;
        for (const QString& key : kMediaKeyOrder) expected << "handler " + key;
        expected << "info none"
                 << "created";
        QCOMPARE(*rig.log, expected);
        for (const auto& [command, on] : rig.remote->enabled) QVERIFY(on);

        // Nothing was stored, so a player started again is the same: with nothing loaded, play does
        // nothing; with a track, the equalizer is on and flat.
        PlayerRig again = makePlayer(probing(settings));
        again.player->play();
        QVERIFY(!again.player->isPlaying());
        QCOMPARE(again.player->currentTime(), 0.0);
        QCOMPARE(again.player->duration(), 0.0);
        verifyHeardBands(again, m_probes, kFlat, true);
    }

    // Stored values are not all treated alike: gains of 20 and -20 are brought to 12 and -12,
    // while a volume of 1.7 is accepted as it stands and reaches the mixer.
    void fullStore() {
        const QByteArray content =
            "[General]\n"
            "Quenlo.volume=1.7\n"
            "Quenlo.eqGains=20, -20, 0, 5.5, 3\n"
            "Quenlo.eqEnabled=false\n"
            "Quenlo.includeSubfolders=false\n"
            "Quenlo.folderPath=" +
            m_music.toUtf8() +
            "\n"
            "Quenlo.lastTrack=c.wav\n"
            "Quenlo.lastTrackPath=" +
            m_music.toUtf8() + "/b.wav\n";
        PlayerRig rig = makePlayer(probing(store(content)));
        MusicPlayer& player = *rig.player;
        QCOMPARE(player.volume(), 1.7);
        QCOMPARE(player.engine().mainMixer().outputVolume(), 1.7f);
        QCOMPARE(player.settings().numberValue("Quenlo.volume"), std::optional<double>(1.7));
        const QList<float> gains{12, -12, 0, 5.5f, 3};
        QCOMPARE(player.eqGains(), gains);
        QVERIFY(!player.eqEnabled());

        QCOMPARE(player.tracks().size(), 3);
        QCOMPARE(player.folderURL(), QUrl::fromLocalFile(m_music));
        // The two stored track entries disagree on purpose of the check: lastTrack names c.wav and
        // lastTrackPath names b.wav. The path wins, which gives index 1 in the sorted folder.
        QCOMPARE(player.currentIndex(), std::optional<qint64>(1));
        QCOMPARE(player.currentTrack()->title(), QStringLiteral("Beta"));
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.currentTime(), 0.0);
        QCOMPARE(player.duration(), kToneSeconds);
        QCOMPARE(player.playbackSampleRate(), double(kToneRate));
        // A restored track is loaded but not started: the engine already runs, while the player
        // reports that it is not playing and stands at 0.
        QVERIFY(player.engine().isRunning());

        // The restore loads the track before the media keys are installed, and Now Playing is last.
        const qsizetype firstKey = rig.log->indexOf("enable play");
        // indexOf finds the first entry, which is the one from the restore. The same text appears
        // again near the end of the log, where the next check looks for it.
        QVERIFY(rig.log->indexOf("info Beta") < firstKey);
        QCOMPARE(rig.log->mid(rig.log->size() - 3), (QStringList{"state 2", "info Beta", "created"}));

        // The stored gains are kept but not heard: the equalizer was stored off.
        verifyHeardBands(rig, m_probes, gains, false);
        // Switching on must bring back the clamped gains without their being set again, so the
        // same rig is heard before and after.
        player.setEQEnabled(true);
        verifyHeardBands(rig, m_probes, gains, true);
    }

    void damagedStoreGivesDefaults_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("\xff\xfe\x00\x01\x80[[[=\x02\nQuenlo.volume\n", 23);
        // The gains hold five entries, but one is not a number. The whole list is then dropped, so
        // the result is flat and not a mix of the four readable values with a zero.
        QTest::newRow("wrong kinds") << QByteArray(
            "[General]\nQuenlo.volume=loud\nQuenlo.eqEnabled=maybe\n"
            "Quenlo.eqGains=1, 2, x, 4, 5\nQuenlo.folderPath=1, 2\n"
            "Quenlo.folderBookmark=not bytes\n");
        QTest::newRow("four gains") << QByteArray("[General]\nQuenlo.eqGains=1, 2, 3, 4\n");
        QTest::newRow("six gains") << QByteArray("[General]\nQuenlo.eqGains=1, 2, 3, 4, 5, 6\n");
        QTest::newRow("truncated") << QByteArray("[General]\nQuenlo.eqGains=1, 2, 3");
        // Qt converts the texts nan, inf and -inf to doubles successfully, so these rows need a
        // check that the number is finite, not just that it parses.
        QTest::newRow("volume nan") << QByteArray("[General]\nQuenlo.volume=nan\n");
        QTest::newRow("volume inf") << QByteArray("[General]\nQuenlo.volume=inf\n");
        QTest::newRow("volume -inf") << QByteArray("[General]\nQuenlo.volume=-inf\n");
    }
    // Damage is handled silently: the results are those of an empty store, and no error message is
    // shown, even for an unusable folder path.
    void damagedStoreGivesDefaults() {
        QFETCH(QByteArray, content);
        PlayerRig rig = makePlayer(probing(store(content)));
        MusicPlayer& player = *rig.player;
        QCOMPARE(player.volume(), 0.8);
        QCOMPARE(player.engine().mainMixer().outputVolume(), 0.8f);
        QVERIFY(player.eqEnabled());
        QCOMPARE(player.eqGains(), kFlat);
        QVERIFY(player.tracks().isEmpty());
        QVERIFY(!player.errorMessage());
        verifyHeardBands(rig, m_probes, kFlat, true);
    }

    void storedSwitchAndSubfolders_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("eqEnabled");
        QTest::addColumn<bool>("includeSubfolders");
        // With neither key stored, the equalizer defaults to on and the subfolders to off.
        QTest::newRow("absent") << QByteArray("[General]\n") << true << false;
        QTest::newRow("stored off, deep")
            << QByteArray("[General]\nQuenlo.eqEnabled=false\nQuenlo.includeSubfolders=true\n") << false
            << true;
        QTest::newRow("stored on") << QByteArray("[General]\nQuenlo.eqEnabled=true\n") << true << false;
    }
    void storedSwitchAndSubfolders() {
        QFETCH(QByteArray, content);
        QFETCH(bool, eqEnabled);
        QFETCH(bool, includeSubfolders);
        PlayerRig rig = makePlayer(probing(store(content)));
        QCOMPARE(rig.player->eqEnabled(), eqEnabled);
        QCOMPARE(rig.player->includeSubfolders(), includeSubfolders);
        // A boost tells an equalizer that is on from one that is off.
        rig.player->setEQGain(6, 2);
        // setEQGain takes the gain first and the band index second, so the 6 dB stands at index 2
        // here. When the equalizer is off, the same gains are passed but 0 dB is expected
        // everywhere.
        verifyHeardBands(rig, m_probes, {0, 0, 6, 0, 0}, eqEnabled);
    }

    void everyAssignmentNotifies() {
        PlayerRig rig = makePlayer(probing(store()));
        MusicPlayer& player = *rig.player;
        // The spies are attached after start-up, so the counts below hold just the signals from
        // the calls that follow.
        QSignalSpy volume(&player, &MusicPlayer::volumeChanged);
        QSignalSpy visible(&player, &MusicPlayer::eqVisibleChanged);
        QSignalSpy error(&player, &MusicPlayer::errorMessageChanged);
        QSignalSpy enabled(&player, &MusicPlayer::eqEnabledChanged);
        // These values equal the ones the player already has, so a setter that skipped unchanged
        // values would send nothing and fail the counts.
        player.setVolume(0.8);
        player.setVolume(0.8);
        player.setEqVisible(false);
        player.setEqVisible(false);
        player.dismissError();
        player.setEQEnabled(true);
        player.setEQEnabled(true);
        QCOMPARE(volume.count(), 2);
        QCOMPARE(visible.count(), 2);
        QCOMPARE(error.count(), 1);
        QCOMPARE(enabled.count(), 2);
        // The hook writes even an unchanged volume, so a first write happens without any change.
        QCOMPARE(player.settings().numberValue("Quenlo.volume"), std::optional<double>(0.8));
        // A real change must have reached both the mixer and the store by the time the setter
        // returns, as no event loop runs in between.
        player.setVolume(0.3);
        QCOMPARE(player.engine().mainMixer().outputVolume(), 0.3f);
        QCOMPARE(player.settings().numberValue("Quenlo.volume"), std::optional<double>(0.3));
    }

    void tracksAndIndexMoveCurrentTrack() {
        PlayerRig rig = makePlayer(probing(store()));
        MusicPlayer& player = *rig.player;
        QSignalSpy current(&player, &MusicPlayer::currentTrackChanged);
        QSignalSpy tracks(&player, &MusicPlayer::tracksChanged);
        QSignalSpy index(&player, &MusicPlayer::currentIndexChanged);
        // Opening a folder also loads its first track, which is why the index is set and Alpha
        // becomes current without a call to loadTrack.
        player.openFolder(QUrl::fromLocalFile(m_music), false);
        QCOMPARE(tracks.count(), 1);
        QCOMPARE(index.count(), 2);  // cleared by the scan, then set by the load
        // The current track depends on both the list and the index, so it is announced once for
        // either: 1 + 2 = 3 here. The load below moves only the index and brings it to 4.
        QCOMPARE(current.count(), tracks.count() + index.count());
        QCOMPARE(player.property("currentTrack").value<MusicTrack>().title(), QStringLiteral("Alpha"));
        player.loadTrack(2, false);
        QCOMPARE(current.count(), 4);
        QVERIFY(player.property("currentIndex").toLongLong() == 2);
    }

    void gainChanges_data() {
        QTest::addColumn<float>("gain");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<float>("expected");
        QTest::newRow("above the range") << 15.0f << 2 << true << 12.0f;
        QTest::newRow("below the range") << -30.0f << 0 << true << -12.0f;
        QTest::newRow("inside") << 2.7f << 4 << true << 2.7f;
        // Indexes 5 and -1 lie just outside the valid 0 to 4. Their expected gain goes unused,
        // because the test returns before comparing it.
        QTest::newRow("index 5") << 3.0f << 5 << false << 0.0f;
        QTest::newRow("index -1") << 3.0f << -1 << false << 0.0f;
    }
    void gainChanges() {
        QFETCH(float, gain);
        QFETCH(int, index);
        QFETCH(bool, changes);
        QFETCH(float, expected);
        PlayerRig rig = makePlayer(probing(store()));
        MusicPlayer& player = *rig.player;
        QSignalSpy gains(&player, &MusicPlayer::eqGainsChanged);
        player.setEQGain(gain, index);
        QCOMPARE(gains.count(), changes ? 1 : 0);
        // A rejected index must not write either, so the key is still absent. An accepted gain
        // stores the list at once.
        const auto stored = player.settings().arrayValue("Quenlo.eqGains");
        QCOMPARE(stored.has_value(), changes);
        // Returns here because the checks below use the index directly, and 5 or -1 would read
        // outside the lists.
        if (!changes) {
            QCOMPARE(player.eqGains(), kFlat);
            return;
        }
        QCOMPARE(player.eqGains()[index], expected);
        QCOMPARE(player.equalizer().bands()[size_t(index)].gain(), expected);
        // The whole list is stored even though one band changed, so a later start finds the five
        // entries it requires.
        QCOMPARE(stored->size(), 5);
        // The expected float is widened to double, because 2.7f is really about 2.70000005.
        // Comparing with the double 2.7 would fail, as QCOMPARE's tolerance for doubles is far
        // smaller than that difference.
        QCOMPARE(stored->at(index).toDouble(), double(expected));
    }

    // The range and the bands the views draw are the ones the model keeps: a gain beyond either end
    // of the exported range lands on that end, and there is a caption for every band.
    void exportedGainRangeAndBands() {
        PlayerRig rig = makePlayer(probing(store()));
        MusicPlayer& player = *rig.player;
        const float low = float(player.property("eqMinimumGain").toDouble());
        const float high = float(player.property("eqMaximumGain").toDouble());
        // A property that doesn't exist reads as 0, so this also catches a renamed or missing
        // limit before it is used.
        QVERIFY(low < 0 && high > 0);
        player.setEQGain(high + 5, 0);
        player.setEQGain(low - 5, 1);
        // A gain just inside the range must stay as it is. With a range of -12 to 12, the three
        // calls pass 17, -17 and 11 and give 12, -12 and 11.
        player.setEQGain(high - 1, 2);
        QCOMPARE(player.eqGains()[0], high);
        QCOMPARE(player.eqGains()[1], low);
        QCOMPARE(player.eqGains()[2], high - 1);
        const QStringList labels = player.property("eqLabels").toStringList();
        QCOMPARE(labels.size(), player.eqGains().size());
        QCOMPARE(size_t(labels.size()), player.equalizer().bands().size());
    }

    void switchingAndResetting() {
        PlayerRig rig = makePlayer(probing(store()));
        MusicPlayer& player = *rig.player;
        player.setEQGain(6, 1);
        player.setEQEnabled(false);
        verifyHeardBands(rig, m_probes, {0, 6, 0, 0, 0}, false);
        QCOMPARE(player.settings().booleanValue("Quenlo.eqEnabled"), std::optional<bool>(false));

        QSignalSpy gains(&player, &MusicPlayer::eqGainsChanged);
        QSignalSpy enabled(&player, &MusicPlayer::eqEnabledChanged);
        // Resetting announces the gains once for each of the five bands and leaves the on/off
        // switch alone. The store then holds five zeros, as the key is written and not removed.
        player.resetEQ();
        QCOMPARE(gains.count(), 5);
        QCOMPARE(enabled.count(), 0);
        QVERIFY(!player.eqEnabled());
        const auto stored = player.settings().arrayValue("Quenlo.eqGains");
        QVERIFY(stored);
        for (const QVariant& value : *stored) QCOMPARE(value.toDouble(), 0.0);

        player.setEQEnabled(true);
        verifyHeardBands(rig, m_probes, kFlat, true);
        // A new gain after the reset shows that the bands still respond, and that the earlier
        // boost at index 1 is gone.
        player.setEQGain(-4, 3);
        verifyHeardBands(rig, m_probes, {0, 0, 0, -4, 0}, true);
    }

    void defaultServices() {
        PlayerServices services = PlayerServices::makeDefault();
        QVERIFY(services.output);
        QVERIFY(services.settings);
        // The default set leaves these three empty, so a player must be able to work without them.
        QVERIFY(!services.nowPlaying && !services.remoteCommands && !services.folderPanel);
        services.settings->setDouble("Quenlo.volume", 0.45);
        // Flushing puts the value on disk at once, so that the file can be read while the store is
        // still open.
        services.settings->flush();
        // The sandbox points the user's config folder into the test's own folder.
        const QString userFile = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Quenlo/Quenlo.conf";
        QVERIFY(readAll(userFile).contains("Quenlo.volume=0.45"));
    }

    // Made by QML, the player starts once, when its creation completes, with the services it was
    // handed as a property: nothing runs before they are set.
    void playersMadeByQmlStartWithTheServicesHandedIn() {
        const QString settings = store("[General]\nQuenlo.volume=0.6\n");
        int created = 0;
        // The function captures the path and the counter by reference, so both must outlive the
        // player. They do: the player's pointer is declared last and is therefore destroyed first.
        PlayerServicesSource source([&] {
            PlayerServices services;
            services.settings = std::make_unique<SettingsStore>(settings);
            services.output = std::make_unique<TestOutput>(AudioFormat{kProbeRate, 1});
            services.onPlayerCreated = [&](MusicPlayer&) { ++created; };
            return services;
        });
        qmlRegisterType<MusicPlayer>("QuenloStartUpTest", 1, 0, "MusicPlayer");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QuenloStartUpTest\nMusicPlayer {}", QUrl());
        // beginCreate builds the object but holds back its completion, which leaves a gap for
        // setting the properties. The caller owns the result, hence the unique_ptr.
        std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
        QVERIFY2(made, qPrintable(component.errorString()));
        auto* player = qobject_cast<MusicPlayer*>(made.get());
        QVERIFY(player);
        component.setInitialProperties(made.get(), {{"services", QVariant::fromValue(&source)}});
        QCOMPARE(created, 0);
        // Completion is what starts the player, so the counter goes from 0 to 1 here. The volume
        // of 0.6 then shows that the handed-in store was read, since the default would be 0.8.
        component.completeCreate();
        QCOMPARE(created, 1);
        QCOMPARE(player->volume(), 0.6);
        QCOMPARE(player->engine().mainMixer().outputVolume(), 0.6f);
    }

    void settingsSurviveARestart() {
        const QString settings = store();
        {
            // The inner scope destroys the first player before its file is copied, so the copy is
            // taken once that player has finished with it.
            PlayerRig rig = makePlayer(probing(settings));
            rig.player->setEQGain(2.7f, 1);
            rig.player->setEQEnabled(false);
            rig.player->setVolume(0.35);
        }
        // A new file name, so the values are parsed from the text written, as at the next launch.
        const QString copy = store();
        // QFile::copy refuses to overwrite, so the target must not exist. store() without content
        // creates no file, and the removal keeps this true in case that changes.
        QFile::remove(copy);
        QVERIFY(QFile::copy(settings, copy));
        PlayerRig rig = makePlayer(probing(copy));
        // The gain must come back bit for bit after its trip through text, both in the model's
        // list and in the filter. An ordinary float comparison would accept a slightly rounded
        // value.
        QCOMPARE(bitsOf(rig.player->eqGains()[1]), bitsOf(2.7f));
        QCOMPARE(bitsOf(rig.player->equalizer().bands()[1].gain()), bitsOf(2.7f));
        QVERIFY(!rig.player->eqEnabled());
        QCOMPARE(rig.player->volume(), 0.35);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(MusicPlayerStartUpTest)
#include "tst_music_player_startup.moc"
