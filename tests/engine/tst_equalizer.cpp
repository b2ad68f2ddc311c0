// The equalizer's measured response on rendered sine tones, against the RBJ peaking filter's
// magnitude response, and its behaviour while a slider moves.
#include <QProcess>
#include <QTest>
#include <cmath>

#include "engine/AudioEngine.h"
#include "engine/EqualizerUnit.h"
#include "engine/NullOutput.h"
#include "engine/PlaybackGraph.h"
#include "engine/PlayerNode.h"
#include "support/AudioAnalysis.h"
#include "support/EngineTestSupport.h"

using namespace quenlo;

namespace {

constexpr int kRate = 48000;

struct Player : PlaybackGraph {
    explicit Player(const std::shared_ptr<const AudioFile>& file)
        : PlaybackGraph(std::make_unique<NullOutput>(file->processingFormat())),
          output(static_cast<NullOutput*>(&engine.output())) {
        connect();
        engine.prepare();
        std::string error;
        engine.start(&error);
        node.scheduleSegment(file, 0, uint32_t(file->length()), {});
        node.play();
    }
    // The middle band, moved to `frequency` and set to `gain` dB.
    EqualizerBand& setMiddleBand(float frequency, float gain) {
        EqualizerBand& band = equalizer.bands()[2];
        band.setFrequency(frequency);
        band.setGain(gain);
        return band;
    }
    NullOutput* output;
};

double amplitudeAt(const std::vector<float>& mono, double frequency) {
    return analysis::toneAmplitude(mono, frequency, kRate);
}

// The largest second difference: a step or a kink in the waveform shows up here as a spike.
double largestSecondDifference(const std::vector<float>& samples) {
    double largest = 0;
    for (std::size_t i = 2; i < samples.size(); ++i)
        largest = std::max(largest, double(std::abs(samples[i] - 2 * samples[i - 1] + samples[i - 2])));
    return largest;
}

std::shared_ptr<const AudioFile> tone(double frequency, double seconds = 1.0) {
    fixtures::Tone tone;
    tone.frequency = frequency;
    tone.seconds = seconds;
    tone.sampleRate = kRate;
    tone.channels = 1;
    tone.amplitude = 0.2;
    tone.codecArgs = {"-c:a", "pcm_f32le"};
    return testing::openTone(QString("tone-%1-%2.wav").arg(frequency).arg(seconds), tone);
}

// Two channels carrying different tones, so that a channel leaking into the other shows.
std::shared_ptr<const AudioFile> stereoTones(double left, double right) {
    const QString path = testing::workPath(QString("stereo-%1-%2.wav").arg(left).arg(right));
    const auto sine = [](double frequency) {
        return QString("sine=frequency=%1:sample_rate=%2:duration=1").arg(frequency).arg(kRate);
    };
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-v", "error", "-y", "-f", "lavfi", "-i", sine(left), "-f", "lavfi", "-i", sine(right),
                  "-filter_complex", "[0][1]amerge=inputs=2", "-c:a", "pcm_f32le", path});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) return nullptr;
    return AudioFile::open(path.toStdString(), nullptr);
}

// The peak of each window of `frames` frames ending at each frame: the tone's level, followed
// frame by frame.
float peakBefore(const std::vector<float>& samples, std::size_t end, std::size_t frames) {
    float peak = 0;
    for (std::size_t i = end - frames; i < end; ++i) peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

// How a test moves the equalizer while it plays.
enum class Change { Drag, Jump, Toggle };

std::vector<float> channelOf(const std::vector<float>& interleaved, int channel) {
    std::vector<float> samples;
    for (std::size_t i = std::size_t(channel); i < interleaved.size(); i += 2)
        samples.push_back(interleaved[i]);
    return samples;
}

}  // namespace

class EqualizerTest : public QObject {
    Q_OBJECT

private slots:
    void responseFollowsTheFormula_data() {
        QTest::addColumn<double>("toneFrequency");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("bandwidth");
        QTest::newRow("+12 dB at the centre") << 910.0 << 12.0 << 1.0;
        QTest::newRow("+12 dB, an octave below") << 455.0 << 12.0 << 1.0;
        QTest::newRow("+12 dB, an octave above") << 1820.0 << 12.0 << 1.0;
        QTest::newRow("+12 dB, two octaves above") << 3640.0 << 12.0 << 1.0;
        QTest::newRow("-12 dB at the centre") << 910.0 << -12.0 << 1.0;
        QTest::newRow("-12 dB, half an octave off, narrow") << 1287.0 << -12.0 << 0.5;
        QTest::newRow("+6 dB far away") << 100.0 << 6.0 << 1.0;
    }

    void responseFollowsTheFormula() {
        QFETCH(double, toneFrequency);
        QFETCH(double, gain);
        QFETCH(double, bandwidth);
        const auto file = tone(toneFrequency);
        QVERIFY(file);

        Player flat(file);
        flat.equalizer.setBypass(true);
        const std::vector<float> dry = flat.output->advance(kRate);

        Player shaped(file);
        EqualizerBand& band = shaped.equalizer.bands()[2];
        band.setFrequency(910);
        band.setBandwidth(float(bandwidth));
        band.setGain(float(gain));
        shaped.engine.stop();
        shaped.engine.prepare();
        std::string error;
        QVERIFY(shaped.engine.start(&error));
        const std::vector<float> wet = shaped.output->advance(kRate);

        // The second half, well after the filter's start-up transient.
        const std::vector<float> dryHalf(dry.begin() + kRate / 2, dry.end());
        const std::vector<float> wetHalf(wet.begin() + kRate / 2, wet.end());
        const double measured =
            analysis::toDecibels(amplitudeAt(wetHalf, toneFrequency) / amplitudeAt(dryHalf, toneFrequency));
        const double expected = analysis::peakingGainDb(toneFrequency, 910, bandwidth, gain, kRate);
        QVERIFY2(std::abs(measured - expected) < 0.05,
                 qPrintable(QString("measured %1 dB, formula %2 dB").arg(measured).arg(expected)));
    }

    // Several bands in series on stereo: each channel gets the product of the bands' responses at its
    // own tone, and nothing of the other channel.
    void stereoBandsInSeriesFollowTheFormula() {
        const double left = 910, right = 3640;
        const auto file = stereoTones(left, right);
        QVERIFY(file);
        QCOMPARE(file->processingFormat().channelCount, 2);
        struct Setting {
            float centre, octaves, gain;
        };
        const Setting settings[] = {{910, 1, 12}, {1820, 1, -6}, {3640, 2, 4}, {100, 1, 3}};

        Player flat(file);
        flat.equalizer.setBypass(true);
        const std::vector<float> dry = flat.output->advance(kRate);

        Player shaped(file);
        for (int i = 0; i < 4; ++i) {
            EqualizerBand& band = shaped.equalizer.bands()[std::size_t(i)];
            band.setFrequency(settings[i].centre);
            band.setBandwidth(settings[i].octaves);
            band.setGain(settings[i].gain);
        }
        shaped.engine.stop();
        shaped.engine.prepare();
        std::string error;
        QVERIFY(shaped.engine.start(&error));
        const std::vector<float> wet = shaped.output->advance(kRate);

        for (int channel = 0; channel < 2; ++channel) {
            const double tone = channel == 0 ? left : right;
            const double other = channel == 0 ? right : left;
            const auto secondHalf = [&](const std::vector<float>& samples) {
                const std::vector<float> mono = channelOf(samples, channel);
                return std::vector<float>(mono.begin() + kRate / 2, mono.end());
            };
            const std::vector<float> dryHalf = secondHalf(dry), wetHalf = secondHalf(wet);
            double expected = 0;
            for (const Setting& setting : settings)
                expected +=
                    analysis::peakingGainDb(tone, setting.centre, setting.octaves, setting.gain, kRate);
            const double measured =
                analysis::toDecibels(amplitudeAt(wetHalf, tone) / amplitudeAt(dryHalf, tone));
            QVERIFY2(std::abs(measured - expected) < 0.05,
                     qPrintable(QString("channel %1: measured %2 dB, formula %3 dB")
                                    .arg(channel)
                                    .arg(measured)
                                    .arg(expected)));
            QCOMPARE_LT(amplitudeAt(wetHalf, other), 1e-3 * amplitudeAt(wetHalf, tone));
        }
    }

    void aChangeIsHeardWithinOneBuffer() {
        const auto file = tone(910, 2.0);
        Player player(file);
        player.output->advance(4096);
        const double before = amplitudeAt(player.output->advance(4800), 910);
        player.setMiddleBand(910, 12);
        player.output->advance(4096);
        const double after = amplitudeAt(player.output->advance(4800), 910);
        QCOMPARE_LT(std::abs(analysis::toDecibels(after / before) - 12.0), 0.2);
    }

    // A band's change is heard as soon as a change of volume: the tone's level passes the middle (in
    // decibels) between before and after within 5 ms (the volume glides over 3 ms, a band over 5), a
    // window of one period included. Read as a listener's ear would: the peak over the last period,
    // frame by frame.
    void aChangeIsHeardAsSoonAsAVolumeChange_data() {
        QTest::addColumn<float>("gainFrom");
        QTest::addColumn<float>("gainTo");
        QTest::addColumn<float>("volumeFrom");
        QTest::addColumn<float>("volumeTo");
        QTest::newRow("volume 1 to 0.25") << 0.0f << 0.0f << 1.0f << 0.25f;
        QTest::newRow("volume 0.25 to 1") << 0.0f << 0.0f << 0.25f << 1.0f;
        QTest::newRow("band 0 to +12 dB") << 0.0f << 12.0f << 1.0f << 1.0f;
        QTest::newRow("band +12 to 0 dB") << 12.0f << 0.0f << 1.0f << 1.0f;
        QTest::newRow("band -12 to +12 dB") << -12.0f << 12.0f << 1.0f << 1.0f;
        QTest::newRow("band +12 to -12 dB") << 12.0f << -12.0f << 1.0f << 1.0f;
    }

    void aChangeIsHeardAsSoonAsAVolumeChange() {
        QFETCH(float, gainFrom);
        QFETCH(float, gainTo);
        QFETCH(float, volumeFrom);
        QFETCH(float, volumeTo);
        constexpr std::size_t kPeriod = kRate / 1000;
        const auto file = tone(1000, 1.0);
        QVERIFY(file);
        Player player(file);
        EqualizerBand& band = player.setMiddleBand(1000, gainFrom);
        player.engine.mainMixer().setOutputVolume(volumeFrom);
        const std::vector<float> steady = player.output->advance(kRate / 4);
        const float before = peakBefore(steady, steady.size(), kPeriod);
        band.setGain(gainTo);
        player.engine.mainMixer().setOutputVolume(volumeTo);
        const std::vector<float> changed = player.output->advance(kRate / 10);
        const float after = peakBefore(changed, changed.size(), kPeriod);
        QVERIFY(std::abs(analysis::toDecibels(after / before)) > 6);

        const float middle = std::sqrt(before * after);
        std::size_t heard = kPeriod;
        while (heard < changed.size() && (after > before ? peakBefore(changed, heard, kPeriod) < middle
                                                         : peakBefore(changed, heard, kPeriod) > middle))
            ++heard;
        const double heardMs = 1000.0 * double(heard) / kRate;
        QVERIFY2(heardMs <= 5.0, qPrintable(QString("heard after %1 ms").arg(heardMs)));
    }

    // An output holding unheard audio has it rendered again on a change of volume or equalizer: from
    // the kept audio of the node and the processing state met there, so unchanged settings give the
    // same samples and a change is fully in force once it has glided in.
    void unheardAudioRendersAgainWithTheNewSettings_data() {
        QTest::addColumn<float>("gain");
        QTest::addColumn<float>("volume");
        QTest::newRow("nothing changed") << 3.0f << 0.8f;
        QTest::newRow("volume halved") << 3.0f << 0.4f;
        QTest::newRow("band raised by 9 dB") << 12.0f << 0.8f;
    }

    void unheardAudioRendersAgainWithTheNewSettings() {
        QFETCH(float, gain);
        QFETCH(float, volume);
        const auto file = tone(910, 2.0);
        Player player(file);
        EqualizerBand& band = player.setMiddleBand(910, 3);
        player.engine.mainMixer().setOutputVolume(0.8f);
        // Pieces of uneven length, as a device asks for them.
        std::vector<float> heard;
        for (const int frames : {1000, 3001, 517, 9000, 4096, 7777, 2500, 20000}) {
            const std::vector<float>& rendered = player.output->advance(frames);
            heard.insert(heard.end(), rendered.begin(), rendered.end());
        }
        band.setGain(gain);
        player.engine.mainMixer().setOutputVolume(volume);

        constexpr int kUnheard = 12000;
        const std::vector<float> again = player.output->rerenderLast(kUnheard);
        QCOMPARE(again.size(), std::size_t(kUnheard));
        const std::vector<float> before(heard.end() - kUnheard, heard.end());
        const double volumeRatio = volume / 0.8;
        // Unchanged, the same from the first frame; past one checkpoint span a new volume is in force;
        // past the glide, the band too.
        if (gain == 3.0f) {
            const std::size_t inForce = volume == 0.8f ? 0 : 1024;
            for (std::size_t i = inForce; i < again.size(); ++i)
                QVERIFY2(std::abs(again[i] - float(volumeRatio) * before[i]) < 1e-6f,
                         qPrintable(QString::number(i)));
        }
        const std::vector<float> tailBefore(before.end() - 4800, before.end());
        const std::vector<float> tailAgain(again.end() - 4800, again.end());
        const double change =
            analysis::toDecibels(amplitudeAt(tailAgain, 910) / amplitudeAt(tailBefore, 910));
        QCOMPARE_LT(std::abs(change - (gain - 3.0) - analysis::toDecibels(volumeRatio)), 0.1);

        // What was rendered longer ago than is kept is left as it is.
        QVERIFY(player.output->rerenderLast(kRate * 9 / 10).empty());
    }

    // A slider dragged across its range or jumping from end to end, or the unit switched on and off,
    // must not step the waveform, at the band's centre whatever the band.
    void changesWhilePlayingDoNotClick_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<double>("frequency");
        QTest::newRow("gain dragged from -12 to +12 dB and back") << Change::Drag << 910.0;
        QTest::newRow("unit bypass switched") << Change::Toggle << 910.0;
        QTest::newRow("gain jumping between -12 and +12 dB, 910 Hz") << Change::Jump << 910.0;
        QTest::newRow("gain jumping between -12 and +12 dB, 60 Hz") << Change::Jump << 60.0;
        QTest::newRow("gain jumping between -12 and +12 dB, 14 kHz") << Change::Jump << 14000.0;
    }

    void changesWhilePlayingDoNotClick() {
        QFETCH(Change, change);
        QFETCH(double, frequency);
        const auto file = tone(frequency, 3.0);
        Player player(file);
        EqualizerBand& band = player.setMiddleBand(float(frequency), 12);
        player.output->advance(kRate / 2);
        // The steady +12 dB tone sets the scale of a smooth waveform's second difference.
        const double steady = largestSecondDifference(player.output->advance(kRate / 4));

        std::vector<float> moving;
        for (int step = 0; step < 100; ++step) {
            if (change == Change::Toggle)
                player.equalizer.setBypass(step % 10 < 5);
            else if (change == Change::Jump)
                band.setGain(step % 50 < 25 ? -12.0f : 12.0f);
            else
                band.setGain(float(12 - 24 * std::abs(1 - step / 50.0) * 1.0));
            const std::vector<float>& rendered = player.output->advance(480);  // 10 ms, as a drag updates
            moving.insert(moving.end(), rendered.begin(), rendered.end());
        }
        QCOMPARE_LT(largestSecondDifference(moving), steady * 1.2);
    }
};

QTEST_GUILESS_MAIN(EqualizerTest)
#include "tst_equalizer.moc"
